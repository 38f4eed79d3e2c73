// Lag compensation on the server: the short history of where every living
// body stood, and the hit scan of a person's shot against those bodies as
// they were when he fired (AKXGameMode, the battle director). Game metres,
// Y up; history times are platform-clock seconds.

#include "Assets/KXBasis.h"
#include "Battle/KXHelpers.h"
#include "Core/PlatformTime.h"
#include "KXGameMode.h"
#include "KXPlayer.h"
#include "KXScene.h"
#include "KXSoldier.h"
#include "World/PrimitiveComponent.h"

#include <cmath>

namespace
{
constexpr double KEEP_SECONDS = 0.35 + 0.2;  // history kept per body
constexpr double SOLDIER_CENTRE_ABOVE = 0.9; // metres from an AI soldier's capsule centre to his feet
constexpr double SOLDIER_HEIGHT = 1.8;       // metres
constexpr double STANDING_HEAD = 1.48;       // metres above the feet
constexpr double KNEEL_HEAD_DROP = 0.38;     // a kneeling soldier's head is this much lower
constexpr double CROUCHED_HEAD = 0.95;       // a crouched person's head height
constexpr double PERSON_RADIUS = 0.38;       // capsule radii, metres
constexpr double SOLDIER_RADIUS = 0.36;
constexpr double MIN_FLAT = 0.3;     // least horizontal length of a shot in the half chord
constexpr double MIN_GAP = 0.000001; // seconds: two records never divide by less
constexpr uint32 TRACE_MASK = KX::RAY_WORLD | KX::RAY_VEHICLE;

// The parameters S on P0→P1 and T on Q0→Q1 of the closest points of two
// segments; defined for parallel and zero-length segments.
void ClosestOnSegments(const FVector& P0, const FVector& P1, const FVector& Q0, const FVector& Q1, double& S,
                       double& T)
{
    constexpr double Tiny = 1e-12;
    const FVector D1 = P1 - P0;
    const FVector D2 = Q1 - Q0;
    const FVector R = P0 - Q0;
    const double A = FVector::DotProduct(D1, D1);
    const double E = FVector::DotProduct(D2, D2);
    const double F = FVector::DotProduct(D2, R);
    if (A <= Tiny && E <= Tiny)
    {
        S = T = 0.0;
        return;
    }
    if (A <= Tiny)
    {
        S = 0.0;
        T = FMath::Clamp(F / E, 0.0, 1.0);
        return;
    }
    const double C = FVector::DotProduct(D1, R);
    if (E <= Tiny)
    {
        T = 0.0;
        S = FMath::Clamp(-C / A, 0.0, 1.0);
        return;
    }
    const double B = FVector::DotProduct(D1, D2);
    const double Denom = A * E - B * B;
    // Parallel segments: any point will do, take the shot's start.
    S = Denom > Tiny * A * E ? FMath::Clamp((B * F - C * E) / Denom, 0.0, 1.0) : 0.0;
    T = (B * S + F) / E;
    if (T < 0.0)
    {
        T = 0.0;
        S = FMath::Clamp(-C / A, 0.0, 1.0);
    }
    else if (T > 1.0)
    {
        T = 1.0;
        S = FMath::Clamp((B - C) / A, 0.0, 1.0);
    }
}

void Record(TArray<AKXGameMode::FWas>& Poses, const AKXGameMode::FWas& Pose)
{
    int32 Old = 0;
    while (Old < Poses.Num() && Poses[Old].When < Pose.When - KEEP_SECONDS)
        ++Old;
    if (Old > 0)
        Poses.RemoveAt(0, Old);
    Poses.Add(Pose);
}
} // namespace

