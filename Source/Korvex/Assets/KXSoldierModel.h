#pragma once
// FKXSoldierModel: the rigid visible body of a soldier (AI soldiers, persons'
// third-person bodies, the level's fallen figures): a "ready" mesh and a
// firing-pose mesh of which one is shown, plus a muzzle-flash sphere, moved by
// procedural walk bob, sway, lean, flinch and throw. Embedded by value in its
// owner, which builds it once and poses it every frame; it never ticks. Runs
// wherever its owner is drawn. Game space: metres, radians, seconds, Y up.
// - The components belong to the owner actor and outlive the figure; the
//   figure frees only its names.
// - Every operation skips components that do not exist.
// - At yaw 0 the figure faces game -Z, its right side is +X, its up +Y.

#include "Core/CoreMath.h"
#include "Core/String.h"

class AActor;
class UMaterialInterface;
class USceneComponent;
class UStaticMeshComponent;

struct FKXSoldierModel
{
    // Creates Root under Parent (the owner's root when null) at InOffset,
    // Body under Root, both meshes with BodyMaterial and the hidden flash with
    // FlashMaterial; ends showing the pose mesh when bInFiring, else the
    // ready mesh, and applies the pose.
    void Build(AActor* Owner, USceneComponent* Parent, const FVector& InOffset,
               UMaterialInterface* BodyMaterial, UMaterialInterface* FlashMaterial, const FString& InFigure,
               const FString& InPose, bool bInFiring);
    // New figure and pose names (letter case ignored: the same names do
    // nothing); swaps the meshes and refreshes muzzle, kneel and flash.
    void SetFigure(const FString& InFigure, const FString& InPose);
    // Shows the pose mesh (true) or the ready mesh (false); does nothing
    // when the state does not change.
    void SetFiring(bool bInFiring);
    // One frame of motion: Dt seconds, Speed the owner's horizontal ground
    // speed in m/s, bHoldFrame asks for the pose mesh while standing. Applies.
    void Animate(double Dt, double Speed, bool bHoldFrame);
    // Writes the pose into Root and Body; ExtraPitch (radians) is added to
    // Pitch for this call only.
    void Apply(double ExtraPitch);
    // The muzzle point in game space, metres; zero without a Body.
    FVector MuzzleG() const;

    USceneComponent* Root = nullptr;           // at Offset under the owner's parent: Yaw, Pitch, Roll, Lift
    USceneComponent* Body = nullptr;           // under Root: Twist, Lean, Sway, Bob; holds meshes and flash
    UStaticMeshComponent* ReadyMesh = nullptr; // weapon carried
    UStaticMeshComponent* PoseMesh = nullptr;  // firing pose
    UStaticMeshComponent* Flash = nullptr;     // muzzle flash, hidden but for a moment after a shot
    FString Figure;                            // "us_garand": side prefix and weapon key
    FString Pose = "aim";                      // "aim" or "kneel"
    bool bFiring = false;                      // the pose mesh is shown
    FVector Muzzle = FVector::ZeroVector;      // muzzle of the shown mesh, Body frame
    FVector Offset = FVector::ZeroVector;      // Root relative to its parent
    double Pitch = 0.0;                        // whole body; positive lifts the front
    double Yaw = 0.0;                          // whole body, game yaw
    double Roll = 0.0;                         // whole body; positive lifts the right side
    double Lift = 0.0;                         // added to Offset's Y
    double Phase = 0.0;                        // walk cycle
    double FlashTime = 0.0;                    // seconds the flash stays; 0 when hidden
    double Kneel = 0.0;                        // 1 while the "kneel" pose mesh is shown
    double Flinch = 0.0;                       // 0..1, set to 1 by the owner on a hit
    double Throw = 0.0;                        // 0..1, set to 1 by the owner as a grenade leaves
    bool bWounded = false;                     // wounded gait
    bool bHoldPose = false;                    // the pose mesh even while walking
    bool bStepped = false;                     // a footstep fell this frame
    double Lean = 0.0;                         // Body pitch, same sign as Pitch
    double Twist = 0.0;                        // Body yaw relative to Root
    double Sway = 0.0;                         // Body roll, same sign as Roll
    double Bob = 0.0;                          // Body height above Root
};
