#pragma once
// The combatant world with the pieces the AI tests place by hand: soldiers
// and persons standing at game points and listed in the scene as the
// director lists them, static boxes (level collision) and a ground slab for
// bodies that walk. Frames are stepped by hand; the shared generator is
// seeded per test. Game metres, Y up.

#include "Assets/KXBasis.h"
#include "CombatantWorld.h"
#include "KXPlayer.h"
#include "KXPlayerController.h"
#include "KXSoldier.h"
#include "World/PrimitiveComponent.h"

namespace KXTest
{
class FAiWorld : public FCombatantWorld
{
protected:
    void SetUp() override
    {
        FCombatantWorld::SetUp();
        // As StartGame leaves them; no game instance.
        Director->Scene = Scene;
        Director->Gs = State;
    }

    // A soldier whose feet stand at Feet, set up and listed by side.
    AKXSoldier* AddSoldier(int32 Team, const FString& Weapon, const FVector& Feet)
    {
        FActorSpawnParameters Params;
        Params.SpawnCollisionHandlingOverride = ESpawnActorCollisionHandlingMethod::AlwaysSpawn;
        AKXSoldier* Soldier = World->SpawnActor<AKXSoldier>(KX::UEPoint(Feet + FVector(0.0, 0.9, 0.0)),
                                                            FRotator(0.0, 0.0, 0.0), Params);
        Soldier->Setup(Team, "Pvt. Test", Weapon);
        Scene->Soldiers.Add(Soldier);
        Scene->TeamSoldiers[Team != 0 ? 1 : 0].Add(Soldier);
        return Soldier;
    }
    // A German at his post, under the hold order.
    AKXSoldier* AddHolder(const FVector& Post, const FString& Weapon = "g43")
    {
        AKXSoldier* German = AddSoldier(1, Weapon, Post);
        German->Order = 1;
        German->PostPos = Post;
        German->bHoldsPost = true;
        return German;
    }
    // A person of a side standing at Feet, listed; with a controller of the
    // game's class when bHeard, so that his notes can be read.
    AKXPlayer* AddPerson(int32 Team, const FVector& Feet, bool bHeard = false)
    {
        FActorSpawnParameters Params;
        Params.SpawnCollisionHandlingOverride = ESpawnActorCollisionHandlingMethod::AlwaysSpawn;
        AKXPlayer* Person =
            World->SpawnActor<AKXPlayer>(FTransform(KX::UEPoint(Feet + FVector(0.0, 0.9, 0.0))), Params);
        Person->Setup(Team, Team == 0 ? "thompson" : "mp40");
        Scene->Players.Add(Person);
        if (bHeard)
        {
            AKXPlayerController* Controller = World->SpawnActor<AKXPlayerController>();
            World->AddController(Controller);
            Controller->Possess(Person);
        }
        return Person;
    }
    // A static box of half extents HalfM (game axes) around the game point CentreM.
    AActor* AddBox(const FVector& CentreM, const FVector& HalfM)
    {
        AActor* Host = World->SpawnActor<AActor>();
        UBoxComponent* Box = NewObject<UBoxComponent>(Host, nullptr, FName("Box"));
        Host->SetRootComponent(Box);
        Box->SetWorldTransform(FTransform(KX::UEPoint(CentreM)));
        Box->SetCollisionObjectType(ECC_WorldStatic);
        Box->SetCollisionEnabled(ECollisionEnabled::QueryAndPhysics);
        Box->SetCollisionResponseToAllChannels(ECR_Block);
        // Game (x, y, z) is engine (-z, x, y): the extents follow the axes.
        Box->SetBoxExtent(FVector(HalfM.Z, HalfM.X, HalfM.Y) * 100.0);
        Box->RegisterComponent();
        return Host;
    }
    // The ground: a slab whose top face is y 0, 100 m square around the origin.
    void AddGround() { AddBox(FVector(0.0, -0.5, 0.0), FVector(50.0, 0.5, 50.0)); }
    // The battle is live, as after the director's countdown.
    void GoLive() { State->bActive = true; }
};
} // namespace KXTest
