/*
 * Keeps the settings and flags that outlive a single battle, and moves the settings to and from
 * the user settings ini. Init loads them once and listens for the engine's network and travel
 * failures; ChangeOption alters one option and saves at once. The getters turn the difficulty in
 * force, solo or multiplayer, into factors for the battle code. A connection failure ends in Fail,
 * which leaves a message and flags that the game mode picks up in its next tick and start.
 */
#include "KXGameInstance.h"

#include "Battle/KXHelpers.h"
#include "Core/CommandLine.h"
#include "Core/ConfigCache.h"
#include "World/World.h"

#include <algorithm>
#include <cmath>

IMPLEMENT_CLASS(UKXGameInstance, UGameInstance)

namespace
{
constexpr const char* SECTION = "Korvex";
// An older settings file's address key, and the address it held by default.
constexpr const char* LEGACY_ADDRESS_KEY = "Address";
constexpr const char* LEGACY_LOOPBACK = "127.0.0.1";
constexpr int32 MAX_NICK = 16;
// The menu page Fail opens when the person was online; otherwise it opens page 0.
constexpr int32 JOIN_PAGE = 5;
constexpr double DEFAULT_SENSITIVITY = 0.0005; // shown as 100 %

// The difficulty tables, indexed Recruit, Regular, Veteran, Hero.
constexpr double ENEMY_DMG[4] = {0.55, 1.0, 1.45, 2.0};    // damage factor of the computer's side
constexpr double PIN_HOLD[4] = {0.8, 0.65, 0.45, 0.25};    // chance that a pinned soldier still fires
constexpr double PIN_SPREAD[4] = {5.0, 4.2, 3.0, 2.0};     // aim-spread factor of a pinned soldier
constexpr double ENEMY_SPREAD[4] = {1.45, 1.0, 0.8, 0.62}; // aim-spread factor of the computer's side

const char* const DIFFICULTY_NAMES[4] = {
    "Recruit  (easy)",
    "Regular  (normal)",
    "Veteran  (hard)",
    "Hero  (very hard)",
};

// X modulo N in 0..N-1 for any sign of X.
int32 Wrap(int64 X, int32 N)
{
    // The C++ remainder takes the sign of X, so -1 % 4 is -1; adding N turns that into 3.
    const int64 R = X % N;
    return int32(R < 0 ? R + N : R);
}

FString OnOff(bool bOn)
{
    return bOn ? FString("On") : FString("Off");
}

// A value from the command line that stands with something after it.
bool HasSwitchValue(const char* Match)
{
    // An empty value counts as absent, so a bare "-join=" does not stop Save from writing the nick
    // and address.
    FString Value;
    return FParse::Value(FCommandLine::Get(), Match, Value) && !Value.IsEmpty();
}
} // namespace

void UKXGameInstance::Init()
{
    UGameInstance::Init();
    if (GEngine)
    {
        // The handles are kept so that Shutdown can remove exactly these two bindings.
        NetFailHandle = GEngine->OnNetworkFailure().AddUObject(this, &UKXGameInstance::OnNetworkFailure);
        TravelFailHandle = GEngine->OnTravelFailure().AddUObject(this, &UKXGameInstance::OnTravelFailure);
    }
    Load();
}

void UKXGameInstance::Shutdown()
{
    // The bindings go before the base class shuts down, so that no failure reaches an instance
    // being torn down. Once the handles are reset, a second call finds nothing to remove.
    if (GEngine)
    {
        if (NetFailHandle.IsValid())
            GEngine->OnNetworkFailure().Remove(NetFailHandle);
        if (TravelFailHandle.IsValid())
            GEngine->OnTravelFailure().Remove(TravelFailHandle);
    }
    NetFailHandle.Reset();
    TravelFailHandle.Reset();
    UGameInstance::Shutdown();
}

