/*
 * Checks how the server limits connections that have not logged in: they must not use up players'
 * places, must go once the login timeout passes, and are capped per address and in total. Silent
 * peers are bare transports that the tests pump by hand beside the server's own steps. Time for
 * the deadlines comes from a manual clock, which has to be set before the server starts and is
 * advanced in one jump.
 */
#include "Core/PlatformTime.h"
#include "Net/NetDriver.h"
#include "Net/NetTransport.h"

#include "Engine/Net/NetTestSupport.h"

#include <memory>
#include <vector>

namespace
{
using KXNetTest::FClient;

// Connections that open a transport to the server and never say hello, as a
// hostile machine holding places would. The login deadlines run on the
// manual clock, so the timeout passes without sleeping.
class NetLoginGuardTest : public KXNetTest::FNetFixture
{
protected:
    // Both flags latch: once an event has set one it stays set, so a test may look at it any
    // number of steps later.
    struct FSilentPeer
    {
        FNetTransport Transport;
        bool bConnected = false;
        bool bGone = false;
    };

    // Set in the constructor, which GoogleTest runs before SetUp, so the value is in place when
    // the fixture starts.
    NetLoginGuardTest() { ServerSettings.MaxClients = 2; }

    void SetUp() override
    {
        // Precedes the fixture's SetUp so that times taken there already come from the manual
        // clock.
        FPlatformTime::SetManualClock(1000.0);
        FNetFixture::SetUp();
    }

    void TearDown() override
    {
        // The peers close before the fixture is torn down, and the real clock returns last, so the
        // teardown still runs on the clock it started with.
        Silent.clear();
        FNetFixture::TearDown();
        FPlatformTime::ClearManualClock();
    }

    // The reference survives later calls: growing the vector moves the unique_ptrs, not the peers
    // they own.
    FSilentPeer& OpenSilent()
    {
        Silent.push_back(std::make_unique<FSilentPeer>());
        EXPECT_TRUE(Silent.back()->Transport.TryConnect("127.0.0.1", Port));
        return *Silent.back();
    }

    void PumpSilent()
    {
        TArray<FNetEvent> Events;
        for (auto& Each : Silent)
        {
            Events.Reset();
            Each->Transport.Poll(Events);
            for (const FNetEvent& Event : Events)
            {
                Each->bConnected |= Event.Kind == FNetEvent::EKind::Connected;
                Each->bGone |= Event.Kind == FNetEvent::EKind::Disconnected;
            }
            Each->Transport.Flush();
        }
    }

    // Pumps the silent peers before each look at the condition; without polling and flushing,
    // their connections would not progress and their flags would not change.
    bool StepPumping(const std::function<bool()>& Done)
    {
        return StepUntil(
            [&]
            {
                PumpSilent();
                return Done();
            });
    }

    int32 CountPendingOnServer() const
    {
        int32 Pending = 0;
        for (const UNetConnection* Each : Server->GetConnections())
            Pending += Each->IsLoggedIn() ? 0 : 1;
        return Pending;
    }

    void PassLoginTimeout()
    {
        // Goes a tenth of a second past the limit: a timeout of 5000 ms would advance the clock by
        // 5.1 seconds.
        FPlatformTime::AdvanceManualClock(ServerSettings.LoginTimeoutMs / 1000.0 + 0.1);
    }

    std::vector<std::unique_ptr<FSilentPeer>> Silent;
};

TEST_F(NetLoginGuardTest, SilentConnectionsNeverTakeAPlayersPlaceAndGoAfterTheLoginTimeout)
{
    FClient* First = Join();
    ASSERT_TRUE(First->World);
    // Three silent connections outnumber the two places for players, so the second join succeeds
    // only if pending connections are not counted against them.
    for (int32 I = 0; I < 3; ++I)
        OpenSilent();
    ASSERT_TRUE(StepPumping([&] { return CountPendingOnServer() == 3; }));

    // The last of the two places goes to a player while three connections sit silent.
    FClient* Second = Join();
    ASSERT_TRUE(Second->World);
    EXPECT_EQ(ServerWorld->GetPlayerControllers().Num(), 2);

    PassLoginTimeout();
    ASSERT_TRUE(StepPumping(
        [&]
        {
            for (const auto& Each : Silent)
                if (!Each->bGone)
                    return false;
            return true;
        }));
    EXPECT_EQ(CountPendingOnServer(), 0);
    // The two connections left are the logged-in players, whom the same clock jump must not
    // remove.
    EXPECT_EQ(Server->GetConnections().Num(), 2);
    EXPECT_TRUE(Failures.empty());

    // Both places taken: a third player is turned away unanswered, the two stay.
    FClient* Third = Join();
    EXPECT_FALSE(Third->World);
    ASSERT_EQ(Failures.size(), 1u);
    EXPECT_EQ(Failures[0].Type, ENetworkFailure::PendingConnectionFailure);
    // Lets late messages arrive before the counts are read again, so a second failure or a dropped
    // player would show up.
    Settle();
    EXPECT_EQ(ServerWorld->GetPlayerControllers().Num(), 2);
    EXPECT_EQ(Failures.size(), 1u);
}

TEST_F(NetLoginGuardTest, OneAddressHoldsOnlyAFewPendingConnectionsAndAPlayerGetsInOnceTheyTimeOut)
{
    for (int32 I = 0; I < ServerSettings.MaxPendingPerAddress; ++I)
        OpenSilent();
    ASSERT_TRUE(StepPumping([&] { return CountPendingOnServer() == ServerSettings.MaxPendingPerAddress; }));

    // One more from the same address is dropped as it arrives, a player's join included.
    FSilentPeer& Fifth = OpenSilent();
    ASSERT_TRUE(StepPumping([&] { return Fifth.bGone; }));
    // The join comes from the same machine and so shares the quota that the silent peers have
    // filled.
    FClient* Early = Join();
    EXPECT_FALSE(Early->World);
    ASSERT_EQ(Failures.size(), 1u);
    EXPECT_EQ(Failures[0].Type, ENetworkFailure::PendingConnectionFailure);
    // The refusals must neither free nor take a pending place.
    EXPECT_EQ(CountPendingOnServer(), ServerSettings.MaxPendingPerAddress);

    PassLoginTimeout();
    ASSERT_TRUE(StepPumping([&] { return CountPendingOnServer() == 0; }));
    FClient* Player = Join();
    ASSERT_TRUE(Player->World);
    EXPECT_EQ(ServerWorld->GetPlayerControllers().Num(), 1);
}

class NetLoginRoomTest : public NetLoginGuardTest
{
protected:
    // Runs after the base constructor, so the limit of two players stays and a limit of two
    // pending logins is added.
    NetLoginRoomTest() { ServerSettings.MaxPending = 2; }
};

TEST_F(NetLoginRoomTest, ConnectionsBeyondTheRoomForLoginsAreDropped)
{
    OpenSilent();
    OpenSilent();
    ASSERT_TRUE(StepPumping([&] { return CountPendingOnServer() == 2; }));
    // This shows the total limit rather than the one per address only while MaxPendingPerAddress
    // is greater than two.
    FSilentPeer& Third = OpenSilent();
    ASSERT_TRUE(StepPumping([&] { return Third.bGone; }));
    EXPECT_EQ(CountPendingOnServer(), 2);
}
} // namespace
