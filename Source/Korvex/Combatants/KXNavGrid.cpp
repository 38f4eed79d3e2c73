#include "Combatants/KXNavGrid.h"

#include "World/CollisionQueryParams.h"
#include "World/World.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <type_traits>
#include <utility>

namespace
{
constexpr double SOLDIER_TEST_HEIGHT_CM = 102.5; // capsule centre: it spans 0.30 to 1.75 m
constexpr double SOLDIER_RADIUS_CM = 50.0;
constexpr double SOLDIER_HALF_HEIGHT_CM = 72.5;  // caps included
constexpr double VEHICLE_TEST_HEIGHT_CM = 165.0; // box centre: it spans 0.35 to 2.95 m
constexpr double VEHICLE_HALF_GROUND_CM = 230.0; // both ground axes
constexpr double VEHICLE_HALF_UP_CM = 130.0;

constexpr int32 MOVE_RINGS = 39;        // rings searched for a free cell around a blocked end
constexpr int32 MAX_EXPANSIONS = 45000; // a search stops here and takes its best cell
constexpr int32 OPEN_RESERVE = 1024;
constexpr float DIAGONAL_COST = 1.4142f;
constexpr double OCTILE_EXTRA = 0.4142; // heuristic: max + this times min, in cells
constexpr double STALE_SLACK = 0.001;   // an entry scored above cost + h + this is stale
constexpr double SAMPLES_PER_M = 4.0;   // segment test
// A segment on the grid is at most about 178 m long; longer ones run off it
// and are sampled no finer than this, so a wild point cannot stall a search.
constexpr double MAX_SEGMENT_INTERVALS = 1024.0;

// The eight neighbours in visiting order: (column, row) offsets, straight ones first.
constexpr int32 STEP_DC[8] = {1, -1, 0, 0, 1, 1, -1, -1};
constexpr int32 STEP_DR[8] = {0, 0, 1, -1, 1, -1, 1, -1};

// floor(Scaled) clamped into [0, Count - 1]: below 0 (NaN too) floors below
// 0, from Count up past Count - 1, and between the cast truncates as floor does.
int32 ClampedIndex(double Scaled, int32 Count)
{
    if (!(Scaled >= 0.0))
        return 0;
    if (Scaled >= double(Count))
        return Count - 1;
    return int32(Scaled);
}

// The octile distance between two cells, in double, stored as float.
float Heuristic(int32 Col, int32 Row, int32 GoalCol, int32 GoalRow)
{
    const int32 Dc = std::abs(Col - GoalCol);
    const int32 Dr = std::abs(Row - GoalRow);
    return float(double(std::max(Dc, Dr)) + OCTILE_EXTRA * double(std::min(Dc, Dr)));
}

// The open list: a binary min-heap on Score. A push rises only past a
// strictly greater parent; a pop sinks toward the right child on a tie, and
// only past a strictly smaller child. These rules pick among equal paths.
// Both move a hole instead of swapping, which lands every entry where the
// swaps would; the pop picks its children without a branch.
// - Every score is a finite float >= +0, so its bits, read as an unsigned
//   integer, order as the float does: the heap compares those.
// - The store keeps its size across searches and one slot past the last
//   entry: a pop parks an infinite score there, so a lone left child needs
//   no test (it wins as it would alone).
// - The heap starts one slot into the store, so two children share 16
//   aligned bytes.
struct FOpenHeap
{
    TArray<FKXNavGrid::FOpen>& Store;
    FKXNavGrid::FOpen* H;
    int32 Count = 0;

    explicit FOpenHeap(TArray<FKXNavGrid::FOpen>& InStore) : Store(InStore)
    {
        if (Store.Num() < OPEN_RESERVE)
            Store.SetNum(OPEN_RESERVE);
        H = Store.GetData() + 1;
    }

    static uint32 KeyOf(const FKXNavGrid::FOpen& Entry) { return std::bit_cast<uint32>(Entry.Score); }

    bool IsEmpty() const { return Count == 0; }

    void Push(const FKXNavGrid::FOpen& Entry)
    {
        if (Count + 2 >= Store.Num())
        {
            Store.SetNum(2 * Store.Num());
            H = Store.GetData() + 1;
        }
        const uint32 Key = KeyOf(Entry);
        int32 I = Count++;
        while (I > 0)
        {
            const int32 Up = (I - 1) / 2;
            if (!(Key < KeyOf(H[Up])))
                break;
            H[I] = H[Up];
            I = Up;
        }
        H[I] = Entry;
    }

