#pragma once
// UKXGameInstance: the game's object for the whole run: options, progress,
// the nick and server address, the menu and join state and the failure text.
// Made by the engine at start-up, on every machine, and kept across worlds.
// It follows the engine's network and travel failures from Init to Shutdown.
// - Init reads section "Korvex" of the per-user settings file; a missing key
//   (or one that does not parse) keeps the default, values are clamped as
//   they load, except Unlocked, which is taken as it stands; Level is never
//   read back.
// - Save writes the section and flushes it; a join or a scripted menu walk
//   from the command line leaves the saved nick and address alone.
// - Without an engine configuration nothing is read or written.

#include "Core/Array.h"
#include "Core/CoreTypes.h"
#include "Core/Delegate.h"
#include "Core/String.h"
#include "Framework/Engine.h"
#include "Framework/GameInstance.h"

// The options offered in multiplayer, by index, in the order shown.
inline constexpr int32 MULTI_OPTIONS[6] = {0, 4, 5, 6, 7, 9};

UCLASS()
class UKXGameInstance : public UGameInstance
{
    GENERATED_BODY()

public:
    // The address joined when no other is saved.
    static constexpr const char* DEFAULT_SERVER = "play.korvex.net";
    // Options of the options page, 0..NUM_OPTIONS-1.
    static constexpr int32 NUM_OPTIONS = 11;
    // "Best%d" keys saved and loaded: more than the ten levels.
    static constexpr int32 NUM_BEST = 16;
    // Mouse sensitivity limits.
    static constexpr double MIN_SENSITIVITY = 0.00003;
    static constexpr double MAX_SENSITIVITY = 0.003;

    void Init() override;
    void Shutdown() override;

    // Writes and flushes the settings section.
    void Save();

    // The name of option Index (clamped to 0..10).
    static FString OptionName(int32 Index);
    // The value text of option Index; empty for an index beyond the options.
    FString OptionValue(int32 Index) const;
    // Changes option Index by Dir (+1 or -1; toggles ignore it), then saves.
    void ChangeOption(int32 Index, int32 Dir);

    // ASCII letters, digits, '_' and '-' of Nick, at most 16 of them.
    static FString CleanNick(const FString& Nick);
    // A level of 0..N-1 other than LastLevel, which it becomes; draws from KX::Rng.
    int32 RandomLevel(int32 N);

    // The difficulty in force: MultiDifficulty in multiplayer, else Difficulty.
    int32 DifficultyInForce() const;
    // Factors of the difficulty in force.
    double EnemyDmg() const;
    double PinHold() const;
    double PinSpread() const;
    double EnemySpread() const;

    int32 Level = 0;    // level of the current or next battle, 0..9
    int32 Unlocked = 1; // campaign levels the person may start
    bool bStarted = false;
    bool bRideInNext = false;
    TArray<int32> Best; // best rating 0..3 of level i + 1 at index i
    bool bMultiplayer = false;
    int32 Side = 0; // 0 Americans, 1 Germans
    int32 Gun = 0;  // gun choice 0..3 (KX::SideGun)
    bool bShowMenu = false;
    int32 LastLevel = -1; // the level RandomLevel must not give
    int32 MenuPage = 0;   // page 5 is the join page
    bool bOnline = false;
    bool bOnlineChoice = true;
    FString Nick = "Soldier";
    FString Server = DEFAULT_SERVER;
    bool bJoining = false;
    bool bToEntry = false;
    FString FailText;
    double Sensitivity = 0.0005;
    int32 Difficulty = 1;      // single player, 0..3
    int32 MultiDifficulty = 1; // multiplayer, 0..3
    bool Tanks = false;
    bool LevelSelect = false;
    int32 SquadSize = 5; // 1..8
    bool InvertY = false;
    int32 Volume = 10; // 0..10
    bool Voices = true;
    bool Subtitles = false;
    bool NameTags = true;
    bool Hints = true;
    FDelegateHandle NetFailHandle;
    FDelegateHandle TravelFailHandle;

    // The engine's failure events (bound in Init): the first text is kept,
    // the menu is asked for, and a join under way returns to the entry map.
    void OnNetworkFailure(UWorld* World, UNetDriver* NetDriver, ENetworkFailure::Type FailureType,
                          const FString& ErrorText);
    void OnTravelFailure(UWorld* World, ETravelFailure::Type FailureType, const FString& ErrorText);

private:
    void Load();
    // True for a failure of a world of this instance (or of no world).
    bool IsMine(const UWorld* World) const;
    // Keeps the first failure text and asks for the menu; back to the entry
    // map when a join was under way.
    void Fail(const FString& Text);
};
