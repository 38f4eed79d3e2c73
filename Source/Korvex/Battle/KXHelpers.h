#pragma once
// The free helpers of namespace KX that the whole game uses: the
// game's PCG32 generator and its process-wide instance, the scene and game
// state of any object, the ground point and alive flag of any game actor,
// the path of a data file, the game's one line trace, a bare host actor for
// generated components, damage routed by the kind of victim, and the
// persons' weapon table with the four guns of each side. Game thread only;
// positions are in game space (metres, Y up) unless a line says otherwise.
// - FRng is the standard PCG32 (XSH-RR output over a 64-bit LCG state);
//   copying it copies the stream. A generator made without a seed uses 1.
// - Uniform keeps only the top 24 bits of an output, so it is never 1.
// - Rng is seeded once, on its first call, from the UTC time in 100 ns ticks.
// - RawPath joins the content folder, "Raw" and a relative path with exactly
//   one separator between parts, and makes the result absolute.
// - SpawnHost always spawns (overlaps ignored): a plain actor with a movable
//   scene root named "Root", placed at the game point and turned by the yaw.
// - PosOf is the feet of a soldier or person (a crouched person's too), the
//   kept position of a tank or animal, else the actor's location.
// - Ray tests only the object types its mask names (KX::RAY_* bits) and
//   ignores bodies it starts inside; a miss is the FRayHit defaults.
// - Hurt answers whether the victim takes hits; a tank only sparks.
// - PlayerWeapon and SideGun never fail: an unknown key is the thompson row,
//   an unknown side the Americans, a choice is clamped to 0..3.

#include "Core/Color.h"
#include "Core/CoreMath.h"
#include "Core/CoreTypes.h"
#include "Core/String.h"

#include <cmath>

class AActor;
class AKXGameState;
class UKXScene;
class UObject;
class UWorld;

namespace KX
{
// The per-frame drivers count at most this much of a frame, seconds.
inline constexpr double MAX_FRAME_SECONDS = 0.1;
// The module's constant vectors, game space.
inline constexpr FVector UP = FVector(0.0, 1.0, 0.0);
inline constexpr FVector X_AXIS = FVector(1.0, 0.0, 0.0);
inline constexpr FVector NEG_X_AXIS = FVector(-1.0, 0.0, 0.0);
inline constexpr FVector Z_AXIS = FVector(0.0, 0.0, 1.0);
inline constexpr FVector NEG_Z_AXIS = FVector(0.0, 0.0, -1.0);
// The sides' colours and the dirt colour, sRGB.
inline constexpr FLinearColor GREEN = FLinearColor(0.30f, 0.36f, 0.15f, 1.0f);
inline constexpr FLinearColor TAN = FLinearColor(0.44f, 0.48f, 0.52f, 1.0f);
inline constexpr FLinearColor DIRT = FLinearColor(0.42f, 0.39f, 0.35f, 1.0f);
// Message colours: ordinary notes, losses and defeats, victories and banners.
inline constexpr FLinearColor NOTE_COLOUR = FLinearColor(1.0f, 1.0f, 0.8f, 1.0f);
inline constexpr FLinearColor BAD_RED = FLinearColor(1.0f, 0.45f, 0.4f, 1.0f);
inline constexpr FLinearColor BANNER_GREEN = FLinearColor(0.8f, 0.95f, 0.5f, 1.0f);
// The person's first-person weapon offsets from the eye, metres.
inline constexpr FVector VIEW_HIP = FVector(0.24, -0.22, -0.5);
inline constexpr FVector VIEW_AIMED = FVector(0.0, -0.105, -0.36);
// The person's throw keys: key time in seconds, then six pose values.
inline constexpr double THROW_KEYS[5][7] = {
    {0.0, -0.42, -0.62, -0.3, 0.2, 0.0, 0.0},    {0.22, -0.4, 0.02, -0.18, 1.05, 0.25, 0.0},
    {0.32, -0.26, 0.04, -0.62, -0.35, 0.1, 0.0}, {0.5, -0.12, -0.42, -0.72, -1.1, -0.1, 0.0},
    {0.62, -0.2, -0.75, -0.5, -1.2, 0.0, 0.0},
};

struct FRng
{
    static constexpr uint64 Multiplier = 6364136223846793005ull; // 0x5851f42d4c957f2d
    static constexpr uint64 Increment = 0x280af6fdeecf029full;

    uint64 State = 0;
    uint64 Inc = Increment;

    // Standard PCG32 seeding: State 0, one step, State += Seed, one step.
    explicit FRng(uint64 Seed = 1)
    {
        Next();
        State += Seed;
        Next();
    }