void UKXGameInstance::Load()
{
    if (!GConfig)
        return;
    FConfigCache& Config = *GConfig;
    const FString& File = GGameUserSettingsIni;

    // Clamped here only when the file held a value; otherwise the member's own default stands.
    if (Config.GetDouble(SECTION, "Sensitivity", Sensitivity, File))
        Sensitivity = std::clamp(Sensitivity, MIN_SENSITIVITY, MAX_SENSITIVITY);
    Config.GetInt(SECTION, "Unlocked", Unlocked, File);
    Config.GetInt(SECTION, "Difficulty", Difficulty, File);
    Config.GetInt(SECTION, "MultiDifficulty", MultiDifficulty, File);
    Config.GetBool(SECTION, "Tanks", Tanks, File);
    Config.GetBool(SECTION, "LevelSelect", LevelSelect, File);
    Config.GetInt(SECTION, "SquadSize", SquadSize, File);
    Config.GetBool(SECTION, "InvertY", InvertY, File);
    Config.GetInt(SECTION, "Volume", Volume, File);
    Config.GetBool(SECTION, "Voices", Voices, File);
    Config.GetBool(SECTION, "Subtitles", Subtitles, File);
    Config.GetBool(SECTION, "NameTags", NameTags, File);
    Config.GetBool(SECTION, "Hints", Hints, File);
    Config.GetString(SECTION, "Nick", Nick, File);
    // The old key counts only when "Server" is missing. An old file still holding the loopback
    // default is treated as having no address, so an empty Server ends up as DEFAULT_SERVER.
    if (!Config.GetString(SECTION, "Server", Server, File))
    {
        FString Legacy;
        if (Config.GetString(SECTION, LEGACY_ADDRESS_KEY, Legacy, File) &&
            !Legacy.Equals(LEGACY_LOOPBACK, ESearchCase::IgnoreCase))
            Server = Legacy;
    }
    if (Server.IsEmpty())
        Server = DEFAULT_SERVER;
    Nick = CleanNick(Nick);

    Best.Reset();
    // Keys count from 1 and the array from 0: Best1 lands in Best[0], and Save adds the 1 back. A
    // missing key gives rating 0.
    for (int32 I = 1; I <= NUM_BEST; ++I)
    {
        int32 Rating = 0;
        Config.GetInt(SECTION, *FString::Printf("Best%d", I), Rating, File);
        Best.Add(std::clamp(Rating, 0, 3));
    }

    // Clamped after all reads, because the file can be edited by hand and the difficulties index
    // four-entry tables.
    Difficulty = std::clamp(Difficulty, 0, 3);
    MultiDifficulty = std::clamp(MultiDifficulty, 0, 3);
    SquadSize = std::clamp(SquadSize, 1, 8);
    Volume = std::clamp(Volume, 0, 10);
}

void UKXGameInstance::Save()
{
    if (!GConfig)
        return;
    FConfigCache& Config = *GConfig;
    const FString& File = GGameUserSettingsIni;

    Config.SetDouble(SECTION, "Sensitivity", Sensitivity, File);
    Config.SetInt(SECTION, "Unlocked", Unlocked, File);
    Config.SetInt(SECTION, "Level", Level, File);
    Config.SetInt(SECTION, "Difficulty", Difficulty, File);
    Config.SetInt(SECTION, "MultiDifficulty", MultiDifficulty, File);
    Config.SetBool(SECTION, "Tanks", Tanks, File);
    Config.SetBool(SECTION, "LevelSelect", LevelSelect, File);
    Config.SetInt(SECTION, "SquadSize", SquadSize, File);
    Config.SetBool(SECTION, "InvertY", InvertY, File);
    Config.SetInt(SECTION, "Volume", Volume, File);
    Config.SetBool(SECTION, "Voices", Voices, File);
    Config.SetBool(SECTION, "Subtitles", Subtitles, File);
    Config.SetBool(SECTION, "NameTags", NameTags, File);
    Config.SetBool(SECTION, "Hints", Hints, File);
    // A join or a scripted menu walk from the command line must not replace
    // the person's own nick and address.
    if (!HasSwitchValue("-join=") && !HasSwitchValue("kxmenu="))
    {
        Config.SetString(SECTION, "Nick", Nick, File);
        Config.SetString(SECTION, "Server", Server, File);
    }
    // A rating of 0 gets no key, since Load reads a missing key as 0 anyway.
    for (int32 I = 0; I < Best.Num(); ++I)
        if (Best[I] > 0)
            Config.SetInt(SECTION, *FString::Printf("Best%d", I + 1), Best[I], File);
    Config.Flush(false, File);
}

