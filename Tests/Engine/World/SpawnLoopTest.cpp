// Objects made and destroyed by the hundred thousand, as a server that runs
// for weeks makes them: the name table and the heap stay where they were.

#include "Core/Name.h"
#include "World/Actor.h"
#include "World/SceneComponent.h"
#include "World/World.h"

#include <gtest/gtest.h>

#include <malloc.h>

#if defined(__SANITIZE_ADDRESS__)
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace
{
// Bytes the program holds on the heap now (the sanitizer's count of live
// allocations when it runs, so its quarantine of freed blocks is left out).
size_t LiveHeapBytes()
{
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

// One short-lived world: Count unnamed actors with a component each, spawned, destroyed, ended.
void SpawnAndDestroy(int32 Count)
{
    FWorldInit Init;
    Init.MapName = "/Game/Maps/SpawnLoop";
    std::unique_ptr<UWorld> World = UWorld::CreateWorld(Init);
    World->BeginPlay();
    for (int32 I = 0; I < Count; ++I)
    {
        AActor* Actor = World->SpawnActor<AActor>(FVector::ZeroVector, FRotator::ZeroRotator);
        ASSERT_NE(Actor, nullptr);
        Actor->SetRootComponent(NewObject<USceneComponent>(Actor));
        Actor->Destroy();
    }
    World->EndWorld(EEndPlayReason::Quit);
}
} // namespace

TEST(SpawnLoop, UnnamedObjectsLeaveTheNameTableAndTheHeapWhereTheyWere)
{
    constexpr int32 PerWorld = 1000;
    SpawnAndDestroy(PerWorld); // the first thousand: every table and pool has grown to its size
    const int32 NamesAfterFirst = FName::GetNumTableEntries();
    const size_t BytesAfterFirst = LiveHeapBytes();

    for (int32 Round = 1; Round < 100; ++Round)
        SpawnAndDestroy(PerWorld);

    RecordProperty("NamesAfterFirstThousand", NamesAfterFirst);
    RecordProperty("NamesAfterAll", FName::GetNumTableEntries());
    RecordProperty("HeapBytesAfterFirstThousand", std::to_string(BytesAfterFirst));
    RecordProperty("HeapBytesAfterAll", std::to_string(LiveHeapBytes()));
    EXPECT_EQ(FName::GetNumTableEntries(), NamesAfterFirst);
    // A name kept per object would hold about 100 bytes each: 10 MB here.
    EXPECT_LT(LiveHeapBytes(), BytesAfterFirst + 512 * 1024)
        << "after the first thousand: " << BytesAfterFirst << " bytes";
}
