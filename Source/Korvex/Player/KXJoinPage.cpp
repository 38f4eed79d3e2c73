// The join page's input and the join itself (AKXPlayerController): a name
// and a server address typed from the keyboard, then a travel to the server
// with the name, side and gun as connection options. Client side.

#include "Battle/KXHelpers.h"
#include "Input/InputCoreTypes.h"
#include "KXGameInstance.h"
#include "KXPlayerController.h"
#include "World/World.h"

namespace
{
constexpr int32 MIN_NICK = 3;
constexpr int32 MAX_SERVER = 48;

} // namespace

// Does nothing without a game instance or while a join is already under way. bJoining is set
// before the travel is asked for, so a second Enter or click cannot start another one, and
// StepJoinPage stops taking input too.
void AKXPlayerController::Join()
{
    UWorld* World = GetWorld();
    UKXGameInstance* Instance = World ? World->GetGameInstance<UKXGameInstance>() : nullptr;
    if (!Instance || Instance->bJoining)
        return;
    Instance->bJoining = true;
    Instance->FailText.Empty();
    Instance->Save();
    // SideGun is asked only for choices 0 to 3, the four the gun page lists, so a stored Gun of 7
    // would join with choice 3.
    const int32 Choice = std::clamp(Instance->Gun, 0, 3);
    ClientTravel(FString::Printf("%s?Nick=%s?Side=%d?Gun=%s", *Instance->Server, *Instance->Nick,
                                 Instance->Side, *KX::SideGun(Instance->Side, Choice)),
                 TRAVEL_Absolute);
}

void AKXPlayerController::StepJoinPage()
{
    UWorld* World = GetWorld();
    UKXGameInstance* Instance = World ? World->GetGameInstance<UKXGameInstance>() : nullptr;
    if (!Instance || Instance->bJoining)
        return;
    const auto CanJoin = [Instance]
    { return Instance->Nick.Len() >= MIN_NICK && !Instance->Server.IsEmpty(); };
    // Two boxes, 0 for the name and 1 for the server, so 1 - JoinField swaps them and Up and Down
    // do the same thing.
    if (KeyPressed(EKeys::Tab) || KeyPressed(EKeys::Up) || KeyPressed(EKeys::Down))
        JoinField = 1 - JoinField;
    if (KeyPressed(EKeys::LeftMouseButton))
    {
        float X = 0.0f;
        float Y = 0.0f;
        GetMousePosition(X, Y);
        const FVector2D At(X, Y);
        // The first two rectangles are the boxes and the third is the join button. The count is
        // checked because the HUD may have written fewer.
        for (int32 I = 0; I < std::min(3, MenuRects.Num()); ++I)
            if (MenuRects[I].IsInside(At))
            {
                if (I < 2)
                    JoinField = I;
                else if (CanJoin())
                    Join();
            }
        return;
    }
    // A reference to the stored string, chosen after the Tab step, so keys pressed in the same
    // frame edit the newly chosen box.
    FString& Text = JoinField == 1 ? Instance->Server : Instance->Nick;
    if (KeyPressed(EKeys::BackSpace) && !Text.IsEmpty())
        Text = Text.Left(Text.Len() - 1);

    static const FKey* const LETTERS[26] = {
        &EKeys::A, &EKeys::B, &EKeys::C, &EKeys::D, &EKeys::E, &EKeys::F, &EKeys::G, &EKeys::H, &EKeys::I,
        &EKeys::J, &EKeys::K, &EKeys::L, &EKeys::M, &EKeys::N, &EKeys::O, &EKeys::P, &EKeys::Q, &EKeys::R,
        &EKeys::S, &EKeys::T, &EKeys::U, &EKeys::V, &EKeys::W, &EKeys::X, &EKeys::Y, &EKeys::Z};
    static const FKey* const DIGITS[10] = {&EKeys::Zero,  &EKeys::One,  &EKeys::Two, &EKeys::Three,
                                           &EKeys::Four,  &EKeys::Five, &EKeys::Six, &EKeys::Seven,
                                           &EKeys::Eight, &EKeys::Nine};
    const bool bShift = KeyDown(EKeys::LeftShift) || KeyDown(EKeys::RightShift);
    // Collects the frame's characters in table order, not in the order pressed: B and A going down
    // in one frame give "ab".
    FString Typed;
    for (int32 I = 0; I < 26; ++I)
        if (KeyPressed(*LETTERS[I]))
            Typed += FString::Printf("%c", char((bShift ? 'A' : 'a') + I));
    if (!bShift)
        for (int32 I = 0; I < 10; ++I)
            if (KeyPressed(*DIGITS[I]))
                Typed += FString::Printf("%c", char('0' + I));
    if (KeyPressed(EKeys::Hyphen))
        Typed += bShift ? "_" : "-";
    // Dots and colons are accepted in the server box only. The semicolon key gives a colon with or
    // without Shift.
    if (JoinField == 1)
    {
        if (KeyPressed(EKeys::Period) || KeyPressed(EKeys::Decimal))
            Typed += ".";
        if (KeyPressed(EKeys::Semicolon) || KeyPressed(EKeys::Colon))
            Typed += ":";
    }
    if (!Typed.IsEmpty())
    {
        // New text clears the old failure message. The address keeps its first 48 characters, so
        // at 47 a typed "a." adds just the "a".
        Instance->FailText.Empty();
        if (JoinField == 1)
            Instance->Server = (Instance->Server + Typed).Left(MAX_SERVER);
        else
            Instance->Nick = UKXGameInstance::CleanNick(Instance->Nick + Typed);
    }
    // Checked after the typing above, so a third letter pressed in the same frame as Enter counts.
    // With a long enough name and an empty address, Enter does nothing.
    if (KeyPressed(EKeys::Enter))
    {
        if (Instance->Nick.Len() < MIN_NICK)
            Instance->FailText = "Your name needs at least three letters.";
        else if (!Instance->Server.IsEmpty())
            Join();
    }
}
