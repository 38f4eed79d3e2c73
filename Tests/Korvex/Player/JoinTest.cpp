// Joining a server from the machine that joins: the failure texts and the
// menu they ask for, the start-up join's switches, the join page's typing
// and the connect address it travels to.

#include "Korvex/Player/PersonWorld.h"

#include <gtest/gtest.h>

namespace
{
// Each test gets one standalone world with the game instance attached to it. CommandLine hands out
// whatever Line points at, so a derived fixture or a test can point it elsewhere.
class JoinTest : public KXTest::FPersonWorld
{
protected:
    void SetUp() override
    {
        // The base goes first, and MakeWorld comes before SetWorld, because World.get() would
        // otherwise hand the instance a null world.
        FPersonWorld::SetUp();
        MakeWorld(NM_Standalone);
        Gi->SetWorld(World.get()); // as the engine loop keeps it
        // The "No answer" texts and the travel URL below repeat this address, so a change here has
        // to be made there too.
        Gi->Server = "10.0.0.7";
    }
    void TearDown() override
    {
        // The instance drops its pointer before the base teardown, so it does not keep one to a
        // world that is going away.
        Gi->SetWorld(nullptr);
        FPersonWorld::TearDown();
    }
    const char* CommandLine() const override { return Line; }
    const char* Line = "-nomenu";
};

TEST_F(JoinTest, AFailureKeepsItsFirstTextAndAsksForTheMenu)
{
    // Text and Page are the expected results. A leading star marks a text to show without the
    // star, yet "*x" on a lost connection still gives the fixed sentence. Page is 5 when bOnline
    // is set and 0 otherwise.
    const struct
    {
        const char* What;
        ENetworkFailure::Type Kind;
        const char* Error;
        bool bJoining;
        bool bOnline;
        const char* Text;
        int32 Page;
    } Cases[] = {
        {"refusal", ENetworkFailure::PendingConnectionFailure, "*That battle has just ended.", true, true,
         "That battle has just ended.", 5},
        {"silent server", ENetworkFailure::PendingConnectionFailure, "timeout", true, true,
         "No answer from a server at 10.0.0.7.", 5},
        {"old client", ENetworkFailure::OutdatedClient, "", true, false,
         "That server is running a different version of the game.", 0},
        {"old server", ENetworkFailure::OutdatedServer, "", false, true,
         "That server is running a different version of the game.", 5},
        {"lost in battle", ENetworkFailure::ConnectionLost, "*x", false, true,
         "The connection to the server was lost.", 5},
        {"lost while joining", ENetworkFailure::ConnectionTimeout, "", true, false,
         "No answer from a server at 10.0.0.7.", 0},
    };
    for (const auto& Case : Cases)
    {
        // The first text wins, so without this every later row would still show the text of the
        // row before.
        Gi->FailText.Empty();
        Gi->bJoining = Case.bJoining;
        Gi->bOnline = Case.bOnline;
        Gi->bShowMenu = false;
        Gi->OnNetworkFailure(World.get(), nullptr, Case.Kind, Case.Error);
        EXPECT_EQ(Gi->FailText, Case.Text) << Case.What;
        EXPECT_TRUE(Gi->bShowMenu) << Case.What;
        // This flag is not reset between rows: the third row sets it and the fourth must find it
        // false, so the handler has to assign it both ways.
        EXPECT_EQ(Gi->bToEntry, Case.bJoining) << Case.What;
        EXPECT_EQ(Gi->MenuPage, Case.Page) << Case.What;
    }
    // The first text stays; a travel failure names the server.
    Gi->OnTravelFailure(World.get(), ETravelFailure::TravelFailure, "whatever");
    EXPECT_EQ(Gi->FailText, "No answer from a server at 10.0.0.7.");
    // With the text emptied the handler has to write its own again, built from Gi->Server.
    Gi->FailText.Empty();
    Gi->OnTravelFailure(World.get(), ETravelFailure::TravelFailure, "");
    EXPECT_EQ(Gi->FailText, "No answer from a server at 10.0.0.7.");
    Gi->OnNetworkFailure(World.get(), nullptr, ENetworkFailure::ConnectionLost, "");
    EXPECT_EQ(Gi->FailText, "No answer from a server at 10.0.0.7.");

    // A failure of a world of another instance is not this one's.
    UKXGameInstance* Other = NewObject<UKXGameInstance>();
    // The new world belongs to Other through Init, so Gi must ignore the failure although the call
    // is made on Gi itself.
    FWorldInit Init;
    Init.GameInstance = Other;
    std::unique_ptr<UWorld> OtherWorld = UWorld::CreateWorld(Init);
    Gi->FailText.Empty();
    Gi->OnNetworkFailure(OtherWorld.get(), nullptr, ENetworkFailure::ConnectionLost, "");
    EXPECT_TRUE(Gi->FailText.IsEmpty());
    // The fixture only looks after World, so this one is ended here before its unique_ptr destroys
    // it.
    OtherWorld->EndWorld(EEndPlayReason::Quit);
}

TEST_F(JoinTest, TheJoinTravelsOnceWithTheNickSideAndGun)
{
    Gi->Nick = "Sarge";
    Gi->Side = 1;
    Gi->Gun = 2;
    Gi->FailText = "old";
    Controller->Join();
    EXPECT_TRUE(Gi->bJoining);
    EXPECT_TRUE(Gi->FailText.IsEmpty());
    // The address comes first, then the options, each after a question mark. Gun index 2 on side 1
    // is sent by name, as stg44.
    EXPECT_EQ(World->GetPendingTravelURL(), "10.0.0.7?Nick=Sarge?Side=1?Gun=stg44");
    // Clearing the URL makes a second travel visible, while bJoining stays set and blocks the next
    // call.
    World->ClearPendingTravel();
    Controller->Join(); // under way: ignored
    EXPECT_FALSE(World->HasPendingTravel());
}

TEST_F(JoinTest, TheStartUpJoinTakesItsSwitchesOnce)
{
    // The gun is looked up in the list of the side chosen: STG44 is index 2 for side 1 but unknown
    // to side 0. A team of -4 ends as side 0, "bar" matches in lower case, and "Hans!!" loses its
    // marks.
    const struct
    {
        const char* Line;
        int32 Side;
        int32 Gun;
        const char* Nick;
    } Cases[] = {
        {"-join=1.2.3.4 -team=1 -gun=STG44 -name=Hans!!", 1, 2, "Hans"},
        {"-join=1.2.3.4 -gun=STG44", 0, 3, "Soldier"}, // not an American gun: unchanged
        {"-join=1.2.3.4 -team=-4 -gun=bar", 0, 2, "Soldier"},
    };
    for (const auto& Case : Cases)
    {
        FCommandLine::Set(Case.Line);
        Gi->Side = 0;
        // Index 3 is none of the guns named in the rows, so a gun left unchanged can be told from
        // one that was set.
        Gi->Gun = 3;
        Gi->Nick = "Soldier";
        // The row before left this set, and Join ignores a call while it is.
        Gi->bJoining = false;
        World->ClearPendingTravel();
        JoinFromCommandLine(Gi, "1.2.3.4");
        EXPECT_TRUE(Gi->bOnline && Gi->bMultiplayer) << Case.Line;
        EXPECT_EQ(Gi->Server, "1.2.3.4") << Case.Line;
        EXPECT_EQ(Gi->Side, Case.Side) << Case.Line;
        EXPECT_EQ(Gi->Gun, Case.Gun) << Case.Line;
        EXPECT_EQ(Gi->Nick, Case.Nick) << Case.Line;
        EXPECT_TRUE(Gi->bJoining) << Case.Line;
        EXPECT_TRUE(World->GetPendingTravelURL().StartsWith("1.2.3.4?Nick=")) << Case.Line;
    }
}

TEST_F(JoinTest, TheJoinPageTypesIntoTheFocusedBox)
{
    Gi->Nick = "";
    Gi->Server = "";
    Gi->FailText = "refused";
    // One call is one frame of the page. Keys in the same list go down together, so a shift in the
    // list applies to the letters beside it.
    const auto Type = [this](std::initializer_list<FKey> Keys)
    {
        FInputState::Get().Reset(); // nothing held from the last frame
        Tap(Keys);
        Controller->StepJoinPage();
    };
    Type({EKeys::LeftShift, EKeys::S});
    EXPECT_EQ(Gi->FailText, ""); // typing clears the last reason
    Type({EKeys::A});
    // The name is "Sa" here, one letter short, so Enter gives a reason and does not travel.
    Type({EKeys::Enter});
    EXPECT_EQ(Gi->FailText, "Your name needs at least three letters.");
    Type({EKeys::Period, EKeys::LeftShift, EKeys::One, EKeys::Hyphen}); // no dot, no shifted digit
    Type({EKeys::Two});
    // Shift with the hyphen gave the underscore, so "Sa" grew to "Sa_" and then took the 2.
    EXPECT_EQ(Gi->Nick, "Sa_2");
    Type({EKeys::Tab});
    EXPECT_EQ(Controller->JoinField, 1);
    // The address box takes the dot that the name box refused, and the semicolon key types a colon
    // without shift: "1.2:7", from which the backspace takes the 7.
    for (const FKey& Key : {EKeys::One, EKeys::Period, EKeys::Two, EKeys::Semicolon, EKeys::Seven})
        Type({Key});
    Type({EKeys::BackSpace});
    EXPECT_EQ(Gi->Server, "1.2:");
    Type({EKeys::Seven});
    Type({EKeys::Enter});
    EXPECT_TRUE(Gi->bJoining);
    EXPECT_EQ(World->GetPendingTravelURL(), "1.2:7?Nick=Sa_2?Side=0?Gun=thompson");
    Type({EKeys::A}); // nothing while joining
    EXPECT_EQ(Gi->Server, "1.2:7");
    Gi->bJoining = false;
    // One letter and 48 zeros make 49 characters, one over the limit, so the next key must leave
    // 48.
    Gi->Server = FString("x") + FString::Printf("%048d", 0);
    Type({EKeys::Three});
    EXPECT_EQ(Gi->Server.Len(), 48);
    Type({EKeys::Up});
    EXPECT_EQ(Controller->JoinField, 0);
}
} // namespace
