// Level 3, the forest: winter under the garden shrubs. A frozen stream winds
// east-west across the middle; a plank bridge carries the tree-free lane at
// x 0 over it to the German log barricades; a birdhouse and a plank shed
// stand in the far south. Tall bare trees, fallen trunks, boulders, drifts
// and giant pine cones fill the walls; height fog and falling snow.

#include "Levels/KXLevelBuilder.h"

#include "Assets/KXMaterials.h"
#include "Assets/KXStaticMesh.h"
#include "Core/MathUtility.h"
#include "Render/Material.h"
#include "World/Actor.h"

#include <cmath>

namespace
{
using KX::Srgb;

constexpr double PI = FMath::PI;
constexpr uint64 FOREST_STATE = 0xc9e9217be12a6b8eull;
// Limits the search for interior trees. If free ground runs out, the forest has fewer than
// INTERIOR_TREES instead of looping forever.
constexpr int32 TREE_ATTEMPTS = 6000;
constexpr int32 INTERIOR_TREES = 125;
constexpr int32 BACKDROP_TREES = 520;
// Least distance between interior trunks, in metres; backdrop trees are not tested against it.
constexpr double TREE_SPACING = 4.6;
constexpr int32 CONE_SCALES = 120;
constexpr int32 LITTER = 3500;

const KX::FBasis I3;
const FVector NoTurn = FVector::ZeroVector;

// The stream's centre line and half width along x.
double StreamZ(double X)
{
    return 10.5 + 2.6 * std::sin(0.11 * X) + 1.2 * std::sin(0.27 * X + 1.0);
}
// Between 1.5 and 2.5 m, and 2 m at the crossing.
double StreamHalfWidth(double X)
{
    return 2.0 + 0.5 * std::sin(0.4 * X);
}

struct FDisc
{
    double X, Z, R;
};

struct FForest
{
    UMaterialInterface* DarkPlanks = nullptr;
    UMaterialInterface* LightPlanks = nullptr;
    TArray<FDisc> Clearings; // what the tree scatter keeps away from
};

// Cuts towards zero, so 8.5 gives 8 and -22 stays -22. Obstacles uses it to turn a position into a
// whole number for Rock and Heap.
double Integer(double V)
{
    return std::trunc(V);
}

// Must run before Obstacles, which reads Posts from the definition to keep trees off them.
void SetDefinition(FKXLevelDef& Def)
{
    Def.Start = FVector(0, 0.1, 42);
    Def.Posts = {FVector(-12, 0.1, -10.2), FVector(3.5, 0.1, -13.6), FVector(-2, 0.1, -20),
                 FVector(14, 0.1, -17.6),  FVector(-24, 0.1, -16.2), FVector(-29, 0.1, -8.2),
                 FVector(26, 0.1, -6.2)};
    Def.TankSpots = {FKXTankSpot{0, FVector(2, 0.1, 50), 0.0}, FKXTankSpot{1, FVector(10, 0.1, -40), PI}};
    Def.Landmarks = {FKXLandmark{"lm_cabin", FVector(-20.5, 0, -33.5), 13.0},
                     FKXLandmark{"lm_cabin", FVector(-4, 0, -30), 9.0}};
    // Nine points, x -40 to 40 in steps of 10, stand for the stream. They lie on its mean z of
    // 10.5, not on the winding line.
    for (int32 K = -4; K <= 4; ++K)
        Def.Landmarks.Add(FKXLandmark{"lm_stream", FVector(10.0 * K, 0, 10.5), 6.5});
    Def.Intro =
        "Winter, under the garden shrubs. The Germans are dug in behind log barricades past the frozen "
        "stream:\npin them from the trees and work round through the shrubs.";
    Def.bDefended = true;
    Def.DefenderCount = 7;
    Def.FallBackPosts = {FVector(-20.5, 0.1, -27.1), FVector(-6.5, 0.1, -27.9), FVector(19.5, 0.1, -29.9),
                         FVector(-11.5, 0.1, -36.9)};
    Def.FlankObjective = "Cross the stream and flank the Germans at the barricades";
    Def.TakeObjective = "Take the birdhouse";
    Def.ParTime = 330.0;
    Def.Victory = "The forest is yours, Sarge.";
    Def.Sky = "sky_snow.jpg";
    Def.bFog = true;
    Def.FogDensity = 0.011;
    Def.FogColor = FLinearColor(0.78f, 0.81f, 0.84f, 1.0f);
    Def.bSnow = true;
}

// Two broken lines of glossy ice running north-south, stopping short of
// the crossing.
void IceStrips(FKXLevelBuilder& B)
{
    UMaterialInterface* Ice = KX::MakeLit(B.Host, Srgb(0.72, 0.79, 0.86), 0.18f, 0.0f, 0.5f);
    const double Crossing = StreamZ(0.0);
    for (const double X0 : {-1.5, 1.5})
    {
        double Z = 90.0;
        // Walks south from z 90, laying a piece 5 to 12 m long and then leaving a gap of 0.5 to 3
        // m. The end test looks at where a piece begins, so the last one can reach past z -24.
        do
        {
            const double L = B.Rng.Range(5.0, 12.0);
            const double C = Z - L / 2.0;
            // The test uses the piece's centre. A skipped piece still moves Z on by its length and
            // gap but takes no width draw.
            if (std::abs(C - Crossing) > 5.0)
            {
                const double W = B.Rng.Range(0.5, 0.75);
                B.Q(Ice, FVector(X0 + 0.15 * std::sin(0.2 * Z), 0.012, C), FVector(W, 0.024, L), I3);
            }
            Z -= L + B.Rng.Range(0.5, 3.0);
        } while (Z > -24.0);
    }
}

void Stream(FKXLevelBuilder& B)
{
    UMaterialInterface* Ice = KX::MakeLit(B.Host, Srgb(0.5, 0.62, 0.68), 0.07f, 0.25f, 0.5f);
    // 80 quads, 2 m each, from x -80 to 80. A quad's far edge is computed from the same x as the
    // next one's near edge, so the winding sheet has no cracks.
    for (int32 K = 0; K < 80; ++K)
    {
        const double X0 = -80.0 + 2.0 * K;
        const double X1 = X0 + 2.0;
        B.Poly(Ice,
               {FVector(X0, 0.03, StreamZ(X0) - StreamHalfWidth(X0)),
                FVector(X1, 0.03, StreamZ(X1) - StreamHalfWidth(X1)),
                FVector(X1, 0.03, StreamZ(X1) + StreamHalfWidth(X1)),
                FVector(X0, 0.03, StreamZ(X0) + StreamHalfWidth(X0))},
               FVector(0, 1, 0));
    }
    for (int32 I = 0; I < 26; ++I)
    {
        const double X = -44.0 + 3.5 * I + B.Rng.Range(-0.8, 0.8);
        if (std::abs(X) < 8.0)
            continue; // the crossing stays open
        const double Sx = B.Rng.Range(3.0, 4.6);
        const double Sy = B.Rng.Range(0.7, 1.2);
        // 3.2 m from the centre line puts a heap's middle beyond the stream's greatest half width
        // of 2.5.
        B.Heap(X, I % 2 == 0 ? StreamZ(X) - 3.2 : StreamZ(X) + 3.2, FVector(Sx, Sy, 2), 100 + I);
    }
}

void Bridge(FKXLevelBuilder& B, const FForest& M)
{
    const double Crossing = StreamZ(0.0);
    // Nine planks 0.8 m apart and 0.7 wide leave gaps of about 0.1 m. Together they cover some 7.1
    // m, more than the 4 m of ice at x 0.
    for (int32 K = 0; K < 9; ++K)
    {
        const double Turn = B.Rng.Range(-0.02, 0.02);
        B.Q(M.LightPlanks, FVector(0, 0.1, Crossing - 3.2 + 0.8 * K), FVector(9.5, 0.14, 0.7),
            KX::FBasis::Axis(FVector(0, 1, 0), Turn));
    }
    B.Q(B.LevelMat8, FVector(-4.9, 0.2, Crossing), FVector(0.36, 0.36, 8), I3);
    B.Q(B.LevelMat8, FVector(4.9, 0.2, Crossing), FVector(0.36, 0.36, 8), I3);
}

// Stacked bark logs from A to B with a snow cap; equal ends build nothing.
void Barricade(FKXLevelBuilder& B, const FVector& A, const FVector& E, int32 N)
{
    const double Len = (E - A).Size();
    // Written so that a NaN length also returns. Nothing has been drawn yet, so an empty barricade
    // leaves the random sequence alone.
    if (!(Len > 0.0))
        return;
    // Same turn as the farm's fences: z is negated because a positive turn about up takes +x
    // towards -z. The line from (6.6, -12.4) to (6.8, -15.4) gives about 1.5 rad, nearly a quarter
    // turn.
    const double Yaw = std::atan2(-(E.Z - A.Z), E.X - A.X);
    const FVector M = (A + E) / 2.0;
    for (int32 K = 0; K < N; ++K)
    {
        const double Dx = B.Rng.Range(-0.2, 0.2);
        const double Dl = B.Rng.Range(-0.5, 0.3);
        const double Dy = B.Rng.Range(-0.02, 0.02);
        // The lowest log's centre is 0.23 up, its own radius. The next are 0.43 higher, slightly
        // less than the 0.46 thickness, so the stack shows no slits.
        B.Lying(M.X + Dx, M.Z, 0.23, Len + Dl, Yaw + Dy, B.LevelMat8, 0.23 + 0.43 * K);
    }
    // For three logs the cap is centred at 1.34, just over the top log's upper edge at 1.32, and
    // spans 92 percent of the line.
    B.Q(B.LevelMat7, FVector(M.X, M.Y + 0.43 * N + 0.05, M.Z), FVector(0.92 * Len, 0.12, 0.42),
        KX::FBasis::Axis(FVector(0, 1, 0), Yaw));
}

void GermanLines(FKXLevelBuilder& B, const FForest& M)
{
    struct FLine
    {
        double Ax, Az, Bx, Bz;
        int32 N;
    };
    // The first eight lines form the front and its flanks. The last three, at z -25.6 to -28.5,
    // shield three of the fall-back posts.
    const FLine LINES[] = {
        {-15.5, -8.6, -9, -8.4, 3},  {-6.5, -8, -0.3, -8, 3},       {1, -11.8, 6.2, -12, 3},
        {6.6, -12.4, 6.8, -15.4, 3}, {11.5, -15.8, 16.5, -15.6, 3}, {-26.5, -14.4, -21.5, -14.6, 3},
        {-31.5, -6.4, -27, -6.6, 2}, {23.8, -4.4, 28.2, -4.6, 2},   {-23, -25.6, -18, -25.7, 3},
        {-9, -26.5, -4, -26.4, 3},   {17, -28.5, 22, -28.4, 3}};
    for (int32 I = 0; I < 11; ++I)
    {
        // The sandbags come between the front and rear lines in build order; they cover the post
        // at (-2, -20).
        if (I == 8)
            B.Sandbags(FVector(-4.5, 0, -18.2), FVector(0.5, 0, -18.2), 3);
        Barricade(B, FVector(LINES[I].Ax, 0, LINES[I].Az), FVector(LINES[I].Bx, 0, LINES[I].Bz), LINES[I].N);
    }

    B.House(-26, -15, -38, -29, 5.6, M.DarkPlanks, B.LevelMat7, "", false, 3, true);
    const FVector AlongZ(PI / 2.0, 0, 0);
    // The birdhouse's entrance: an upright cylinder tipped a quarter turn to face along z. It is
    // 0.06 thick and centred at -28.97, so it lies against the front wall at z -29 without sinking
    // into it. The perch below uses the same turn.
    B.VisG(KX::CylMesh(1.1, 1.1, 0.06, 32), B.FillMat, FVector(-20.5, 3.4, -28.97), AlongZ, true);
    B.VisG(KX::CylMesh(0.16, 0.16, 2.2, 24), M.LightPlanks, FVector(-20.5, 1.7, -28.0), AlongZ, true);
    B.House(20, 26, -36, -31, 2.6, M.DarkPlanks, B.LevelMat7, "", true, 1.4, true);

    for (const double Z : {-35.5, -34.88, -34.26, -33.64})
        B.Lying(-11.5, Z, 0.3, 4.4, 0, B.LevelMat8, -1);
    // The upper logs lie in the hollows between the lower four, with their centres at 0.84. Their
    // tops reach 1.14, just inside the snow slab centred at 1.2.
    for (const double Z : {-35.2, -34.58, -33.96})
        B.Lying(-11.5, Z, 0.3, 4.2, 0.02, B.LevelMat8, 0.84);
    B.Q(B.LevelMat7, FVector(-11.5, 1.2, -34.6), FVector(4, 0.14, 1.9), I3);
    // Takes one draw for the turn. The caller gives the centre, whose y must be half of Edge for
    // the crate to stand on the ground.
    const auto Crate = [&](double Edge, const FVector& At)
    {
        const double Turn = B.Rng.Range(0.0, 0.6);
        B.Box(FVector(Edge, Edge, Edge), At, M.DarkPlanks, FVector(0, Turn, 0));
    };
    Crate(1.3, FVector(16.5, 0.65, -33.5));
    Crate(1.2, FVector(17.9, 0.6, -33.2));
    B.Barrel(-13.5, -27.5);
    B.Barrel(-13.8, -26.4);
    B.Barrel(4.5, -30);
    Crate(1.2, FVector(-3.5, 0.6, -31));
}

// Fallen trunks, boulders, drifts and pine cones, each clearing its ground.
void Obstacles(FKXLevelBuilder& B, FForest& M)
{
    // These two repeat the start and the first tank spot from SetDefinition as plain numbers. If
    // either moves there, its disc must be moved here, whereas the posts below follow by
    // themselves.
    M.Clearings.Add({0, 42, 9});
    M.Clearings.Add({2, 50, 7});
    for (const FVector& Post : B.Def.Posts)
        M.Clearings.Add({Post.X, Post.Z, 3.2});

    // Columns are x, z, length and yaw.
    const double TRUNKS[][4] = {{-17, 31, 7, 0.5},  {13, 26, 8, -0.3},    {-28, 19, 6, 1.2},
                                {22, 17, 7.5, 0.2}, {-10, 3, 7, -0.2},    {17, 4.5, 6.5, 0.6},
                                {34, -12, 6, 1.0},  {-37, -14, 6.5, 0.4}, {9, 36, 5.5, 1.3}};
    for (const auto& T : TRUNKS)
    {
        B.Lying(T[0], T[1], 0.42, T[2], T[3], B.LevelMat8, -1);
        B.Q(B.LevelMat7, FVector(T[0], 0.86, T[1]), FVector(0.85 * T[2], 0.12, 0.5),
            KX::FBasis::Axis(FVector(0, 1, 0), T[3]));
        // Half the length plus a metre covers the trunk at whatever yaw it lies: 7 m gives a
        // radius of 4.5.
        M.Clearings.Add({T[0], T[1], T[2] / 2.0 + 1.0});
    }

    // Columns are x, z, width and height; the depth is 0.8 of the width.
    const double BOULDERS[][4] = {{-22, 26, 4.2, 2.6}, {26, 33, 3.6, 2.2}, {-33, 2, 4.6, 3.0},
                                  {34, 22, 3.2, 2.0},  {19, -6, 3.8, 2.4}, {-18, -3, 3.0, 1.9}};
    for (const auto& R : BOULDERS)
    {
        const double Yaw = B.Rng.Range(0.0, 2.0 * PI);
        B.Rock(R[0], R[1], FVector(R[2], R[3], 0.8 * R[2]), int32(Integer(R[0])) + 200, Yaw,
               FLinearColor(0.3f, 0.3f, 0.31f, 1.0f));
        // The drift leans on the boulder's +z side, 0.42 of its width from the centre. For the
        // first one that is z 26 + 1.76.
        B.Heap(R[0] + 0.3, R[1] + 0.42 * R[2], FVector(0.9 * R[2], 0.8, 1.6), int32(Integer(R[1])) + 230);
        M.Clearings.Add({R[0], R[1], R[2] / 2.0 + 1.6});
    }

    const double DRIFTS[][2] = {{-9, 22},  {8.5, 15.5}, {-25, 9},  {15, -2},
                                {-8, -14}, {30, 8},     {-37, 30}, {38, -18}};
    for (const auto& D : DRIFTS)
    {
        const double Sx = B.Rng.Range(3.4, 5.0);
        const double Sy = B.Rng.Range(0.9, 1.4);
        const double Sz = B.Rng.Range(2.6, 3.6);
        B.Heap(D[0], D[1], FVector(Sx, Sy, Sz), int32(Integer(D[0])) + 260);
        M.Clearings.Add({D[0], D[1], 3.4});
    }

    // The birdhouse, the shed and six front barricades. The barricade from x -6.5 to -0.3 needs no
    // disc because Trees leaves the lane free, and the rear ones lie where Trees rejects ground
    // south of z -21.
    for (const FDisc& Fixed :
         {FDisc{-20.5, -33.5, 9}, FDisc{23, -33.5, 5.5}, FDisc{-12, -8.5, 4.5}, FDisc{3.5, -13, 5},
          FDisc{14, -16, 4}, FDisc{-24, -14.5, 4}, FDisc{-29, -6.5, 3.6}, FDisc{26, -4.5, 3.6}})
        M.Clearings.Add(Fixed);

    // Columns are x, z, heading and size.
    const double CONES[][4] = {{-13, 36, 0.4, 1.0},  {15, 33, 2.0, 1.15},    {-31, 12.5, 1.1, 1.0},
                               {10, 21, 0.2, 0.9},   {-5.5, -3.5, 2.6, 1.0}, {24, -12, 0.9, 1.1},
                               {-36, -22, 1.7, 1.0}, {36, 38, 0.6, 1.2},     {-24, 46, 2.3, 1.05}};
    const FVector Up(0, 1, 0);
    for (const auto& Cone : CONES)
    {
        const double A = Cone[2];
        const double S = Cone[3];
        // D is the cone's long axis and P its sideways one, both level. With Up they form the
        // square frame in which the cone is built.
        const FVector D(std::cos(A), 0, -std::sin(A));
        const FVector P(std::sin(A), 0, std::cos(A));
        const FVector C(Cone[0], 1.12 * S, Cone[1]);
        // An upright cylinder laid along D. Its radius is 1.15 * S and its centre 1.12 * S up, so
        // it dips slightly into the ground and the cone does not seem to float.
        B.BodyCyl(1.15 * S, 3.4 * S, C, FVector(0, A, PI / 2.0));
        KX::FBasis Core;
        Core.X = D * (1.7 * S);
        Core.Y = Up * (0.9 * S);
        Core.Z = P * (0.9 * S);
        // The core is the first of 121 instances per cone. Transforms and colours are added in
        // step so that an index means the same instance in both lists.
        B.ConeXforms.Add(Core.ToUE(C));
        B.ConeColors.Add(FLinearColor(0.5f, 0.45f, 0.4f, 1.0f));
        for (int32 I = 0; I < CONE_SCALES; ++I)
        {
            // Position along the cone, from just over 0 to just under 1. The 120.0 has to match
            // CONE_SCALES, or the scales would cover part of the cone or run past its end.
            const double T = (I + 0.5) / 120.0;
            const double H = 2.0 * T - 1.0;
            // Circular profile: 0 at the tips and 1 in the middle. The max keeps rounding from
            // passing a negative number to the root.
            const double Rho = std::sqrt(std::max(0.0, 1.0 - H * H));
            // A turn of about 137.5 degrees from one scale to the next, so they wind round the
            // cone without lining up in rows.
            const double Phi = 2.39996 * I;
            const FVector R = Up * std::cos(Phi) + P * std::sin(Phi);
            // Local follows the profile and shrinks towards the D end. Halfway along it is about
            // 1.18 * S, near the tips little more than 0.12 * S. It sets both the distance from
            // the axis and, through Q, the scale's size.
            const double Local = S * (0.12 + 1.25 * Rho * (1.0 - 0.3 * T));
            const FVector At = C + D * (3.7 * S * (T - 0.5)) + R * (0.85 * Local);
            const double Q = 0.34 * S + 0.24 * Local;
            // The plate's normal leans mostly along D and partly outward, so the scales overlap
            // like shingles. N and R are not parallel, so their cross product below has a usable
            // length.
            const FVector N = KX::SafeNormal(R * 0.5 + D * 0.87);
            const FVector Tan = KX::SafeNormal(N ^ R);
            KX::FBasis Plate;
            Plate.X = Tan * Q;
            Plate.Y = (Tan ^ N) * (0.9 * Q);
            Plate.Z = -N * (0.3 * Q);
            B.ConeXforms.Add(Plate.ToUE(At));
            const double Shade = B.Rng.Range(0.75, 1.15);
            B.ConeColors.Add(FLinearColor(float(Shade), float(0.95 * Shade), float(0.9 * Shade), 1.0f));
        }
        M.Clearings.Add({Cone[0], Cone[1], 3.6});
    }
}

// Compares distances on the ground only. A point exactly on the rim counts as outside.
bool InClearing(const TArray<FDisc>& Discs, double X, double Z)
{
    for (const FDisc& D : Discs)
        if (std::sqrt((X - D.X) * (X - D.X) + (Z - D.Z) * (Z - D.Z)) < D.R)
            return true;
    return false;
}

// The trees: interior ones with trunk bodies, then a backdrop ring, each a
// leaning trunk and three to five branches of one instanced mesh.
void Trees(FKXLevelBuilder& B, const FForest& M)
{
    TArray<FVector> Spots; // ground points; interior trees first
    for (int32 Attempt = 0; Attempt < TREE_ATTEMPTS && Spots.Num() < INTERIOR_TREES; ++Attempt)
    {
        const double X = B.Rng.Range(-43.0, 43.0);
        const double Z = B.Rng.Range(-46.0, 57.0);
        // Keeps clear a 13 m lane around x 0, the stream with its banks, the ground around the
        // birdhouse and shed, and the discs from Obstacles, which must therefore have run. A
        // rejected attempt costs two draws.
        if (std::abs(X) < 6.5 || std::abs(Z - StreamZ(X)) < 3.2 || (std::abs(X) < 30.0 && Z < -21.0) ||
            InClearing(M.Clearings, X, Z))
            continue;
        bool bCrowded = false;
        for (const FVector& Other : Spots)
            bCrowded |=
                std::sqrt((X - Other.X) * (X - Other.X) + (Z - Other.Z) * (Z - Other.Z)) < TREE_SPACING;
        if (!bCrowded)
            Spots.Add(FVector(X, 0, Z));
    }
    // Done before the backdrop spots join the same array, so that only interior trees get a body.
    // It is an upright cylinder 6 m high, whatever the trunk's height and lean.
    for (const FVector& Tree : Spots)
        B.BodyCyl(0.42, 6, FVector(Tree.X, 3, Tree.Z), NoTurn);
    // The count actually reached, which may be below 125, so the backdrop still adds its full
    // number.
    const int32 Interior = Spots.Num();
    while (Spots.Num() < Interior + BACKDROP_TREES)
    {
        const double X = B.Rng.Range(-95.0, 95.0);
        const double Z = B.Rng.Range(-100.0, 110.0);
        // Keeps the backdrop outside the play area and off the lane where it continues beyond the
        // north end.
        if ((std::abs(X) < 45.5 && -48.5 < Z && Z < 59.0) || (std::abs(X) < 4.0 && Z > 0.0))
            continue;
        Spots.Add(FVector(X, 0, Z));
    }

    TArray<FTransform> Wood;
    for (const FVector& Tree : Spots)
    {
        const double H = B.Rng.Range(16.0, 30.0);
        const double Wt = B.Rng.Range(0.3, 0.5);
        const double A = B.Rng.Range(-1.0, 1.0);
        const double Bz = B.Rng.Range(-1.0, 1.0);
        const double Lambda = B.Rng.Range(0.0, 0.09);
        // Two draws near zero give an axis too short to define a direction, so x is used instead.
        // The limit is on the squared length, which means 0.001.
        const FVector LeanAxis = A * A + Bz * Bz < 1e-6 ? FVector(1, 0, 0) : FVector(A, 0, Bz);
        const KX::FBasis Lean = KX::FBasis::Axis(LeanAxis, Lambda);
        const FVector Root(Tree.X, -0.1, Tree.Z);
        KX::FBasis Trunk = Lean;
        Trunk = Trunk.Scaled(Wt, H, Wt);
        // Half the height along the leaning axis, so the foot stays at Root, 0.1 m underground,
        // and no gap opens under a tilted trunk. At the greatest lean of 0.09 rad a 30 m tree's
        // top moves about 2.7 m sideways.
        Wood.Add(Trunk.ToUE(Root + Lean.Y * (H / 2.0)));
        const int32 Tiers = 3 + int32(B.Rng.Next() % 3u);
        for (int32 T = 0; T < Tiers; ++T)
        {
            const double F = B.Rng.Range(0.3, 0.95);
            const double Beta = B.Rng.Range(0.0, 2.0 * PI);
            const double Theta = B.Rng.Range(0.5, 1.0);
            const double L = B.Rng.Range(3.0, 8.0);
            const double Tau = B.Rng.Range(0.09, 0.16);
            KX::FBasis Branch = KX::FBasis::Euler(FVector(0, Beta, Theta));
            // The branch begins on the trunk's axis, 30 to 95 percent of the way up: H 20 and F
            // 0.5 give 10 m. Its centre is then half its own length out along its own axis.
            const FVector Start = Root + Lean.Y * (H * F);
            const FVector Centre = Start + Branch.Y * (L / 2.0);
            Branch = Branch.Scaled(Tau, L, Tau);
            Wood.Add(Branch.ToUE(Centre));
        }
    }
    // The shared cylinder is 1 high, with radius 0.5 at the top and 1 at the bottom, so the scales
    // above are directly the thick end's radius and the length.
    B.Multi(KX::CylMesh(0.5, 1, 1, 8), B.LevelMat8, Wood, {}, true);
    UStaticMesh* Cone = FKXLevelBuilder::GritMesh(5);
    UMaterialInterface* ConeMat = KX::MakePbr(B.Host, "pine_bark", 1.1f, Srgb(1, 0.82, 0.66), true);
    // Draws the instances that Obstacles collected, so a pine cone added after this call would not
    // be shown.
    B.Multi(Cone, ConeMat, B.ConeXforms, B.ConeColors, true);
}

void Litter(FKXLevelBuilder& B)
{
    TArray<FTransform> Xforms;
    TArray<FLinearColor> Colors;
    Xforms.Reserve(LITTER);
    Colors.Reserve(LITTER);
    for (int32 I = 0; I < LITTER; ++I)
    {
        // Seven draws per twig, taken in a fixed order before they are used.
        const double S = B.Rng.Range(0.02, 0.06);
        const double Alpha = B.Rng.Range(0.0, 2.0 * PI);
        const double Gamma = B.Rng.Range(0.0, 2.0 * PI);
        const double E = B.Rng.Range(1.0, 5.0);
        const double X = B.Rng.Range(-46.0, 46.0);
        const double Z = B.Rng.Range(-48.0, 58.0);
        const double C = B.Rng.Range(0.5, 1.2);
        KX::FBasis Twig = KX::FBasis::Euler(FVector(Alpha, Gamma, 0));
        // Flat and long: half as high as it is deep, and one to five times as long, at most 0.3 m.
        // Its centre is barely above the ground.
        Twig = Twig.Scaled(S * E, 0.5 * S, S);
        Xforms.Add(Twig.ToUE(FVector(X, 0.15 * S, Z)));
        Colors.Add(FLinearColor(float(C), float(0.92 * C), float(0.85 * C), 1.0f));
    }
    UStaticMesh* Grit = FKXLevelBuilder::GritMesh(7);
    UMaterialInterface* Mat = KX::MakePbr(B.Host, "pine_bark", 1.2f, FLinearColor::White, true);
    B.Multi(Grit, Mat, Xforms, Colors, false);
}
} // namespace

