#pragma once
// The AI world with a game instance whose settings live in a scratch folder,
// for the rules, orders, arrival, explosion and voice tests: the director
// reads the instance's progress and options as a battle would. A derived
// fixture may choose the net mode before SetUp. Frames stepped by hand,
// the shared generator seeded per test. Game metres, Y up.

#include "Core/CommandLine.h"
#include "Core/ConfigCache.h"
#include "Engine/TestSupport.h"
#include "KXGameInstance.h"
#include "KXPlayerController.h"
#include "Korvex/Combatants/AiWorld.h"

namespace KXTest
{
class FRulesWorld : public FAiWorld
{
protected:
    void SetUp() override
    {
        Dir = MakeScratchDir();
        SettingsFile = FString((Dir / "GameUserSettings.ini").string());
        OldSettings = GGameUserSettingsIni;
        OldCommandLine = FCommandLine::Get();
        FConfigCache::SetUserSettingsPath(SettingsFile);
        FCommandLine::Set("");
        Gi = NewObject<UKXGameInstance>();
        Gi->Init();
        Init.GameInstance = Gi;
        Init.NetMode = NetMode;
        FAiWorld::SetUp();
        Director->Gi = Gi;
    }
    void TearDown() override
    {
        FAiWorld::TearDown();
        Gi->Shutdown();
        GConfig->Flush(true, SettingsFile);
        FConfigCache::SetUserSettingsPath(OldSettings);
        FCommandLine::Set(OldCommandLine);
        RemoveScratchDir(Dir);
    }

    // The note and banner a person's controller shows.
    static AKXPlayerController* Screen(const AKXPlayer* Person)
    {
        return Person->GetController<AKXPlayerController>();
    }
    static FString Note(const AKXPlayer* Person) { return Screen(Person)->NoteText; }
    // A German holding a post, or one standing by.
    AKXSoldier* AddGerman(const FVector& Post, bool bHolds = true)
    {
        AKXSoldier* German = AddHolder(Post);
        German->bHoldsPost = bHolds;
        return German;
    }
    void Kill(AKXSoldier* Soldier, AActor* Killer = nullptr)
    {
        Soldier->Hurt(999.0, Soldier->Feet(), Killer);
    }

    ENetMode NetMode = NM_Standalone;
    fs::path Dir;
    FString SettingsFile;
    FString OldSettings;
    FString OldCommandLine;
    UKXGameInstance* Gi = nullptr;
};
} // namespace KXTest
