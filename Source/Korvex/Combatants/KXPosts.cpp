#include "Combatants/KXPosts.h"

#include "Battle/KXHelpers.h"
#include "Combatants/KXNavGrid.h"
#include "Core/CommandLine.h"
#include "Core/PlatformTime.h"
#include "KXScene.h"
#include "World/Actor.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr int32 SECOND_LINE_FROM = 6;  // garrisons of this many holders or more lose some to the second line
constexpr uint32 SECOND_LINE_DRAW = 3; // 0, 1 or 2 of them
constexpr double COVER_REACH_M = 2.5;  // cover must stand this close toward the start
constexpr double SPREAD_X_M = 7.0;     // candidate spots: x within this of the post, 1 m apart
constexpr double SPREAD_Z_M = 2.5;     // and z within this, 0.5 m apart
constexpr double APART_M = 3.5;        // from every post already placed
constexpr double TANK_CLEAR_M = 6.0;   // from every tank spot
constexpr int32 REFINE_TRIES = 10;     // paths planned per post
constexpr double REACHED_M = 0.8;      // the path's end must lie this close to the spot
constexpr double MAX_PATH_M = 22.0;    // and the path be shorter than this

double Distance2D(const FVector& A, const FVector& B)
{
    const double Dx = A.X - B.X;
    const double Dz = A.Z - B.Z;
    return std::sqrt(Dx * Dx + Dz * Dz);
}

// 0 when one entry is left, else a draw mod the count (no draw for one).
int32 PickIndex(KX::FRng& Rng, int32 Count)
{
    return Count == 1 ? 0 : int32(Rng.Below(uint32(Count)));
}

KX::FRng SeededStream()
{
    const std::optional<uint64> Seed = KX_SeedSwitch(FCommandLine::Get());
    if (Seed)
        return KX::FRng(*Seed);
    return KX::FRng(FPlatformTime::Cycles64() ^ uint64(FDateTime::UtcNow().GetTicks()));
}

// Spots around the post P with cover toward the start within reach, clear
// of the posts placed so far and of the tank spots.
TArray<FVector> CoverSpots(const FKXNavGrid& Grid, const FKXLevelDef& Def, const FVector& P,
                           const TArray<FVector>& Taken)
{
    double Tx = Def.Start.X - P.X;
    double Tz = Def.Start.Z - P.Z;
    const double LengthSq = Tx * Tx + Tz * Tz;
    if (LengthSq > 1e-8)
    {
        const double Length = std::sqrt(LengthSq);
        Tx /= Length;
        Tz /= Length;
    }
    Tx *= COVER_REACH_M;
    Tz *= COVER_REACH_M;
    TArray<FVector> Spots;
    for (int32 Ix = 0; Ix <= int32(2.0 * SPREAD_X_M); ++Ix)
        for (int32 Iz = 0; Iz <= int32(4.0 * SPREAD_Z_M); ++Iz)
        {
            const FVector C(P.X - SPREAD_X_M + Ix, P.Y, P.Z - SPREAD_Z_M + 0.5 * Iz);
            if (!Grid.IsFreeAt(C.X, C.Z))
                continue;
            if (Grid.IsSegmentFree(FVector2D(C.X, C.Z), FVector2D(C.X + Tx, C.Z + Tz)))
                continue; // no cover toward the start
            bool bClear = true;
            for (const FVector& Each : Taken)
                bClear = bClear && Distance2D(C, Each) >= APART_M;
            for (const FKXTankSpot& Tank : Def.TankSpots)
                bClear = bClear && Distance2D(C, Tank.Pos) >= TANK_CLEAR_M;
            if (bClear)
                Spots.Add(C);
        }
    return Spots;
}

// The length of a path walked from P, metres on the ground.
double PathLength(const FVector& P, const TArray<FVector2D>& Path)
{
    double Length = 0.0;
    FVector2D At(P.X, P.Z);
    for (const FVector2D& Next : Path)
    {
        const FVector2D D = Next - At;
        Length += std::sqrt(D.X * D.X + D.Y * D.Y);
        At = Next;
    }
    return Length;
}

