// The replicated game state: its defaults, the fifteen properties it
// registers (order, conditions, and that each crosses the wire whole), its
// update rate and tick, the queues of shown events, and the shown-event and
// ammunition records on the wire, malformed input included.

#include "KXGameState.h"

#include "Battle/KXHelpers.h"
#include "Engine/TestSupport.h"
#include "KXNet.h"
#include "World/World.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
// Each test gets its own world with one freshly spawned game state in it, and checks that state
// either directly or through the wire writer and reader. Two paths to the wire are used: the
// property tests go through the operations registered with each replicated property, while the
// record tests call the typed wire code through a round-trip helper. Wherever data is read back,
// the reader must also report that it is good and fully consumed, so a reader and writer that
// disagree on length fail even when the values look right.
class KXGameStateTest : public testing::Test
{
protected:
    void SetUp() override
    {
        World = UWorld::CreateWorld(FWorldInit{});
        State = World->SpawnActor<AKXGameState>();
        ASSERT_NE(State, nullptr);
    }

    // The properties the game state itself adds (after the engine's own).
    TArray<FLifetimeProperty> OwnProperties() const
    {
        // The qualified call below skips virtual dispatch and yields only the engine's list.
        // Cutting that many entries off the front is right only while the game state registers the
        // base properties before its own.
        TArray<FLifetimeProperty> All;
        State->GetLifetimeReplicatedProps(All);
        TArray<FLifetimeProperty> Base;
        State->AGameStateBase::GetLifetimeReplicatedProps(Base);
        TArray<FLifetimeProperty> Own;
        for (int32 I = Base.Num(); I < All.Num(); ++I)
            Own.Add(All[I]);
        return Own;
    }

    std::unique_ptr<UWorld> World;
    // A plain pointer that the fixture never deletes; it is for use only while World is alive.
    AKXGameState* State = nullptr;
};

// Writer and reader share the one map, so an object reference can resolve back to the same actor.
// The checks are EXPECTs, so a failed read is reported and the caller still gets Out.
template <typename T> T RoundTrip(const T& Value, FWireObjectMap* Map = nullptr)
{
    FWireWriter Writer(Map);
    TWire<T>::Write(Writer, Value);
    FWireReader Reader(Writer.GetBuffer(), Map);
    T Out{};
    TWire<T>::Read(Reader, Out);
    EXPECT_FALSE(Reader.IsBad());
    EXPECT_TRUE(Reader.AtEnd());
    return Out;
}
} // namespace

TEST_F(KXGameStateTest, StartsAtItsDefaultsTicksAndUpdatesTwentyTimesASecond)
{
    EXPECT_EQ(State->LevelIndex, 0);
    EXPECT_FALSE(State->bStarted);
    EXPECT_FALSE(State->bActive);
    EXPECT_FALSE(State->bOver);
    EXPECT_EQ(State->Winner, -1);
    EXPECT_FALSE(State->bTeamBattle);
    EXPECT_FALSE(State->bEnemiesAlerted);
    // The two slots start with different orders, 0 and 1, so a single fill value for the array
    // would fail here.
    EXPECT_EQ(State->Order[0], 0);
    EXPECT_EQ(State->Order[1], 1);
    EXPECT_EQ(State->MarkerPos[0], FVector(0, 0, 0));
    EXPECT_EQ(State->MarkerPos[1], FVector(0, 0, 0));
    EXPECT_TRUE(State->bBuiltTanks);
    EXPECT_EQ(State->BuiltSquad, 5);
    EXPECT_FALSE(State->bCleared);
    EXPECT_TRUE(State->Objective[0].IsEmpty());
    EXPECT_TRUE(State->Objective[1].IsEmpty());
    EXPECT_EQ(State->AnimalsDown, 0u);
    EXPECT_EQ(State->AnimalsLeft, 0u);
    EXPECT_EQ(State->Clock, 0.0);
    EXPECT_TRUE(State->Flying.IsEmpty());
    EXPECT_TRUE(State->Shown.IsEmpty());
    EXPECT_TRUE(State->ShownSure.IsEmpty());
    EXPECT_FALSE(State->bReadySent);

    EXPECT_EQ(State->GetNetUpdateFrequency(), 20.0f);
    EXPECT_TRUE(State->PrimaryActorTick.bCanEverTick);
    EXPECT_TRUE(State->GetIsReplicated());
    EXPECT_TRUE(State->bAlwaysRelevant);
    // The game state is found from any object of the world.
    World->SetGameState(State);
    EXPECT_EQ(KX::GS(State), State);
    EXPECT_EQ(KX::GS(World->SpawnActor<AActor>()), State);
    EXPECT_EQ(KX::GS(nullptr), nullptr);
}

