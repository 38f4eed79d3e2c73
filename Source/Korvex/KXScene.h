#pragma once
// UKXScene: everything built for one battle in one world, an engine world
// subsystem (one per world, reached through KX::Sc). It holds the level
// definition, the sound player, the effects, the path-finding grids, the
// body materials, the lists of persons, soldiers, tanks and animals, the
// truck, the order marker, the environment's actors and a keep list. Built
// once per world by Build, on the server or single machine at the battle
// start and on each client from the replicated level number. Game thread
// only; game space: metres, Y up, radians, seconds.
// - Before Build, Def holds the defaults of FKXLevelDef, the lists are empty
//   and bBuilt is false; code that needs a built scene tests bBuilt.
// - The lists hold plain pointers; the actors belong to the world.
// - Present does its work at most once per engine frame.
// - Say and Banner reach every player controller of the world: local ones
//   directly, remote ones through their reliable client calls.

#include "Assets/KXAudio.h"
#include "Assets/KXFx.h"
#include "Combatants/KXNavGrid.h"
#include "Core/Array.h"
#include "Core/Color.h"
#include "Core/CoreMath.h"
#include "Core/CoreTypes.h"
#include "Core/Object.h"
#include "Core/String.h"
#include "World/WorldSubsystem.h"

class AActor;
class AKXAnimal;
class AKXPlayer;
class AKXPlayerController;
class AKXSoldier;
class AKXTank;
class AKXTruck;
class ASkyLight;
class UMaterialInstanceDynamic;

// One tank spawn of a level.
struct FKXTankSpot
{
    int32 Team = 0;                    // side of the tank
    FVector Pos = FVector::ZeroVector; // spawn point, game metres
    double Yaw = 0.0;                  // heading, radians
};

// A named ground area for position call-outs: a point lies in it when its
// ground distance (x and z) to Pos is below Radius.
struct FKXLandmark
{
    FString Name;                      // voice key of the area ("lm_brick")
    FVector Pos = FVector::ZeroVector; // centre, game metres
    double Radius = 0.0;               // ground radius, metres
};

// Everything the battle needs to know about a level. Its defaults are the
// initial values of its members; the level builder fills it and the scene
// copies it after the build. Game metres, Y up; sun angles in degrees.
struct FKXLevelDef
{
    FVector Start = FVector(0.0, 0.1, 44.0); // the American start point
    TArray<FVector> Posts;                   // the defenders' posts
    TArray<int32> ExcludedPosts;             // German slots that start released
    TArray<FString> PostWeapons;             // weapon key of German slot j ("g43" beyond the list)
    int32 DefenderCount = 0;                 // leading German slots that hold a post
    TArray<FVector> FallBackPosts;           // the second line
    int32 FallBackAt = 3;                    // fall back at this many live holders or fewer
    bool bDefended = false;                  // the defenders are dug in
    double FiringLine = 30.0;                // metres from a held post
    FString FlankObjective;                  // objective at the start; empty: the default text
    FString TakeObjective;                   // objective after the fall-back; empty: unchanged
    double ParTime = 300.0;                  // seconds
    bool bRoad = false;                      // the truck's lane runs along a road
    FVector RoadPoint = FVector::ZeroVector; // a point on that road
    bool bTruckRoute = false;                // the pick-up truck takes the fixed route
    FVector TruckFrom = FVector::ZeroVector;
    FVector TruckStop = FVector::ZeroVector;
    FVector TruckTo = FVector::ZeroVector;
    TArray<FKXTankSpot> TankSpots;
    TArray<FKXLandmark> Landmarks;
    FString Intro; // may hold a line break
    FString Victory;
    FString Sky;                                                   // panorama file name under "textures/"
    double SunPitch = -58.0;                                       // degrees
    double SunYaw = 32.0;                                          // degrees
    double SunIntensity = 0.85;                                    // the sun's intensity is this times pi
    double SkyYaw = 0.0;                                           // the sky material's "Yaw", radians
    bool bFog = false;                                             // a height fog is spawned
    double FogDensity = 0.0;                                       // the fog's density is this times 10
    FLinearColor FogColor = FLinearColor(0.6f, 0.66f, 0.6f, 1.0f); // sRGB
    bool bSnow = false;                                            // falling snow after the build
};

UCLASS()
class UKXScene : public UWorldSubsystem
{
    GENERATED_BODY()

public:
    // Builds the level Level into this world: effects, sound player, body
    // materials, the level builder, the environment, the order marker. Only
    // the first call builds; later ones do nothing.
    void Build(int32 Level);
    // Per-frame presentation (note and hit-marker timers, effects, sound);
    // a second call in the same engine frame does nothing.
    void Present(double Dt);
    // A note to every player.
    void Say(const FString& Text, double Seconds, const FLinearColor& Color);
    // A banner to every player.
    void Banner(const FString& Title, const FString& Subtitle, const FLinearColor& Color);
    // The local person's body, or null (always null on a dedicated server).
    AKXPlayer* LocalPlayer() const;
    // The world's first player controller when it is a local game one, else null.
    AKXPlayerController* LocalController() const;
    // Some person of Side has his feet closer than Radius metres to Point.
    bool PlayerNear(int32 Side, const FVector& Point, double Radius) const;
    // The visual of a flying rocket or shell at Pos heading along Dir; the
    // caller moves and destroys it. Null without a world.
    AActor* SpawnRocket(const FVector& Pos, const FVector& Dir, int32 Side);
    // Plays a soldier's voice line in his own voice (nothing with the
    // Voices option off); a new line cuts the one he is speaking.
    void Voice(AKXSoldier* Soldier, const FString& Key);
    // The clip of Key in the soldier's voice: "voice/us%d_%s", or for a
    // German "voice/de%d_%s", "_far" added for an enemy person beyond 20 m.
    FString VoiceClip(const AKXSoldier* Soldier, const FString& Key) const;
    // Sky sphere, sun, sky light, optional height fog and post-processing,
    // from Def; called by Build.
    void BuildEnvironment();

    bool bBuilt = false;
    FKXLevelDef Def;
    FKXAudio Audio;
    FKXFx Fx;
    FKXNavGrid Grids[3]; // 0 soldiers, 1 vehicles, 2 vehicles with obstacles grown by 1.5 m
    // 0 American body, 1 German body, 2 American wounded, 3 German wounded.
    UMaterialInstanceDynamic* Mats[4] = {nullptr, nullptr, nullptr, nullptr};
    TArray<AKXPlayer*> Players;
    TArray<AKXSoldier*> Soldiers;
    TArray<AKXSoldier*> TeamSoldiers[2];
    TArray<AKXTank*> Tanks;
    TArray<AKXAnimal*> Animals;
    AKXTruck* Truck = nullptr;
    UPROPERTY()
    TArray<TObjectPtr<UObject>> Keep; // generated objects kept alive for the battle
    AActor* Marker = nullptr;         // the order-marker pole
    AActor* EnvHost = nullptr;        // host of the sky sphere
    ASkyLight* SkyLight = nullptr;
    double RecaptureWait = 0.5; // seconds to the next recapture of the sky light
    int32 Recaptures = 0;       // recaptures done so far
    uint64 PresentedFrame = 0;  // engine frame of the last Present
};
