#pragma once
// A headless battle world for the combatant tests: a fresh world with its
// physics scene and scene subsystem, the game's game state, and a director
// registered as the running one (so that damage counts). The shared
// generator is seeded per test; the director pointer is cleared afterwards.

#include "KXGameMode.h"
#include "KXGameState.h"
#include "KXScene.h"
#include "Battle/KXHelpers.h"
#include "Physics/PhysicsScene.h"
#include "World/World.h"
#include "Engine/WorldFixture.h"

#include <gtest/gtest.h>

#include <memory>

namespace KXTest
{
class FCombatantWorld : public testing::Test
{
protected:
    void SetUp() override
    {
        World = UWorld::CreateWorld(Init);
        KXPhysics::Install(*World);
        State = World->SpawnActor<AKXGameState>();
        World->SetGameState(State);
        Director = World->SpawnActor<AKXGameMode>();
        World->SetGameMode(Director);
        World->BeginPlay(); // actors that began play also end it (and leave the lists)
        AKXGameMode::Inst = Director;
        Scene = KX::Sc(World.get());
        KX::Rng() = KX::FRng(1944);
    }
    void TearDown() override
    {
        AKXGameMode::Inst = nullptr;
        if (World)
            World->EndWorld(EEndPlayReason::Quit);
        World.reset();
        AKXGameMode::Inst = nullptr;
    }

    FWorldInit Init; // a derived fixture may set the net mode and game instance before SetUp
    std::unique_ptr<UWorld> World;
    AKXGameState* State = nullptr;
    AKXGameMode* Director = nullptr;
    UKXScene* Scene = nullptr;
};
} // namespace KXTest