// The index means the same option here, in OptionValue and in ChangeOption, so a new option needs
// an entry in all three and a larger NUM_OPTIONS. An index out of range gives the nearest name
// here, but an empty value there.
FString UKXGameInstance::OptionName(int32 Index)
{
    static const char* const Names[NUM_OPTIONS] = {
        "Difficulty",        "Tanks",
        "Jump to any level", "Squad size",
        "Mouse sensitivity", "Invert mouse up / down",
        "Sound volume",      "Soldiers' voices",
        "Subtitles",         "Names over your men",
        "Key hints",
    };
    return Names[std::clamp(Index, 0, NUM_OPTIONS - 1)];
}

FString UKXGameInstance::OptionValue(int32 Index) const
{
    switch (Index)
    {
    case 0:
        return DIFFICULTY_NAMES[std::clamp(DifficultyInForce(), 0, 3)];
    case 1:
        return OnOff(Tanks);
    case 2:
        return OnOff(LevelSelect);
    case 3:
        return FString::Printf("%d %s", SquadSize, SquadSize == 1 ? "man" : "men");
    case 4:
        // Rounded to the nearest percent: 0.000625 / 0.0005 gives 125 %.
        return FString::Printf("%d%%", int32(std::floor(Sensitivity / DEFAULT_SENSITIVITY * 100.0 + 0.5)));
    case 5:
        return OnOff(InvertY);
    case 6:
        return FString::Printf("%d%%", Volume * 10);
    case 7:
        return OnOff(Voices);
    case 8:
        return OnOff(Subtitles);
    case 9:
        return OnOff(NameTags);
    case 10:
        return OnOff(Hints);
    default:
        return FString();
    }
}

// The direction matters for difficulty, squad size, sensitivity and volume; the on/off options
// flip either way.
void UKXGameInstance::ChangeOption(int32 Index, int32 Dir)
{
    // Callers step by one; anything else is taken as a step of its sign.
    const int32 D = std::clamp(Dir, -1, 1);
    switch (Index)
    {
    case 0:
    {
        // A reference, so the step changes the setting of the mode being played and leaves the
        // other one alone.
        int32& InForce = bMultiplayer ? MultiDifficulty : Difficulty;
        // Goes round at both ends: from Recruit (0) a step down gives 0 - 1 + 4 = 3, Hero.
        InForce = Wrap(int64(InForce) + D + 4, 4);
        break;
    }
    case 1:
        Tanks = !Tanks;
        break;
    case 2:
        LevelSelect = !LevelSelect;
        break;
    case 3:
        // Adding 7 is the same as subtracting 1 modulo 8, which makes the size zero-based for
        // Wrap. From 8 a step up gives 16, wrapped to 0, so 1; from 1 a step down gives 7, so 8.
        SquadSize = Wrap(int64(D) + SquadSize + 7, 8) + 1;
        break;
    case 4:
        // The two factors are reciprocal, so a step up and a step down cancel out unless a limit
        // cut one of them short.
        Sensitivity = std::clamp(Sensitivity * (D >= 1 ? 1.25 : 0.8), MIN_SENSITIVITY, MAX_SENSITIVITY);
        break;
    case 5:
        InvertY = !InvertY;
        break;
    case 6:
        // Stops at 0 and 10 instead of going round.
        Volume = std::clamp(Volume + D, 0, 10);
        break;
    case 7:
        Voices = !Voices;
        break;
    case 8:
        Subtitles = !Subtitles;
        break;
    case 9:
        NameTags = !NameTags;
        break;
    case 10:
        Hints = !Hints;
        break;
    default:
        break;
    }
    Save();
}

// Drops every character other than ASCII letters, digits, '_' and '-' and stops at 16 kept ones,
// so "Jo hn!" becomes "John". The result may be empty.
FString UKXGameInstance::CleanNick(const FString& InNick)
{
    std::string Out;
    for (const char C : InNick.Std())
    {
        if (int32(Out.size()) >= MAX_NICK)
            break;
        const unsigned char U = static_cast<unsigned char>(C);
        const bool bKeep = (U >= 'a' && U <= 'z') || (U >= 'A' && U <= 'Z') || (U >= '0' && U <= '9') ||
                           U == '_' || U == '-';
        if (bKeep)
            Out.push_back(C);
    }
    return FString(Out);
}

