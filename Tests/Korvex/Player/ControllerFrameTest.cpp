// The controller's frame with keys fed through the engine's input: nothing
// runs before the battle has started, the bracket keys change the mouse
// sensitivity once a frame within its limits and say so, and the squad
// order keys count only while the battle is live and the body alive.

#include "Korvex/Player/PersonWorld.h"

namespace
{
class ControllerFrameTest : public KXTest::FPersonWorld
{
};

TEST_F(ControllerFrameTest, NothingRunsBeforeTheBattleHasStarted)
{
    MakeWorld(NM_Standalone);
    State->bStarted = false;
    Gi->Sensitivity = 0.0005;
    const double SinceHurt = Body->SinceHurt;
    Tap({EKeys::LeftBracket, EKeys::W, EKeys::LeftMouseButton});
    FInputState::Get().ApplyEvent(FInputEvent::MouseMotion(50.0f, 20.0f, 1.0f, 1.0f));
    Controller->Frame(0.05f);
    EXPECT_EQ(Gi->Sensitivity, 0.0005);
    EXPECT_TRUE(Controller->NoteText.IsEmpty());
    EXPECT_EQ(Body->SinceHurt, SinceHurt); // the body was not stepped
    EXPECT_EQ(Body->Yaw, 0.0);
    EXPECT_EQ(Body->Mag, 30);

    State->bStarted = true;
    Controller->Frame(0.05f);
    EXPECT_NE(Body->SinceHurt, SinceHurt);
    EXPECT_NE(Body->Yaw, 0.0);
}

TEST_F(ControllerFrameTest, BracketKeysStepTheSensitivityOnceWithinItsLimits)
{
    MakeWorld(NM_Standalone);
    const struct
    {
        const char* Name;
        std::initializer_list<FKey> Keys;
        double Before;
        double After;
        const char* Note;
    } Cases[] = {
        {"down", {EKeys::LeftBracket}, 0.0005, 0.0004, "Mouse sensitivity 80%"},
        {"up", {EKeys::RightBracket}, 0.0005, 0.000625, "Mouse sensitivity 125%"},
        {"both: once, down",
         {EKeys::LeftBracket, EKeys::RightBracket},
         0.0005,
         0.0004,
         "Mouse sensitivity 80%"},
        {"at the floor", {EKeys::LeftBracket}, 0.00003, 0.00003, "Mouse sensitivity 6%"},
        {"at the ceiling", {EKeys::RightBracket}, 0.003, 0.003, "Mouse sensitivity 600%"},
    };
    for (const auto& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        Gi->Sensitivity = Case.Before;
        Controller->NoteText.Empty();
        Tap(Case.Keys);
        Controller->Frame(0.05f);
        EXPECT_DOUBLE_EQ(Gi->Sensitivity, Case.After);
        EXPECT_EQ(Controller->NoteText, FString(Case.Note));
        EXPECT_EQ(Controller->NoteTime, 1.5);
        EXPECT_EQ(Controller->NoteColor, FLinearColor(1.0f, 1.0f, 0.8f, 1.0f));
        // Held on, the keys change nothing more.
        NextFrame();
        Controller->Frame(0.05f);
        EXPECT_DOUBLE_EQ(Gi->Sensitivity, Case.After);
    }
}

TEST_F(ControllerFrameTest, OrderKeysCountOnlyWhileLiveAndAlive)
{
    MakeWorld(NM_Client); // a client's order clicks at the body's feet as it goes to the server
    const struct
    {
        const char* Name;
        bool bLive;
        bool bOver;
        bool bAlive;
        std::initializer_list<FKey> Keys;
        int32 Clicks;
    } Cases[] = {
        {"live", true, false, true, {EKeys::Three}, 1},
        {"two keys: one order", true, false, true, {EKeys::Two, EKeys::Four}, 1},
        {"not live", false, false, true, {EKeys::One}, 0},
        {"over", true, true, true, {EKeys::One}, 0},
        {"dead", true, false, false, {EKeys::One}, 0},
        {"no order key", true, false, true, {EKeys::Five}, 0},
    };
    for (const auto& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        State->bActive = Case.bLive;
        State->bOver = Case.bOver;
        Body->bAlive = Case.bAlive;
        const int32 Before = Scene->Audio.Playing.Num();
        Tap(Case.Keys);
        Controller->Frame(0.05f);
        EXPECT_EQ(Scene->Audio.Playing.Num() - Before, Case.Clicks);
    }
}
} // namespace