// Moves the post to a random covered spot reached by a short path, or keeps it.
FVector Refine(KX::FRng& Rng, const FKXNavGrid& Grid, const FKXLevelDef& Def, const FVector& P,
               const TArray<FVector>& Taken)
{
    TArray<FVector> Spots = CoverSpots(Grid, Def, P, Taken);
    TArray<FVector2D> Path;
    for (int32 Try = 0; Try < REFINE_TRIES && !Spots.IsEmpty(); ++Try)
    {
        const int32 Pick = PickIndex(Rng, Spots.Num());
        const FVector C = Spots[Pick];
        Spots[Pick] = Spots.Last();
        Spots.Pop();
        Grid.FindPath(P, C, Path);
        if (Path.IsEmpty())
            continue;
        const FVector2D End = Path.Last();
        const double Dx = End.X - C.X;
        const double Dz = End.Y - C.Z;
        if (std::sqrt(Dx * Dx + Dz * Dz) < REACHED_M && PathLength(P, Path) < MAX_PATH_M)
            return FVector(C.X, P.Y, C.Z);
    }
    return P;
}
} // namespace

void KX_PickPosts(UKXScene* Scene, int32 Wanted, TArray<FKXGermanPost>& Out)
{
    Out.Reset();
    if (!Scene)
        return;
    const FKXLevelDef& Def = Scene->Def;
    const FKXNavGrid& Grid = Scene->Grids[0];
    KX::FRng Rng = SeededStream();
    const int32 Count = Def.Posts.Num();
    const int32 Held = std::clamp(Def.DefenderCount, 0, Count);

    TArray<int32> Order;
    for (int32 I = 0; I < Count; ++I)
        Order.Add(I);
    for (int32 J = Count; J >= 2; --J)
    {
        const int32 K = int32(Rng.Below(uint32(J)));
        if (K != J - 1)
            Order.Swap(J - 1, K);
    }

    TArray<int32> Alternates;
    for (int32 I = 0; I < Def.FallBackPosts.Num(); ++I)
        Alternates.Add(I);
    TArray<int32> Movable;
    for (int32 I = 0; I < Held; ++I)
        if (!Def.ExcludedPosts.Contains(I))
            Movable.Add(I);

    TArray<int32> Moved;
    if (Held >= SECOND_LINE_FROM && Grid.IsBuilt())
    {
        const int32 Moves = std::min(int32(Rng.Below(SECOND_LINE_DRAW)), Alternates.Num());
        for (int32 M = 0; M < Moves && !Movable.IsEmpty(); ++M)
        {
            const int32 G = PickIndex(Rng, Movable.Num());
            Moved.Add(Movable[G]);
            Movable[G] = Movable.Last();
            Movable.Pop();
        }
    }

    TArray<FVector> Taken;
    for (int32 I = 0; I < Count; ++I)
    {
        FKXGermanPost Entry{Def.Posts[Order[I]], I < Held};
        if (Grid.IsBuilt())
        {
            if (Moved.Contains(I) && !Alternates.IsEmpty())
            {
                const int32 A = PickIndex(Rng, Alternates.Num());
                Entry = FKXGermanPost{Def.FallBackPosts[Alternates[A]], false};
                Alternates.RemoveAt(A);
            }
            else
                Entry.Pos = Refine(Rng, Grid, Def, Entry.Pos, Taken);
            Taken.Add(Entry.Pos);
        }
        Out.Add(Entry);
    }

    for (int32 K = Count; K < Wanted; ++K)
    {
        if (!Alternates.IsEmpty())
        {
            const int32 A = PickIndex(Rng, Alternates.Num());
            Out.Add(FKXGermanPost{Def.FallBackPosts[Alternates[A]], false});
            Alternates.RemoveAt(A);
        }
        else if (Count > 0)
            Out.Add(FKXGermanPost{Def.Posts[K % Count], true});
        else
            break; // nothing left to place a slot on: it keeps its spawn spot
    }
}

std::optional<uint64> KX_SeedSwitch(const char* CommandLine)
{
    int32 Seed = 0;
    if (!FParse::Value(CommandLine, "kxseed=", Seed))
        return std::nullopt;
    return uint64(int64(Seed));
}
