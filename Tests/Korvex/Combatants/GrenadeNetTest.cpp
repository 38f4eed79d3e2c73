// A server's grenade over loopback ENet: the client's copy arrives with its
// look, follows the published pose while the server's physics flies it, and
// goes when the server destroys it.

#include "KXGrenade.h"

#include "Assets/KXBasis.h"
#include "Framework/Engine.h"
#include "Framework/EngineLoop.h"
#include "Framework/GameModeBase.h"
#include "Framework/NetGame.h"
#include "Net/NetDriver.h"
#include "Physics/PhysicsScene.h"
#include "World/World.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace
{
constexpr float Frame = 1.0f / 60.0f;

class KXGrenadeNetTest : public testing::Test
{
protected:
    // The order matters: the server must listen before the client can join, and the client's world
    // is made only after acceptance, because the accepted map names it. A failed assertion leaves
    // SetUp early with some members still null.
    void SetUp() override
    {
        Engine = NewObject<UEngine>();
        GEngine = Engine;
        FWorldInit Init;
        Init.MapName = "/Game/Maps/GrenadeNet";
        Init.NetMode = NM_DedicatedServer;
        ServerWorld = UWorld::CreateWorld(Init);
        KXPhysics::Install(*ServerWorld);
        KXEngine::StartPlay(*ServerWorld, AGameModeBase::StaticClass());
        ServerGame = std::make_unique<FNetGame>(UNetDriver::FSettings{});
        // Port 0 lets the system choose a free one, so parallel runs do not clash; the client asks
        // the driver which it was.
        Server = ServerGame->StartServer(*ServerWorld, 0);
        ASSERT_NE(Server, nullptr);
        ClientGame = std::make_unique<FNetGame>(UNetDriver::FSettings{});
        ASSERT_TRUE(
            ClientGame->TryJoin(FString::Printf("127.0.0.1:%u", unsigned(Server->GetLocalPort())), nullptr));
        ASSERT_TRUE(StepUntil([&] { return ClientGame->IsAccepted(); }));
        FWorldInit ClientInit;
        ClientInit.MapName = ClientGame->GetAcceptedMap();
        ClientInit.NetMode = NM_Client;
        ClientWorld = UWorld::CreateWorld(ClientInit);
        // No game mode class is passed, as the game mode lives on the server alone.
        KXEngine::StartPlay(*ClientWorld, nullptr);
        ClientGame->AdoptWorld(*ClientWorld);
        ASSERT_TRUE(StepUntil([&] { return ClientWorld->GetFirstPlayerController() != nullptr; }));
    }
    // Also runs after a SetUp that failed halfway, hence the null checks on both worlds.
    void TearDown() override
    {
        if (ClientWorld)
            ClientWorld->EndWorld(EEndPlayReason::Quit);
        ClientWorld.reset();
        ClientGame.reset();
        if (ServerWorld)
            ServerWorld->EndWorld(EEndPlayReason::Quit);
        ServerWorld.reset();
        GEngine = nullptr;
    }
    // Advances both ends by one frame. Until the client has a world to tick, its connection must
    // be pumped by hand or the join would never finish.
    void StepAll()
    {
        ServerWorld->Tick(Frame);
        if (ClientWorld)
            ClientWorld->Tick(Frame);
        else
            ClientGame->Pump();
        // Game time runs faster than real time here, so the loopback packets need a moment to
        // arrive.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Done is asked once more after the loop, so a condition met by the very last step still
    // counts. The default of 3000 steps is 50 s of game time.
    bool StepUntil(const std::function<bool()>& Done, int32 Steps = 3000)
    {
        for (int32 I = 0; I < Steps && !Done(); ++I)
            StepAll();
        return Done();
    }
    // Matches the two actors by the net id the server gave the original. Null until the client has
    // a driver and the copy has arrived.
    AKXGrenade* CopyOf(AKXGrenade* Original) const
    {
        UNetDriver* Own = ClientWorld->FindService<UNetDriver>();
        return Own ? Cast<AKXGrenade>(Own->FindByNetId(Server->GetNetId(Original))) : nullptr;
    }

    UEngine* Engine = nullptr;
    std::unique_ptr<UWorld> ServerWorld;
    std::unique_ptr<FNetGame> ServerGame;
    UNetDriver* Server = nullptr;
    std::unique_ptr<FNetGame> ClientGame;
    std::unique_ptr<UWorld> ClientWorld;
};
} // namespace

TEST_F(KXGrenadeNetTest, AClientSeesTheServersGrenadeWithItsLookFollowItsPoseAndGo)
{
    FActorSpawnParameters Params;
    Params.SpawnCollisionHandlingOverride = ESpawnActorCollisionHandlingMethod::AlwaysSpawn;
    AKXGrenade* Grenade = ServerWorld->SpawnActor<AKXGrenade>(KX::UEPoint(FVector(2.0, 3.0, -4.0)),
                                                              FRotator(0.0, 0.0, 0.0), Params);
    Grenade->Launch(FVector(6.0, 2.0, 0.0), 1);
    AKXGrenade* Copy = nullptr;
    // The lambda stores the copy as it polls, and waits for the look as well as for the actor
    // itself.
    ASSERT_TRUE(StepUntil([&] { return (Copy = CopyOf(Grenade)) != nullptr && Copy->GetLook() == 1; }));
    // Only the server simulates; a body flying by itself here would fight the published pose.
    EXPECT_FALSE(Copy->Body->IsSimulatingPhysics());

    // It falls freely on the server; the client's copy follows within a few frames.
    for (int32 I = 0; I < 30; ++I)
        StepAll();
    const FVector There = Grenade->GetActorLocation();
    // Thrown upward at 2 m/s, it is back at its starting height after about 0.4 s, and the 30
    // frames last 0.5 s.
    EXPECT_LT(There.Z, KX::UEPoint(FVector(2.0, 3.0, -4.0)).Z);
    // At 6 m/s sideways a frame covers 10 cm, so 30 cm allows a lag of up to about three frames.
    EXPECT_LT(FVector::Dist(Copy->GetActorLocation(), There), 30.0);
    // Rules out a copy that never left its spawn point.
    EXPECT_GT(FVector::Dist(Copy->GetActorLocation(), KX::UEPoint(FVector(2.0, 3.0, -4.0))), 50.0);

    // The copy is destroyed while it is being watched, so a raw pointer would dangle.
    TWeakObjectPtr<AKXGrenade> Watch(Copy);
    Grenade->Destroy();
    EXPECT_TRUE(StepUntil([&] { return !Watch.IsValid(); }, 600));
}