void AKXGameMode::Remember()
{
    const double Now = FPlatformTime::Seconds();
    TArray<TWeakObjectPtr<AActor>> Gone;
    for (const auto& Entry : History)
        if (!Entry.Key.Get())
            Gone.Add(Entry.Key);
    for (const TWeakObjectPtr<AActor>& Key : Gone)
        History.Remove(Key);
    if (!Scene)
        return;

    for (AKXSoldier* Soldier : Scene->Soldiers)
    {
        if (!IsValid(Soldier) || !Soldier->bAlive)
            continue;
        FWas Pose;
        Pose.When = Now;
        Pose.Pos = KX::GamePoint(Soldier->GetActorLocation()) - FVector(0.0, SOLDIER_CENTRE_ABOVE, 0.0);
        Pose.Height = SOLDIER_HEIGHT;
        Pose.HeadHeight = STANDING_HEAD - KNEEL_HEAD_DROP * Soldier->Figure.Kneel;
        Record(History.FindOrAdd(TWeakObjectPtr<AActor>(Soldier)), Pose);
    }
    for (AKXPlayer* Person : Scene->Players)
    {
        if (!IsValid(Person) || !Person->bAlive)
            continue;
        const UCapsuleComponent* Capsule = Person->GetCapsuleComponent();
        const double HalfCm = Capsule ? Capsule->GetScaledCapsuleHalfHeight() : 90.0;
        FWas Pose;
        Pose.When = Now;
        Pose.Pos = KX::GamePoint(Person->GetActorLocation()) - FVector(0.0, HalfCm / 100.0, 0.0);
        Pose.Height = HalfCm / 50.0;
        Pose.HeadHeight = Person->bCrouched ? CROUCHED_HEAD : STANDING_HEAD;
        Record(History.FindOrAdd(TWeakObjectPtr<AActor>(Person)), Pose);
    }
}

bool AKXGameMode::WasAt(const AActor* Actor, double When, FWas& Out) const
{
    const TArray<FWas>* Poses = History.Find(TWeakObjectPtr<AActor>(const_cast<AActor*>(Actor)));
    if (!Poses || Poses->IsEmpty())
        return false;
    int32 At = Poses->Num() - 1;
    while (At > 0 && (*Poses)[At].When > When)
        --At;
    Out = (*Poses)[At];
    if (At == Poses->Num() - 1 || Out.When >= When)
        return true;
    const FWas& Next = (*Poses)[At + 1];
    const double F = FMath::Clamp((When - Out.When) / std::max(Next.When - Out.When, MIN_GAP), 0.0, 1.0);
    Out.Pos = Out.Pos + (Next.Pos - Out.Pos) * F;
    Out.Height = Out.Height + (Next.Height - Out.Height) * F;
    return true;
}

void AKXGameMode::Trace(const AActor* Shooter, int32 Team, const FVector& From, const FVector& Dir,
                        double Range, double When, FStruck& Out) const
{
    const FVector End = From + Dir * Range;
    const KX::FRayHit Hit = KX::Ray(GetWorld(), From, End, TRACE_MASK, Shooter);
    Out = FStruck();
    Out.bHit = Hit.bHit;
    Out.Actor = Hit.Actor;
    Out.At = Hit.bHit ? Hit.Point : End;
    double Best = (Out.At - From).Size();

    TArray<AActor*> Targets;
    TargetsFor(Team, Targets);
    const double Flat = std::max(std::sqrt(Dir.X * Dir.X + Dir.Z * Dir.Z), MIN_FLAT);
    for (AActor* Target : Targets)
    {
        FWas Pose;
        if (!WasAt(Target, When, Pose))
            continue;
        const double R = Cast<AKXPlayer>(Target) ? PERSON_RADIUS : SOLDIER_RADIUS;
        const FVector Q0 = Pose.Pos + FVector(0.0, R, 0.0);
        const FVector Q1 = Pose.Pos + FVector(0.0, std::max(R + 0.01, Pose.Height - R), 0.0);
        double S = 0.0;
        double T = 0.0;
        const FVector ShotEndPoint = From + Dir * Best;
        ClosestOnSegments(From, ShotEndPoint, Q0, Q1, S, T);
        const FVector P = From + (ShotEndPoint - From) * S;
        const FVector Q = Q0 + (Q1 - Q0) * T;
        const double D = (P - Q).Size();
        if (!(D < R))
            continue;
        const double Entry =
            std::max(0.0, FVector::DotProduct(Dir, P - From) - std::sqrt(R * R - D * D) / Flat);
        if (Entry < Best)
        {
            Out.bHit = Out.bBody = true;
            Out.Actor = Target;
            Out.At = From + Dir * Entry;
            Out.bHead = Out.At.Y - Pose.Pos.Y > Pose.HeadHeight;
            Best = Entry;
        }
    }
}