    FKXNavGrid::FOpen Pop()
    {
        const FKXNavGrid::FOpen Top = H[0];
        const FKXNavGrid::FOpen Moving = H[--Count];
        H[Count].Score = std::numeric_limits<float>::infinity();
        if (Count == 0)
            return Top;
        // Scores only grow down the path of picked children, so the entries
        // strictly below Moving's score are a prefix of it: walk the path to
        // its end, then climb back to where Moving belongs. That is where
        // sinking it level by level would leave it, with fewer branches.
        int32 I = 0;
        for (;;)
        {
            const int32 Left = 2 * I + 1;
            if (Left >= Count)
                break;
            const int32 Child = Left + int32(!(KeyOf(H[Left]) < KeyOf(H[Left + 1])));
            H[I] = H[Child];
            I = Child;
        }
        const uint32 Key = KeyOf(Moving);
        while (I > 0)
        {
            const int32 Up = (I - 1) / 2;
            if (KeyOf(H[Up]) < Key)
                break;
            H[I] = H[Up];
            I = Up;
        }
        H[I] = Moving;
        return Top;
    }
};

bool IsFinite2D(const FVector& P)
{
    return std::isfinite(P.X) && std::isfinite(P.Z);
}
} // namespace

void FKXNavGrid::Build(UWorld* World, bool bVehicles)
{
    Blocked.Init(0, CellCount);
    Cost.Init(0.0f, CellCount);
    Parent.Init(0, CellCount);
    Stamp.Init(0, CellCount);
    SearchStamp = 0;
    if (!World)
        return;
    const FCollisionShape Shape =
        bVehicles ? FCollisionShape::MakeBox(
                        FVector(VEHICLE_HALF_GROUND_CM, VEHICLE_HALF_GROUND_CM, VEHICLE_HALF_UP_CM))
                  : FCollisionShape::MakeCapsule(SOLDIER_RADIUS_CM, SOLDIER_HALF_HEIGHT_CM);
    const double HeightCm = bVehicles ? VEHICLE_TEST_HEIGHT_CM : SOLDIER_TEST_HEIGHT_CM;
    const FCollisionObjectQueryParams Static(ECC_WorldStatic);
    const FCollisionQueryParams Params(FName("KXNav"));
    for (int32 Cell = 0; Cell < CellCount; ++Cell)
    {
        const FVector2D Centre = CentreOf(Cell);
        const FVector EngineCm(-100.0 * Centre.Y, 100.0 * Centre.X, HeightCm);
        Blocked[Cell] =
            World->OverlapAnyTestByObjectType(EngineCm, FQuat::Identity, Static, Shape, Params) ? 1 : 0;
    }
}

void FKXNavGrid::Erode(double Radius)
{
    if (!HasCells() || !(Radius > 0.0))
        return;
    const int32 R = int32(std::min(std::ceil(2.0 * Radius), double(Rows)));
    const TArray<uint8> Before = Blocked;
    for (int32 Row = 0; Row < Rows; ++Row)
        for (int32 Col = 0; Col < Cols; ++Col)
        {
            if (Before[Row * Cols + Col] != 0)
                continue;
            bool bNear = false;
            for (int32 Dr = -R; Dr <= R && !bNear; ++Dr)
            {
                const int32 R2 = Row + Dr;
                if (R2 < 0 || R2 >= Rows)
                    continue;
                for (int32 Dc = -R; Dc <= R && !bNear; ++Dc)
                {
                    const int32 C2 = Col + Dc;
                    bNear = C2 >= 0 && C2 < Cols && Dr * Dr + Dc * Dc <= R * R && Before[R2 * Cols + C2] != 0;
                }
            }
            if (bNear)
                Blocked[Row * Cols + Col] = 1;
        }
}

