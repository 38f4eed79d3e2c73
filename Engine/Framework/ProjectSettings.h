#pragma once
// The project's configuration as the engine reads it at start-up: the game
// instance and game mode classes (by name, in their script package) and the
// start map. The game module registers its own when the program loads;
// a class name that is not registered falls back to the engine's base class.

#include "Core/String.h"

struct FProjectSettings
{
    FString GameInstanceClass = "/Script/Engine.GameInstance";
    FString GameModeClass = "/Script/Engine.GameModeBase";
    FString StartMap = "/Engine/Maps/Entry";
    FString ModuleName;

    static FProjectSettings& Get();
};

struct FProjectSettingsRegistrar
{
    FProjectSettingsRegistrar(const char* ModuleName, const char* GameInstanceClass,
                              const char* GameModeClass, const char* StartMap);
};

// The default module implementation: no start-up or shut-down of its own.
class FDefaultGameModuleImpl
{
};

// Registers the primary game module and the project's configuration.
#define IMPLEMENT_PRIMARY_GAME_MODULE(ModuleImpl, ModuleName, GameInstanceClass, GameModeClass, StartMap)    \
    namespace                                                                                                \
    {                                                                                                        \
    [[maybe_unused]] ModuleImpl KXModuleImpl_##ModuleName;                                                   \
    const FProjectSettingsRegistrar KXProject_##ModuleName(#ModuleName, GameInstanceClass, GameModeClass,    \
                                                           StartMap);                                        \
    }