    // The output of the state before the step; advances the state.
    uint32 Next()
    {
        const uint64 Old = State;
        State = Old * Multiplier + Inc;
        const uint32 Shifted = uint32(((Old >> 18u) ^ Old) >> 27u);
        const uint32 Rot = uint32(Old >> 59u);
        return (Shifted >> Rot) | (Shifted << ((32u - Rot) & 31u));
    }
    // [0, 1): the top 24 bits of an output times 2^-24.
    double Uniform() { return double(Next() >> 8u) * (1.0 / 16777216.0); }
    // [Lo, Hi).
    double Range(double Lo, double Hi) { return Lo + (Hi - Lo) * Uniform(); }
    // 0..N-1 by plain modulo. N = 0 is refused: it still draws and answers 0.
    uint32 Below(uint32 N)
    {
        const uint32 Value = Next();
        return N == 0 ? 0u : Value % N;
    }
    // A standard normal value (Box-Muller, the second value of the pair dropped).
    double Gauss()
    {
        const double U1 = Uniform();
        const double U2 = Uniform();
        return std::sqrt(-2.0 * std::log(U1 > 1e-9 ? U1 : 1e-9)) *
               std::cos(2.0 * 3.14159265358979323846 * U2);
    }
};

// The process-wide generator. Not for other threads.
FRng& Rng();

// The ease-out bounce (constants 7.5625 and 2.75) of the falls of soldiers,
// persons and animals, for T in [0, 1]: 0 at 0, 1 at 1, three bounces between.
double Bounce(double T);

// An angle brought into [-pi, pi): X - 2 pi floor((X + pi) / 2 pi).
inline double WrapAngle(double X)
{
    constexpr double TwoPi = 2.0 * 3.14159265358979323846;
    return X - TwoPi * std::floor((X + 0.5 * TwoPi) / TwoPi);
}
// The absolute path of a data file under the content folder's "Raw".
FString RawPath(const FString& Rel);

// A host actor for generated components; null for a null world.
AActor* SpawnHost(UWorld* World, const FVector& Pos, double Yaw);

// The world's scene of any object of it; null without an object or world.
UKXScene* Sc(const UObject* Object);
// The world's game state when it is the game's; else null.
AKXGameState* GS(const UObject* Object);

// The distance of two game points on the ground plane (x and z only).
inline double GroundDist(const FVector& A, const FVector& B)
{
    return std::hypot(A.X - B.X, A.Z - B.Z);
}

// The ground point of a game actor, game metres; (0, 0, 0) for null.
FVector PosOf(const AActor* Actor);
// A soldier's, person's, tank's or animal's alive flag; false for anything else.
bool IsAlive(const AActor* Actor);

// Object kinds of a ray's mask: one bit per engine object type.
constexpr uint32 RAY_WORLD = 1;     // World Static: level collision and animals
constexpr uint32 RAY_US_AI = 2;     // Game Trace Channel 1: American AI soldiers
constexpr uint32 RAY_US_PERSON = 4; // Game Trace Channel 4: American persons
constexpr uint32 RAY_GERMAN = 8;    // Game Trace Channel 2: German soldiers and persons
constexpr uint32 RAY_VEHICLE = 16;  // Game Trace Channel 3: tanks and the truck

// The result of Ray; the defaults are what a miss gives.
struct FRayHit
{
    bool bHit = false;
    FVector Point = FVector(0.0, 0.0, 0.0);  // game metres
    FVector Normal = FVector(0.0, 1.0, 0.0); // game axes
    AActor* Actor = nullptr;                 // owner of the body hit, may be null
};

// One line trace by object type from From to To (game metres).
FRayHit Ray(UWorld* World, const FVector& From, const FVector& To, uint32 Mask,
            const AActor* IgnoreA = nullptr, const AActor* IgnoreB = nullptr);

// A key that may become part of a content file name: not empty, at most 64
// characters, only letters, digits, "_", "-" and "#". Keys that come from
// another machine are checked with it before a sound or model is looked up.
bool IsSafeKey(const FString& Key);

// Routes a hit at At to the victim's own damage; true when its kind takes hits.
bool Hurt(AActor* Victim, double Amount, const FVector& At, AActor* Instigator);

// One row of the persons' weapon table.
struct FPlayerWeaponRow
{
    FString Key;           // weapon key, also of its sounds and of the AI weapon table
    FString Display;       // name on the HUD
    FString Viewmodel;     // first-person model: the mesh "model_" + this name
    int32 Side = 0;        // 0 Americans, 1 Germans
    int32 Mag = 0;         // rounds in a full magazine
    int32 Reserve = 0;     // spare rounds at the start
    double Interval = 0.0; // seconds between two shots
    bool bAuto = false;    // keeps firing while the trigger is held
    double BodyDamage = 0.0;
    double HeadDamage = 0.0;
    double Spread = 0.0;    // from the hip, radians
    double AimSpread = 0.0; // aimed, radians
    double Recoil = 0.0;    // kick per shot
    double Reload = 0.0;    // seconds
    bool bLauncher = false; // fires a rocket instead of a bullet
};

// The row of a weapon key, ignoring case; the thompson row when none matches.
// The table lives for the whole process.
const FPlayerWeaponRow& PlayerWeapon(const FString& Key);

// The weapon key of a side's gun choice (side 1 the Germans, any other the
// Americans; the choice clamped to 0..3).
FString SideGun(int32 Side, int32 Choice);
} // namespace KX