void FKXNavGrid::FindPath(const FVector& From, const FVector& To, TArray<FVector2D>& OutPath) const
{
    OutPath.Reset();
    if (!HasCells())
    {
        OutPath.Add(FVector2D(To.X, To.Z));
        return;
    }
    if (Cost.Num() != CellCount || Parent.Num() != CellCount || Stamp.Num() != CellCount)
    {
        // Flags filled by hand, without Build: size the scratch once.
        Cost.Init(0.0f, CellCount);
        Parent.Init(0, CellCount);
        Stamp.Init(0, CellCount);
        SearchStamp = 0;
    }
    // NOTE: a NaN or infinite end plans from or to its edge cell's centre,
    // so that no point of the path is ever non-finite.
    const FVector2D Start2D = IsFinite2D(From) ? FVector2D(From.X, From.Z) : CentreOf(CellOf(From.X, From.Z));
    const FVector2D Goal2D = IsFinite2D(To) ? FVector2D(To.X, To.Z) : CentreOf(CellOf(To.X, To.Z));

    int32 Start = CellOf(Start2D.X, Start2D.Y);
    int32 Goal = CellOf(Goal2D.X, Goal2D.Y);
    if (!IsFree(Start))
        Start = NearestFree(Start);
    const bool bGoalMoved = Start >= 0 && !IsFree(Goal);
    if (bGoalMoved)
        Goal = NearestFree(Goal);
    if (Start < 0 || Goal < 0)
    {
        OutPath.Add(Goal2D);
        return;
    }
    if (Start == Goal)
    {
        OutPath.Add(bGoalMoved ? CentreOf(Goal) : Goal2D);
        return;
    }

    bool bReached = false;
    const int32 End = Search(Start, Goal, bReached);
    TArray<FVector2D> Raw;
    for (int32 Cell = End;;) // back to the start
    {
        Raw.Add(CentreOf(Cell));
        if (Cell == Start || Parent[Cell] < 0)
            break;
        Cell = Parent[Cell];
    }
    std::reverse(Raw.begin(), Raw.end());
    if (bReached && !bGoalMoved)
        Raw.Last() = Goal2D;
    Raw[0] = Start2D;
    Smooth(Raw, OutPath);
}

int32 FKXNavGrid::ColumnOf(double X)
{
    return ClampedIndex((X - MinX) / CellSize, Cols);
}

int32 FKXNavGrid::RowOf(double Z)
{
    return ClampedIndex((Z - MinZ) / CellSize, Rows);
}

FVector2D FKXNavGrid::CentreOf(int32 Cell)
{
    return FVector2D((Cell % Cols + 0.5) * CellSize + MinX, (Cell / Cols + 0.5) * CellSize + MinZ);
}

bool FKXNavGrid::IsFreeAt(double X, double Z) const
{
    return IsFree(CellOf(X, Z));
}

bool FKXNavGrid::IsSegmentFree(const FVector2D& A, const FVector2D& B) const
{
    if (!HasCells())
        return true;
    const FVector2D D = B - A;
    const double Length = std::sqrt(D.X * D.X + D.Y * D.Y);
    const double Intervals = std::ceil(SAMPLES_PER_M * Length);
    // NOTE: the comparisons are written so that NaN takes one interval.
    const int32 N = Intervals > MAX_SEGMENT_INTERVALS ? int32(MAX_SEGMENT_INTERVALS)
                    : Intervals > 1.0                 ? int32(Intervals)
                                                      : 1;
    for (int32 K = 0; K <= N; ++K)
    {
        const double T = double(K) / double(N);
        if (!IsFree(CellOf(A.X + D.X * T, A.Y + D.Y * T)))
            return false;
    }
    return true;
}