TEST_F(KXGameStateTest, RegistersItsFifteenPropertiesInOrderWithoutConditionOrHandler)
{
    const char* const Names[] = {"LevelIndex",  "bStarted",        "bActive",    "bOver",       "Winner",
                                 "bTeamBattle", "bEnemiesAlerted", "Order",      "AnimalsDown", "AnimalsLeft",
                                 "MarkerPos",   "bBuiltTanks",     "BuiltSquad", "bCleared",    "Objective"};
    const TArray<FLifetimeProperty> Own = OwnProperties();
    // Must stop the test on a mismatch, since the loop indexes both lists up to 15.
    ASSERT_EQ(Own.Num(), 15);
    for (int32 I = 0; I < 15; ++I)
    {
        SCOPED_TRACE(Names[I]);
        EXPECT_EQ(Own[I].Name, FName(Names[I]));
        EXPECT_EQ(Own[I].Condition, COND_None);
        EXPECT_EQ(Own[I].Notify, nullptr);
    }
}

TEST_F(KXGameStateTest, EveryPropertyCrossesTheWireWhole)
{
    // Every value set here differs from its default, so a property that fails to cross leaves the
    // copy visibly unequal.
    State->LevelIndex = 7;
    State->bStarted = true;
    State->bActive = true;
    State->bOver = true;
    State->Winner = 1;
    State->bTeamBattle = true;
    State->bEnemiesAlerted = true;
    State->Order[0] = 3;
    State->Order[1] = 2;
    State->MarkerPos[0] = FVector(1.25, 0.0, -40.5);
    State->MarkerPos[1] = FVector(-3.0, 0.5, 12.0);
    State->bBuiltTanks = false;
    State->BuiltSquad = 8;
    State->bCleared = true;
    State->Objective[0] = "Take the sandbox";
    State->Objective[1] = "Hold the fence";
    // Bits 0, 3 and 31 are set; the top bit shows that the full 32-bit width survives.
    State->AnimalsDown = 0x80000009u;
    State->AnimalsLeft = 0x8u;

    // One registration serves both actors: Address finds the same property in whichever object it
    // is given.
    AKXGameState* Copy = World->SpawnActor<AKXGameState>();
    for (const FLifetimeProperty& Property : OwnProperties())
    {
        SCOPED_TRACE(Property.Name.ToString().Std());
        FWireWriter Writer;
        Property.Ops->Write(Writer, Property.Address(State));
        FWireReader Reader(Writer.GetBuffer());
        Property.Ops->Read(Reader, Property.Address(Copy));
        EXPECT_FALSE(Reader.IsBad());
        EXPECT_TRUE(Reader.AtEnd());
        EXPECT_TRUE(Property.Ops->Identical(Property.Address(State), Property.Address(Copy)));
    }
    // Literal checks that don't lean on Identical; Objective[1] also shows that an array crosses
    // beyond its first element.
    EXPECT_EQ(Copy->MarkerPos[0], FVector(1.25, 0.0, -40.5));
    EXPECT_EQ(Copy->Objective[1], FString("Hold the fence"));
    EXPECT_EQ(Copy->AnimalsDown, 0x80000009u);
}

TEST_F(KXGameStateTest, SendingWithNoReadyControllerEmptiesBothQueues)
{
    FKXShown Shot;
    Shot.Kind = EKXShown::Shot;
    // The test spawns no controller, so nobody can receive these events. Both queues must still be
    // emptied, or unsent events would pile up.
    for (int32 I = 0; I < 25; ++I)
        State->Shown.Add(Shot);
    State->ShownSure.Add(Shot);
    State->SendShown();
    EXPECT_TRUE(State->Shown.IsEmpty());
    EXPECT_TRUE(State->ShownSure.IsEmpty());
}

