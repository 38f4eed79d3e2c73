/*
 * Drives a whole engine loop as the client of a server world that lives in the same process. The
 * fixture starts the server side, then the loop, and records the failures the engine broadcasts;
 * FrameUntil advances both sides in turn until a condition holds. The tests request a travel on
 * the loop's current world and read the outcome from whichever world the loop holds afterwards, so
 * they fetch that world anew each time.
 */
#include "Framework/NetGame.h"

#include "Engine/Net/NetTestSupport.h"

// A client engine loop joining a server world in the same process: address
// travel, the client world the loop opens, the lost connection's return to
// a local entry world, and an address that does not parse.
namespace
{
class NetGameLoopTest : public KXNetTest::FNetFixture
{
protected:
    void SetUp() override
    {
        FNetFixture::SetUp();
        // Installed before Init, so the loop already has the net game when it starts up.
        Game.InstallInto(Loop);
        ASSERT_TRUE(Loop.Init(FEngineLoopInit{}));
        GEngine->OnNetworkFailure().AddLambda([this](UWorld*, UNetDriver*, ENetworkFailure::Type Type,
                                                     const FString&) { LoopFailures.push_back(Type); });
        GEngine->OnTravelFailure().AddLambda([this](UWorld*, ETravelFailure::Type, const FString&)
                                             { ++TravelFailures; });
    }
    void TearDown() override
    {
        // The loop leaves first, while the server it may be joined to still exists.
        Loop.Exit();
        FNetFixture::TearDown();
    }
    // Tests the condition before each frame and once after the last, so success in the final step
    // still counts. The short sleep gives the transport real time to deliver.
    bool FrameUntil(const std::function<bool()>& Done)
    {
        for (int32 I = 0; I < MaxSteps; ++I)
        {
            if (Done())
                return true;
            ServerWorld->Tick(Frame);
            Loop.TickWithDelta(Frame);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return Done();
    }

    FNetGame Game;
    FEngineLoop Loop;
    std::vector<ENetworkFailure::Type> LoopFailures;
    int32 TravelFailures = 0;
};

TEST_F(NetGameLoopTest, ClientTravelToAnAddressJoinsAndALostServerLeadsToALocalEntryWorld)
{
    ASSERT_TRUE(Loop.GetWorld()->IsNetMode(NM_Standalone));
    Loop.GetWorld()->SetPendingTravel(Address("?Nick=Loop?Side=1"), true);
    ASSERT_TRUE(FrameUntil(
        [&]
        {
            UWorld* World = Loop.GetWorld();
            // Waits for the controller as well as the client world, since the world can be open
            // before the controller has replicated.
            return World->IsNetMode(NM_Client) && Cast<ANetTestController>(World->GetFirstPlayerController());
        }));
    EXPECT_EQ(Loop.GetWorld()->GetMapName(), "/Game/Maps/NetTest");
    EXPECT_EQ(Mode->LastNick, "Loop");
    EXPECT_TRUE(Loop.GetWorld()->GetFirstPlayerController()->IsLocalController());

    Server->Shutdown();
    ASSERT_TRUE(FrameUntil([&] { return Loop.GetWorld()->IsNetMode(NM_Standalone); }));
    // Exactly one entry: a single lost connection must not be reported twice.
    ASSERT_EQ(LoopFailures.size(), 1u);
    EXPECT_EQ(LoopFailures[0], ENetworkFailure::ConnectionLost);
    EXPECT_EQ(Loop.GetWorld()->GetMapName(), "/Engine/Maps/Entry");
    EXPECT_NE(Loop.GetWorld()->GetAuthGameMode(), nullptr);
}

TEST_F(NetGameLoopTest, AnAddressThatDoesNotParseFiresTheTravelFailure)
{
    Loop.GetWorld()->SetPendingTravel("not an address", true);
    // One frame is enough, because an address that fails to parse leaves no connection to wait
    // for.
    Loop.TickWithDelta(Frame);
    EXPECT_EQ(TravelFailures, 1);
    EXPECT_TRUE(Loop.GetWorld()->IsNetMode(NM_Standalone));
}
} // namespace