// Draws a level in 0..N-1 that differs from LastLevel whenever N is at least 2, and remembers it
// for the next call.
int32 UKXGameInstance::RandomLevel(int32 N)
{
    // NOTE: with fewer than two levels there is nothing else to give (and a
    // count of 0 must not reach the modulo).
    if (N < 2)
    {
        LastLevel = 0;
        return 0;
    }
    KX::FRng& Rng = KX::Rng();
    int32 R = int32(Rng.Below(uint32(N)));
    if (R != LastLevel)
    {
        LastLevel = R;
        return R;
    }
    // A repeat is moved on by 1..N-1 places, which can never lead back to itself. With N = 10,
    // last level 7 and step 9, the result is 16 % 10 = 6. For N = 2 the one possible step needs no
    // draw.
    const int32 Step = N >= 3 ? 1 + int32(Rng.Below(uint32(N - 1))) : 1;
    R = (R + Step) % N;
    LastLevel = R;
    return R;
}

int32 UKXGameInstance::DifficultyInForce() const
{
    return bMultiplayer ? MultiDifficulty : Difficulty;
}

// ExplodeAt multiplies a blast by this only when the computer's side caused it.
double UKXGameInstance::EnemyDmg() const
{
    return ENEMY_DMG[std::clamp(DifficultyInForce(), 0, 3)];
}

double UKXGameInstance::PinHold() const
{
    return PIN_HOLD[std::clamp(DifficultyInForce(), 0, 3)];
}

double UKXGameInstance::PinSpread() const
{
    return PIN_SPREAD[std::clamp(DifficultyInForce(), 0, 3)];
}

double UKXGameInstance::EnemySpread() const
{
    return ENEMY_SPREAD[std::clamp(DifficultyInForce(), 0, 3)];
}

void UKXGameInstance::OnNetworkFailure(UWorld* World, UNetDriver* NetDriver,
                                       ENetworkFailure::Type FailureType, const FString& ErrorText)
{
    (void)NetDriver;
    if (!IsMine(World))
        return;
    // The first case that fits wins. A refused connection whose text starts with '*' carries a
    // message for the person, shown without the star; the other cases get a fixed text, which
    // depends on whether a join was still under way.
    FString Text;
    if (FailureType == ENetworkFailure::PendingConnectionFailure && ErrorText.StartsWith("*"))
        Text = ErrorText.Mid(1);
    else if (FailureType == ENetworkFailure::OutdatedClient || FailureType == ENetworkFailure::OutdatedServer)
        Text = "That server is running a different version of the game.";
    else if (bJoining)
        Text = FString::Printf("No answer from a server at %s.", *Server);
    else
        Text = "The connection to the server was lost.";
    Fail(Text);
}

void UKXGameInstance::OnTravelFailure(UWorld* World, ETravelFailure::Type FailureType,
                                      const FString& ErrorText)
{
    (void)FailureType;
    (void)ErrorText;
    if (!IsMine(World))
        return;
    Fail(FString::Printf("No answer from a server at %s.", *Server));
}

// A failure without a world, or from a world without an instance, counts as ours, so that it still
// gets reported.
bool UKXGameInstance::IsMine(const UWorld* World) const
{
    // Only the shipped game's one instance hears the engine; a world of
    // another instance (several in one test process) is not ours.
    return !World || !World->GetGameInstance() || World->GetGameInstance() == this;
}

void UKXGameInstance::Fail(const FString& Text)
{
    // The first message stays, so a follow-up failure cannot hide the cause.
    if (FailText.IsEmpty())
        FailText = Text;
    // Set only when a join was under way: the game mode's next tick then clears both flags and
    // opens the entry map.
    bToEntry = bJoining;
    bShowMenu = true;
    MenuPage = bOnline ? JOIN_PAGE : 0;
}