int32 FKXNavGrid::Search(int32 Start, int32 Goal, bool& bOutReached) const
{
    ++SearchStamp;
    const int32 Now = SearchStamp;
    const int32 GoalCol = Goal % Cols;
    const int32 GoalRow = Goal / Cols;
    const uint8* IsBlocked = Blocked.GetData();
    float* CostOf = Cost.GetData();
    int32* ParentOf = Parent.GetData();
    int32* StampOf = Stamp.GetData();
    FOpenHeap Open(OpenStore);
    CostOf[Start] = 0.0f;
    ParentOf[Start] = -1;
    StampOf[Start] = Now;
    int32 Best = Start;
    float BestH = Heuristic(Start % Cols, Start / Cols, GoalCol, GoalRow);
    Open.Push(FOpen{BestH, Start});
    int32 Expanded = 0;
    while (!Open.IsEmpty() && Expanded < MAX_EXPANSIONS)
    {
        const FOpen Top = Open.Pop();
        const int32 Cell = Top.Cell;
        if (Cell == Goal)
        {
            bOutReached = true;
            return Goal;
        }
        const int32 Col = Cell % Cols;
        const int32 Row = Cell / Cols;
        const float CellCost = CostOf[Cell];
        if (double(Top.Score) >
            double(CellCost) + double(Heuristic(Col, Row, GoalCol, GoalRow)) + STALE_SLACK)
            continue;
        ++Expanded;
        // Away from the edge every neighbour lies on the grid.
        const bool bInside = uint32(Col - 1) < uint32(Cols - 2) && uint32(Row - 1) < uint32(Rows - 2);
        // One neighbour, its step known when compiled; the eight in visiting order.
        auto Visit = [&]<int32 S>(std::integral_constant<int32, S>)
        {
            constexpr int32 Dc = STEP_DC[S];
            constexpr int32 Dr = STEP_DR[S];
            constexpr bool bDiagonal = S >= 4;
            const int32 NCol = Col + Dc;
            const int32 NRow = Row + Dr;
            if (!bInside && (uint32(NCol) >= uint32(Cols) || uint32(NRow) >= uint32(Rows)))
                return;
            const int32 Next = Cell + Dr * Cols + Dc;
            if (IsBlocked[Next] != 0)
                return;
            if (bDiagonal && (IsBlocked[Cell + Dc] != 0 || IsBlocked[Cell + Dr * Cols] != 0))
                return;
            const float NewCost = CellCost + (bDiagonal ? DIAGONAL_COST : 1.0f);
            if (StampOf[Next] == Now && !(CostOf[Next] > NewCost))
                return;
            StampOf[Next] = Now;
            CostOf[Next] = NewCost;
            ParentOf[Next] = Cell;
            const float H = Heuristic(NCol, NRow, GoalCol, GoalRow);
            if (H < BestH)
            {
                BestH = H;
                Best = Next;
            }
            Open.Push(FOpen{NewCost + H, Next});
        };
        [&]<int32... S>(std::integer_sequence<int32, S...>)
        {
            (Visit(std::integral_constant<int32, S>{}), ...);
        }
        (std::make_integer_sequence<int32, 8>{});
    }
    bOutReached = false;
    return Best;
}

void FKXNavGrid::Smooth(const TArray<FVector2D>& Raw, TArray<FVector2D>& OutPath) const
{
    const int32 Last = Raw.Num() - 1;
    for (int32 I = 0; I < Last;)
    {
        int32 J = Last;
        while (J >= I + 2 && !IsSegmentFree(Raw[I], Raw[J]))
            --J;
        if (J < I + 2)
            J = I + 1;
        OutPath.Add(Raw[J]);
        I = J;
    }
    if (OutPath.IsEmpty())
        OutPath.Add(Raw.Last());
}

int32 FKXNavGrid::NearestFree(int32 Cell) const
{
    const int32 Col = Cell % Cols;
    const int32 Row = Cell / Cols;
    for (int32 R = 1; R <= MOVE_RINGS; ++R)
    {
        int32 Found = -1;
        int32 FoundD2 = 0;
        for (int32 Dr = -R; Dr <= R; ++Dr)
        {
            const int32 R2 = Row + Dr;
            if (R2 < 0 || R2 >= Rows)
                continue;
            for (int32 Dc = -R; Dc <= R; ++Dc)
            {
                if (std::max(std::abs(Dr), std::abs(Dc)) != R)
                    continue;
                const int32 C2 = Col + Dc;
                if (C2 < 0 || C2 >= Cols || !IsFree(R2 * Cols + C2))
                    continue;
                const int32 D2 = Dr * Dr + Dc * Dc;
                if (Found < 0 || D2 < FoundD2)
                {
                    Found = R2 * Cols + C2;
                    FoundD2 = D2;
                }
            }
        }
        if (Found >= 0)
            return Found;
    }
    return -1;
}

void FKXNavAgent::Plan(const FVector& From, const FVector& NewGoal)
{
    Goal = NewGoal;
    PathIndex = 0;
    if (Grid)
    {
        Grid->FindPath(From, Goal, Path);
        return;
    }
    Path.Reset();
    Path.Add(FVector2D(NewGoal.X, NewGoal.Z));
}

void FKXNavGrid::BlockDisc(const FVector& Centre, double Radius)
{
    if (!HasCells() || !(Radius > 0.0))
        return;
    const int32 C0 = ColumnOf(Centre.X - Radius);
    const int32 C1 = ColumnOf(Centre.X + Radius);
    const int32 R0 = RowOf(Centre.Z - Radius);
    const int32 R1 = RowOf(Centre.Z + Radius);
    const double RadiusSq = Radius * Radius;
    for (int32 Row = R0; Row <= R1; ++Row)
        for (int32 Col = C0; Col <= C1; ++Col)
        {
            const FVector2D C = CentreOf(Row * Cols + Col);
            if ((C.X - Centre.X) * (C.X - Centre.X) + (C.Y - Centre.Z) * (C.Y - Centre.Z) < RadiusSq)
                Blocked[Row * Cols + Col] = 1;
        }
}