TEST(KXNetTest, ShownRecordsTravelWithPointsToATenthOfACentimetre)
{
    std::unique_ptr<UWorld> World = UWorld::CreateWorld(FWorldInit{});
    AActor* Shooter = World->SpawnActor<AActor>();
    KXTest::FTestObjectMap Map;
    // Only Shooter is known to the map; the unknown-actor case below depends on that.
    Map.Objects.Add(Shooter);

    const FKXShown Default;
    EXPECT_EQ(Default.Kind, EKXShown::Shot);
    EXPECT_EQ(Default.N, 0);
    EXPECT_EQ(Default.Who, nullptr);
    EXPECT_EQ(FVector(Default.A), FVector(0, 0, 0));
    EXPECT_TRUE(Default.Key.IsEmpty());

    FKXShown Event;
    Event.Kind = EKXShown::Rocket;
    Event.N = 200;
    Event.Who = Shooter;
    // Points are rounded to steps of 0.1: -1234.56 is -12345.6 steps, rounds to -12346 and returns
    // as -1234.6, while 0.04 is under half a step and becomes 0.
    Event.A = FVector(-1234.56, 78.94, 0.04);
    // 1e12 would need 1e13 steps, more than a signed 32-bit count holds, so it stops at 2147483647
    // steps, or 214748364.7. The small negative -0.06 rounds away from zero to -0.1.
    Event.B = FVector(1e12, -0.06, 99.99);
    Event.Key = "rocket";
    const FKXShown Back = RoundTrip(Event, &Map);
    EXPECT_EQ(Back.Kind, EKXShown::Rocket);
    EXPECT_EQ(Back.N, 200);
    EXPECT_EQ(Back.Who, Shooter);
    EXPECT_NEAR(Back.A.X, -1234.6, 1e-9);
    EXPECT_NEAR(Back.A.Y, 78.9, 1e-9);
    EXPECT_NEAR(Back.A.Z, 0.0, 1e-9);
    EXPECT_NEAR(Back.B.X, 214748364.7, 1e-6); // clamped, not wrapped
    EXPECT_NEAR(Back.B.Y, -0.1, 1e-9);
    EXPECT_EQ(Back.Key, FString("rocket"));

    // An actor the receiver does not know arrives as null.
    FKXShown Unknown = Event;
    Unknown.Who = World->SpawnActor<AActor>();
    // The round trip also expects a good reader, so an unknown actor is not a read error.
    EXPECT_EQ(RoundTrip(Unknown, &Map).Who, nullptr);

    // A chunk of twelve records crosses as an array.
    TArray<FKXShown> Chunk;
    for (int32 I = 0; I < 12; ++I)
    {
        FKXShown Each = Event;
        // Numbering the records lets the last one prove that order and count are kept.
        Each.N = uint8(I);
        Chunk.Add(Each);
    }
    const TArray<FKXShown> ChunkBack = RoundTrip(Chunk, &Map);
    ASSERT_EQ(ChunkBack.Num(), 12);
    EXPECT_EQ(ChunkBack[11].N, 11);
}

TEST(KXNetTest, AShortOrOverlongShownChunkIsRefusedWhole)
{
    TArray<FKXShown> Chunk;
    Chunk.Add(FKXShown{});
    Chunk.Add(FKXShown{});
    FWireWriter Writer;
    TWire<TArray<FKXShown>>::Write(Writer, Chunk);
    const TArray<uint8>& Bytes = Writer.GetBuffer();
    // One byte ends inside the four-byte count and five bytes end just inside the first record.
    // The last cut lacks a single byte of the second record, yet the complete first one must not
    // be handed over either.
    for (int32 Cut : {1, 5, 20, Bytes.Num() - 1})
    {
        SCOPED_TRACE(Cut);
        FWireReader Reader(Bytes.GetData(), size_t(Cut));
        TArray<FKXShown> Out;
        TWire<TArray<FKXShown>>::Read(Reader, Out);
        EXPECT_TRUE(Reader.IsBad());
        EXPECT_TRUE(Out.IsEmpty());
    }
    // A count that the bytes cannot hold is refused before anything is made.
    FWireWriter Lying;
    Lying.WritePod<uint32>(4000u);
    // Skips the true count of 2, so the claim of 4000 is followed by the bytes of only two
    // records.
    Lying.WriteBytes(Bytes.GetData() + 4, size_t(Bytes.Num() - 4));
    FWireReader Reader(Lying.GetBuffer());
    TArray<FKXShown> Out;
    TWire<TArray<FKXShown>>::Read(Reader, Out);
    EXPECT_TRUE(Reader.IsBad());
    EXPECT_TRUE(Out.IsEmpty());
}

TEST(KXNetTest, AmmoStartsUnprocessedAndTravelsAsSevenSignedCounts)
{
    // Shot -1 tells the owner that the server has not counted anything yet.
    FKXAmmo Ammo;
    EXPECT_EQ(Ammo.Shot, -1);
    for (const int32 Count : {Ammo.Throw, Ammo.Mag, Ammo.Reserve, Ammo.Grenades, Ammo.Cap, Ammo.Seed})
        EXPECT_EQ(Count, 0);
    EXPECT_EQ(RoundTrip(Ammo).Shot, -1);
    // The largest int32 and the negative counts below would expose a narrower or unsigned
    // encoding.
    Ammo.Shot = 2147483647;
    Ammo.Throw = 3;
    Ammo.Mag = -1;
    Ammo.Reserve = 90;
    Ammo.Grenades = 2;
    Ammo.Cap = 30;
    Ammo.Seed = -123456789;
    EXPECT_EQ(RoundTrip(Ammo), Ammo);
    FWireWriter Writer;
    TWire<FKXAmmo>::Write(Writer, Ammo);
    // Seven counts of four bytes each, with nothing added around them.
    EXPECT_EQ(Writer.GetBuffer().Num(), 28);
    // One byte short, so the seventh count has only three of its four bytes.
    FWireReader Short(Writer.GetBuffer().GetData(), 27);
    FKXAmmo Out;
    TWire<FKXAmmo>::Read(Short, Out);
    EXPECT_TRUE(Short.IsBad());
}
