// How persons come into a battle: the login hooks of a networked game and
// the bodies of single-player persons (AKXGameMode, the battle director).

#include "Assets/KXBasis.h"
#include "Battle/KXHelpers.h"
#include "Core/CommandLine.h"
#include "Core/PlatformTime.h"
#include "Framework/CameraComponent.h"
#include "Framework/GameplayStatics.h"
#include "KXGameInstance.h"
#include "KXGameMode.h"
#include "KXGameState.h"
#include "KXPlayer.h"
#include "KXPlayerController.h"
#include "KXScene.h"
#include "KXSoldier.h"
#include "World/World.h"

namespace
{
constexpr double CAPSULE_ABOVE_FEET = 0.9; // metres
constexpr double KXAT_HEIGHT = 1.0;        // metres: the capsule centre's height for "kxat="
constexpr int32 MIN_NICK = 3;
constexpr int32 NICK_STEM = 13; // characters kept before "-%d"

// A number of "kxat=": the whole text a finite decimal, else 0.
double ParseCoordinate(const FString& Text)
{
    double Value = 0.0;
    const FString Probe = FString("v=") + Text;
    return FParse::Value(*Probe, "v=", Value) ? Value : 0.0;
}

bool NickTaken(const UWorld* World, const AKXPlayerController* Self)
{
    for (TActorIterator<AKXPlayerController> It(World); It; ++It)
        if (*It != Self && It->Nick.Equals(Self->Nick, ESearchCase::IgnoreCase))
            return true;
    return false;
}
} // namespace

void AKXGameMode::PreLogin(const FString& Options, const FString& Address, const FUniqueNetIdRepl& UniqueId,
                           FString& ErrorMessage)
{
    AGameModeBase::PreLogin(Options, Address, UniqueId, ErrorMessage);
    if (!ErrorMessage.IsEmpty())
        return;
    const AKXGameState* State = GetWorld() ? GetWorld()->GetGameState<AKXGameState>() : nullptr;
    if (!State || !State->bActive)
        return;
    const int32 Side = UGameplayStatics::GetIntOption(Options, "Side", 0) < 1 ? 0 : 1;
    if (State->bOver)
    {
        ErrorMessage = "*That battle has just ended. The next one starts in a few seconds: try again.";
        return;
    }
    const UKXScene* Sc = KX::Sc(this);
    bool bAnyAlive = false;
    if (Sc)
        for (const AKXSoldier* Soldier : Sc->TeamSoldiers[Side])
            bAnyAlive = bAnyAlive || (IsValid(Soldier) && Soldier->bAlive);
    if (!bAnyAlive)
        ErrorMessage = FString::Printf("*The %s have no soldier left for you to take over. Try the other "
                                       "side, or wait for the next battle.",
                                       Side == 0 ? "Americans" : "Germans");
}

FString AKXGameMode::InitNewPlayer(APlayerController* NewPlayerController, const FUniqueNetIdRepl& UniqueId,
                                   const FString& Options, const FString& Portal)
{
    const FString Result = AGameModeBase::InitNewPlayer(NewPlayerController, UniqueId, Options, Portal);
    AKXPlayerController* Controller = Cast<AKXPlayerController>(NewPlayerController);
    if (!Controller || GetNetMode() == NM_Standalone)
        return Result;

    Controller->Side = UGameplayStatics::GetIntOption(Options, "Side", 0) > 0 ? 1 : 0;
    Controller->Gun = KX::SideGun(Controller->Side, 0);
    const FString AskedGun = UGameplayStatics::ParseOption(Options, "Gun");
    for (int32 Choice = 0; Choice < 4; ++Choice)
        if (KX::SideGun(Controller->Side, Choice).Equals(AskedGun, ESearchCase::IgnoreCase))
            Controller->Gun = AskedGun;

    FString Nick = UKXGameInstance::CleanNick(UGameplayStatics::ParseOption(Options, "Nick"));
    if (Nick.Len() < MIN_NICK)
        Nick = "Soldier";
    Controller->Nick = Nick;
    for (int32 K = 2; NickTaken(GetWorld(), Controller); ++K)
        Controller->Nick = Nick.Left(NICK_STEM) + FString::Printf("-%d", K);
    return Result;
}

void AKXGameMode::AddPlayer(APlayerController* Controller)
{
    UWorld* World = GetWorld();
    if (!Controller || !World)
        return;
    const FString Weapon = KX::SideGun(LocalSide, Gi ? Gi->Gun : 0);
    const FVector Start = Scene ? Scene->Def.Start : FVector(0.0, 0.0, 0.0);
    AKXPlayer* Body = NewPlayer(Controller, LocalSide, Weapon, Start);
    if (!Body)
        return;

    FString At;
    if (FParse::Value(FCommandLine::Get(), "kxat=", At))
    {
        const int32 Comma = At.Find(",");
        const FString XText = Comma == INDEX_NONE ? At : At.Left(Comma);
        const FString ZText = Comma == INDEX_NONE ? FString() : At.Mid(Comma + 1);
        Body->SetActorLocation(
            KX::UEPoint(FVector(ParseCoordinate(XText), KXAT_HEIGHT, ParseCoordinate(ZText))), false, nullptr,
            ETeleportType::TeleportPhysics);
    }

    Controller->Possess(Body);
    Controller->SetViewTarget(Body);

    const char* Cmd = FCommandLine::Get();
    if (FParse::Contains(Cmd, "-kxthird"))
    {
        FActorSpawnParameters Params;
        Params.SpawnCollisionHandlingOverride = ESpawnActorCollisionHandlingMethod::AlwaysSpawn;
        if (ACameraActor* Camera = World->SpawnActor<ACameraActor>(FTransform::Identity, Params))
        {
            const bool bFront = FParse::Contains(Cmd, "-kxthird=FRONT");
            Camera->AttachToActor(Body, FAttachmentTransformRules::KeepRelativeTransform);
            if (USceneComponent* Root = Camera->GetRootComponent())
            {
                Root->SetRelativeLocation(FVector(bFront ? 330.0 : -330.0, 110.0, 70.0));
                Root->SetRelativeRotation(FRotator(-10.0, bFront ? 198.0 : -8.0, 0.0));
            }
            Controller->SetViewTarget(Camera);
        }
    }
    AddTickPrerequisiteActor(Controller);
}

AKXPlayer* AKXGameMode::NewPlayer(APlayerController* Controller, int32 Side, const FString& Weapon,
                                  const FVector& Feet)
{
    UWorld* World = GetWorld();
    if (!World)
        return nullptr;
    FActorSpawnParameters Params;
    Params.Owner = Controller;
    Params.SpawnCollisionHandlingOverride = ESpawnActorCollisionHandlingMethod::AlwaysSpawn;
    AKXPlayer* Body = World->SpawnActor<AKXPlayer>(KX::UEPoint(Feet + FVector(0.0, CAPSULE_ABOVE_FEET, 0.0)),
                                                   FRotator(0.0, 0.0, 0.0), Params);
    if (!Body)
        return nullptr;
    Body->Setup(Side, Weapon);
    if (GetNetMode() != NM_Standalone)
    {
        // The spread seed both ends draw from; it stays for the body's life.
        static uint32 Bodies = 0;
        const uint64 Mixed = (FPlatformTime::Cycles64() + ++Bodies) * 0x9E3779B97F4A7C15ull;
        Body->Ammo.Seed = int32(uint32(Mixed >> 32));
        Body->FillAmmo();
    }
    if (Scene)
        Scene->Players.Add(Body);
    return Body;
}