void FKXLevelBuilder::BuildForest()
{
    // Restarts the shared generator, so the forest comes out the same on each build as long as the
    // order of the calls below is kept.
    Rng.State = FOREST_STATE;
    Rng.Inc = KX::FRng::Increment;
    SetDefinition(Def);

    // NOTE: snow and bark live in slots past the seventeenth, which the
    // clearing below does not reach; the barricades, bridge, trunks and caps
    // read them from there.
    UMaterialInterface* Ground = KX::MakePbr(Host, "snow_02", 0.16f, FLinearColor::White, true);
    LevelMat7 = KX::MakePbr(Host, "snow_02", 0.5f, FLinearColor::White, true);   // snow
    LevelMat8 = KX::MakePbr(Host, "pine_bark", 0.9f, FLinearColor::White, true); // bark
    // Obstacles fills these and Trees reads them, so they start empty to keep an earlier build's
    // cones out.
    ConeXforms.Empty();
    ConeColors.Empty();
    FForest M;
    M.DarkPlanks = KX::MakePbr(Host, "brown_planks_05", 0.7f, Srgb(0.5, 0.38, 0.3), true);
    M.LightPlanks = KX::MakePbr(Host, "brown_planks_05", 0.4f, Srgb(1, 0.9, 0.72), true);
    ClearKitSlots();
    CartMat = M.DarkPlanks;
    BarrelMat = KX::MakeLit(Host, Srgb(0.2, 0.24, 0.2), 0.6f, 0.5f, 0.5f);
    FillMat = KX::MakeLit(Host, Srgb(0.02, 0.02, 0.02), 1.0f, 0.0f, 0.5f);
    // Shares the snow made above, so this has to follow the LevelMat7 assignment.
    RubbleMat = LevelMat7;
    BagMat = KX::MakeLit(Host, Srgb(0.6, 0.58, 0.5), 0.95f, 0.0f, 0.5f);

    // The floor's top is at y 0. The four walls further down have inner faces at x -43.5 and 43.5
    // and z 57 and -46.5.
    BodyBox(FVector(600, 1, 600), FVector(0, -0.5, 0), NoTurn);
    VisMesh(KX::MeshPlane(700, 700), NoTurn, Ground, false);
    BodyBox(FVector(2, 30, 140), FVector(44.5, 15, 0), NoTurn);
    BodyBox(FVector(2, 30, 140), FVector(-44.5, 15, 0), NoTurn);
    BodyBox(FVector(120, 30, 2), FVector(0, 15, 58), NoTurn);
    BodyBox(FVector(120, 30, 2), FVector(0, 15, -47.5), NoTurn);

    IceStrips(*this);
    Stream(*this);
    Bridge(*this, M);
    GermanLines(*this, M);
    // Before Trees, which needs both the clearings and the cone lists it produces.
    Obstacles(*this, M);
    Trees(*this, M);
    Flush();
    Litter(*this);

    Fallen(0, 5.5, 31, 0.7, "ready");
    Fallen(1, -7, 13.5, 4.4, "aim");
    Fallen(0, -19, 14.5, 2.1, "kneel");
    Fallen(1, 8, -4.5, 5.3, "ready");
}
