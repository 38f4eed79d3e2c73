// Character movement over the network, over real ENet on 127.0.0.1 with a
// dedicated server world and a client world in this process, each with its
// own physics and the same floor: prediction with saved moves, the server's
// checks and corrections, and how other machines' characters are shown.

#include "MovementFixture.h"

#include "Framework/Engine.h"
#include "Framework/EngineLoop.h"
#include "Framework/GameModeBase.h"
#include "Framework/NetGame.h"
#include "Net/NetDriver.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

using namespace KXTest;

// A person's movement as a game builds it: a sprint wish carried as the
// first custom move flag by its own saved move. Every step it performs is
// logged with the wish it ran with, and with the wish a replay's
// PrepMoveFor wrote just before it.
UCLASS()
class UNetMoveTestMovement : public UCharacterMovementComponent
{
    GENERATED_BODY()

public:
    struct FStep
    {
        float DeltaTime;
        bool bSprint;
        FVector Acceleration;
        int32 Prepared; // the sprint wish PrepMoveFor wrote before this step, -1 none
    };

    float GetMaxSpeed() const override
    {
        if (bWantsSprint && IsMovingOnGround() && !IsCrouching())
            return SprintSpeed;
        return UCharacterMovementComponent::GetMaxSpeed();
    }
    FNetworkPredictionData_Client_Character* GetPredictionData_Client() const override;
    void UpdateFromCompressedFlags(uint8 Flags) override
    {
        UCharacterMovementComponent::UpdateFromCompressedFlags(Flags);
        bWantsSprint = (Flags & FCharacterMoveFlags::FLAG_Custom_0) != 0;
    }
    void PerformMovement(float DeltaTime) override
    {
        Log.push_back({DeltaTime, bWantsSprint, GetCurrentAcceleration(), Prepared});
        Prepared = -1;
        UCharacterMovementComponent::PerformMovement(DeltaTime);
    }

    bool bWantsSprint = false;
    float SprintSpeed = 950.0f;
    int32 Prepared = -1;
    std::vector<FStep> Log;
};
IMPLEMENT_CLASS(UNetMoveTestMovement, UCharacterMovementComponent)

namespace
{
// CanCombineWith stays the engine's: moves whose flags differ must stay apart on its own.
class FNetMoveTestSavedMove : public FSavedMove_Character
{
public:
    void Clear() override
    {
        FSavedMove_Character::Clear();
        bSprint = false;
    }
    void SetMoveFor(ACharacter* Character, float InDeltaTime, const FVector& NewAccel,
                    FNetworkPredictionData_Client_Character& ClientData) override
    {
        FSavedMove_Character::SetMoveFor(Character, InDeltaTime, NewAccel, ClientData);
        if (const auto* Move = Cast<UNetMoveTestMovement>(Character->GetCharacterMovement()))
            bSprint = Move->bWantsSprint;
    }
    void PrepMoveFor(ACharacter* Character) override
    {
        FSavedMove_Character::PrepMoveFor(Character);
        if (auto* Move = Cast<UNetMoveTestMovement>(Character->GetCharacterMovement()))
        {
            Move->bWantsSprint = bSprint;
            Move->Prepared = bSprint ? 1 : 0;
        }
    }
    uint8 GetCompressedFlags() const override
    {
        return FSavedMove_Character::GetCompressedFlags() |
               (bSprint ? FCharacterMoveFlags::FLAG_Custom_0 : 0);
    }

    bool bSprint = false;
};

class FNetMoveTestPrediction : public FNetworkPredictionData_Client_Character
{
public:
    using FNetworkPredictionData_Client_Character::FNetworkPredictionData_Client_Character;
    FSavedMovePtr AllocateNewMove() override { return std::make_shared<FNetMoveTestSavedMove>(); }
};
} // namespace

FNetworkPredictionData_Client_Character* UNetMoveTestMovement::GetPredictionData_Client() const
{
    if (!ClientPredictionData)
        ClientPredictionData = std::make_unique<FNetMoveTestPrediction>(*this);
    return ClientPredictionData.get();
}

// A replicated person, tuned as the game's.
UCLASS()
class ANetMoveTestBody : public AMoveTestWalker
{
    GENERATED_BODY()

public:
    ANetMoveTestBody() : AMoveTestWalker(UNetMoveTestMovement::StaticClass())
    {
        bReplicates = true;
        NetUpdateFrequency = 60.0f;
        ApplyTuning(*this, Person);
        GetCharacterMovement()->bRunPhysicsWithNoController = false;
    }
    UNetMoveTestMovement* Move() const { return static_cast<UNetMoveTestMovement*>(GetCharacterMovement()); }
};
IMPLEMENT_CLASS(ANetMoveTestBody, AMoveTestWalker)

namespace
{
constexpr float Frame = 1.0f / 60.0f;
constexpr int32 MaxSteps = 3000;
const FVector Start(0.0, 0.0, Person.HalfHeight + 2.0);

FVector FeetOf(const ACharacter* Body)
{
    const UCapsuleComponent* Capsule = Body->GetCapsuleComponent();
    return Capsule->GetComponentLocation() - FVector(0.0, 0.0, Capsule->GetScaledCapsuleHalfHeight());
}

class FNetMoveFixture : public testing::Test
{
protected:
    void SetUp() override
    {
        Engine = NewObject<UEngine>();
        GEngine = Engine;
        ServerWorld = MakeWorld(NM_DedicatedServer);
        KXEngine::StartPlay(*ServerWorld, AGameModeBase::StaticClass());
        Server = ServerGame.StartServer(*ServerWorld, 0);
        ASSERT_NE(Server, nullptr);
    }

    void TearDown() override
    {
        ClientWorld.reset();
        ClientGame.reset();
        if (ServerWorld)
            ServerWorld->EndWorld(EEndPlayReason::Quit);
        ServerWorld.reset();
        GEngine = nullptr;
    }

    static std::unique_ptr<UWorld> MakeWorld(ENetMode Mode)
    {
        FWorldInit Init;
        Init.MapName = "/Game/Maps/NetMove";
        Init.NetMode = Mode;
        std::unique_ptr<UWorld> World = UWorld::CreateWorld(Init);
        KXPhysics::Install(*World);
        AMoveTestBlock* Floor = World->SpawnActor<AMoveTestBlock>(FTransform(FVector(0.0, 0.0, -50.0)));
        Floor->Box->SetBoxExtent(FVector(20000.0, 20000.0, 50.0));
        Floor->Box->SetCollisionObjectType(ECC_WorldStatic);
        return World;
    }

    void StepAll()
    {
        ServerWorld->Tick(Frame);
        if (ClientWorld)
            ClientWorld->Tick(Frame);
        else if (ClientGame)
            ClientGame->Pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    bool StepUntil(const std::function<bool()>& Done, int32 Steps = MaxSteps)
    {
        for (int32 I = 0; I < Steps && !Done(); ++I)
            StepAll();
        return Done();
    }

    void Settle(int32 Frames)
    {
        for (int32 I = 0; I < Frames; ++I)
            StepAll();
    }

    // Joins, opens the client world and waits for the client's controller.
    bool Join(const UNetDriver::FSettings& Settings = {})
    {
        ClientGame = std::make_unique<FNetGame>(Settings);
        if (!ClientGame->TryJoin(FString::Printf("127.0.0.1:%u", unsigned(Server->GetLocalPort())),
                                 nullptr) ||
            !StepUntil([&] { return ClientGame->IsAccepted(); }))
            return false;
        ClientWorld = MakeWorld(NM_Client);
        KXEngine::StartPlay(*ClientWorld, nullptr);
        ClientGame->AdoptWorld(*ClientWorld);
        return StepUntil([&] { return ClientWorld->GetFirstPlayerController() != nullptr; });
    }

    ANetMoveTestBody* SpawnBody(const FVector& Location = Start)
    {
        return ServerWorld->SpawnActor<ANetMoveTestBody>(FTransform(Location));
    }

    ANetMoveTestBody* CopyOf(const AActor* Original) const
    {
        UNetDriver* Client = ClientWorld ? ClientWorld->FindService<UNetDriver>() : nullptr;
        return Client ? Cast<ANetMoveTestBody>(Client->FindByNetId(Server->GetNetId(Original))) : nullptr;
    }

    // A body the client's player possesses and predicts; null when it never arrived.
    ANetMoveTestBody* PossessedBody(ANetMoveTestBody*& OutServerBody)
    {
        OutServerBody = SpawnBody();
        Cast<APlayerController>(Server->GetConnections()[0]->GetController())->Possess(OutServerBody);
        ANetMoveTestBody* Copy = nullptr;
        StepUntil(
            [&]
            {
                Copy = CopyOf(OutServerBody);
                return Copy && Copy->IsLocallyControlled() && Copy->GetLocalRole() == ROLE_AutonomousProxy;
            });
        if (Copy)
            Settle(20); // standing on the floor on both ends
        return Copy;
    }

    // Counts the corrections that land on Body: the client notes one in its
    // receive slot, and the movement slot replays after it.
    void CountCorrections(ACharacter* Body)
    {
        ClientWorld->AddPhaseHandler(
            EWorldPhase::Input, this,
            [this, Body](UWorld&, float)
            {
                if (Body->GetCharacterMovement()->GetPredictionData_Client()->bUpdatePosition)
                    ++Corrections;
            });
    }

    UEngine* Engine = nullptr;
    FNetGame ServerGame;
    std::unique_ptr<UWorld> ServerWorld;
    UNetDriver* Server = nullptr;
    std::unique_ptr<FNetGame> ClientGame;
    std::unique_ptr<UWorld> ClientWorld;
    int32 Corrections = 0;
};

class NetMovePredictionTest : public FNetMoveFixture
{
};

TEST_F(NetMovePredictionTest, CorrectedClientReplaysItsMovesWithTheFlagsTheyWereMadeWith)
{
    UNetDriver::FSettings Late;
    Late.IncomingDelayFrames = 4; // the server's answers reach the client four frames late
    ASSERT_TRUE(Join(Late));
    ANetMoveTestBody* OnServer = nullptr;
    ANetMoveTestBody* Mine = PossessedBody(OnServer);
    ASSERT_NE(Mine, nullptr);
    EXPECT_TRUE(OnServer->GetCharacterMovement()->bWaitForMoves);
    CountCorrections(Mine);
    APlayerController* Controller = ClientWorld->GetFirstPlayerController();
    Controller->SetControlRotation(FRotator(0.0, 33.0, 0.0));

    for (int32 I = 0; I < 90; ++I)
    {
        Mine->AddMovementInput(FVector(1.0, 0.0, 0.0));
        Mine->Move()->bWantsSprint = I % 2 == 0; // every move's flags differ from the last one's
        if (I == 40) // the server's body is pushed aside, as the game's server may do
            OnServer->SetActorLocation(OnServer->GetActorLocation() + FVector(0.0, 40.0, 0.0));
        StepAll();
    }
    Settle(30);

    EXPECT_EQ(Corrections, 1); // the replay put the client exactly where the server goes
    int32 Replayed[2] = {0, 0};
    for (const UNetMoveTestMovement::FStep& Step : Mine->Move()->Log)
        if (Step.Prepared >= 0)
        {
            EXPECT_EQ(Step.bSprint, Step.Prepared == 1);
            ++Replayed[Step.Prepared];
        }
    EXPECT_GE(Replayed[0], 1); // moves of both kinds were replayed
    EXPECT_GE(Replayed[1], 1);
    EXPECT_NEAR(Mine->GetActorLocation().X, OnServer->GetActorLocation().X, 0.01);
    EXPECT_NEAR(Mine->GetActorLocation().Y, OnServer->GetActorLocation().Y, 0.01);
    EXPECT_NEAR(OnServer->GetActorLocation().Y, 40.0, 0.01);
    EXPECT_GT(OnServer->GetActorLocation().X, 500.0); // it really walked, sprinting half the time
    EXPECT_NEAR(OnServer->GetController()->GetControlRotation().Yaw, 33.0, 0.01);
}

TEST_F(NetMovePredictionTest, MovesWithDifferentFlagsAreNeverCombined)
{
    ASSERT_TRUE(Join());
    ANetMoveTestBody* OnServer = nullptr;
    ANetMoveTestBody* Mine = PossessedBody(OnServer);
    ASSERT_NE(Mine, nullptr);
    CountCorrections(Mine);
    // The flag changes nothing but itself: only the flags keep moves apart.
    Mine->Move()->SprintSpeed = OnServer->Move()->SprintSpeed = Person.MaxWalkSpeed;
    Mine->GetCharacterMovement()->NetSendMoveInterval = 4.0f * Frame; // hold moves back to combine them
    OnServer->Move()->Log.clear();

    constexpr int32 Frames = 60;
    double FlaggedSeconds = 0.0;
    for (int32 I = 0; I < Frames; ++I)
    {
        const bool bSprint = (I / 5) % 2 == 1;
        FlaggedSeconds += bSprint ? double(Frame) : 0.0;
        Mine->AddMovementInput(FVector(1.0, 0.0, 0.0));
        Mine->Move()->bWantsSprint = bSprint;
        StepAll();
    }
    Mine->Move()->bWantsSprint = false;
    double ServerFlagged = 0.0;
    double ServerSeconds = 0.0;
    auto Tally = [&]
    {
        ServerFlagged = ServerSeconds = 0.0;
        for (const UNetMoveTestMovement::FStep& Step : OnServer->Move()->Log)
        {
            ServerSeconds += Step.DeltaTime;
            ServerFlagged += Step.bSprint ? Step.DeltaTime : 0.0;
        }
    };
    // At least ten more frames, and more while the loopback is slow to deliver
    // the held moves (a busy machine).
    int32 SettleFrames = 0;
    do
    {
        StepAll();
        ++SettleFrames;
        Tally();
    } while (SettleFrames < 10 ||
             (ServerSeconds < (Frames + SettleFrames - 4) * double(Frame) && SettleFrames < 120));
    const size_t Performed = OnServer->Move()->Log.size();
    EXPECT_LT(Performed, size_t(Frames) * 2 / 3); // held moves were combined...
    EXPECT_GE(Performed, size_t(Frames / 5));     // ...but never across a change of flag
    EXPECT_NEAR(ServerFlagged, FlaggedSeconds, 1e-4);
    EXPECT_NEAR(ServerSeconds, (Frames + SettleFrames) * double(Frame), 4.0 * Frame); // the last may still be held
    EXPECT_EQ(Corrections, 0);
    EXPECT_NEAR(Mine->GetActorLocation().X, OnServer->GetActorLocation().X, 0.01);
}

TEST_F(NetMovePredictionTest, ServerRefusesMovesWithBadTimeStampsWithoutHarm)
{
    ASSERT_TRUE(Join());
    ANetMoveTestBody* OnServer = nullptr;
    ANetMoveTestBody* Mine = PossessedBody(OnServer);
    ASSERT_NE(Mine, nullptr);
    UCharacterMovementComponent* ServerMove = OnServer->GetCharacterMovement();
    const FVector Marker(1234.5, 0.0, 0.0); // no real move has it
    const auto Performed = [&](const FVector& Accel)
    {
        for (const UNetMoveTestMovement::FStep& Step : OnServer->Move()->Log)
            if (Step.Acceleration == Accel)
                return true;
        return false;
    };

    struct FCase
    {
        const char* Name;
        std::function<double(double Last)> TimeStamp;
    };
    const FCase Cases[] = {
        {"not a number", [](double) { return std::nan(""); }},
        {"infinite", [](double) { return INFINITY; }},
        {"minus infinite", [](double) { return -INFINITY; }},
        {"negative", [](double) { return -1.0; }},
        {"backwards", [](double Last) { return Last - 0.05; }},
        {"a repeat", [](double Last) { return Last; }},
        {"far future", [](double Last) { return Last + 1.0e6; }},
    };
    const FVector Standing = OnServer->GetActorLocation();
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        FCharacterNetMove Bad;
        Bad.TimeStamp = Case.TimeStamp(ServerMove->GetServerMoveTimeStamp());
        Bad.Acceleration = Marker;
        Bad.Location = Standing;
        Mine->ServerMove(Bad);
        Settle(3);
        EXPECT_FALSE(Performed(Marker));
        EXPECT_TRUE(std::isfinite(ServerMove->GetServerMoveTimeStamp()));
        EXPECT_EQ(OnServer->GetActorLocation(), Standing);
    }
    // The client's own moves still go through.
    const double Before = ServerMove->GetServerMoveTimeStamp();
    Settle(10);
    EXPECT_GT(ServerMove->GetServerMoveTimeStamp(), Before + 5.0 * Frame);

    // A long time step is performed, clamped; the client is set right afterwards.
    FCharacterNetMove Long;
    Long.TimeStamp = ServerMove->GetServerMoveTimeStamp() + 0.6;
    Long.Acceleration = FVector(2000.0, 0.0, 0.0);
    Long.Location = Standing;
    Mine->ServerMove(Long);
    ASSERT_TRUE(StepUntil([&] { return Performed(Long.Acceleration); }, 30));
    for (const UNetMoveTestMovement::FStep& Step : OnServer->Move()->Log)
    {
        if (Step.Acceleration == Long.Acceleration)
        {
            EXPECT_FLOAT_EQ(Step.DeltaTime, ServerMove->MaxMoveDeltaTime);
        }
    }
    Settle(120);
    EXPECT_NEAR(Mine->GetActorLocation().X, OnServer->GetActorLocation().X, 0.01);
    EXPECT_GT(OnServer->GetActorLocation().X, Standing.X + 1.0);
}

TEST_F(NetMovePredictionTest, ServerRefusesOrClampsMovesWithWildValues)
{
    ASSERT_TRUE(Join());
    ANetMoveTestBody* OnServer = nullptr;
    ANetMoveTestBody* Mine = PossessedBody(OnServer);
    ASSERT_NE(Mine, nullptr);
    UCharacterMovementComponent* ServerMove = OnServer->GetCharacterMovement();
    const FNetworkPredictionData_Client_Character* Data =
        Mine->GetCharacterMovement()->GetPredictionData_Client();
    const AController* Controller = OnServer->GetController();
    constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
    const auto IsSane = [&]
    {
        const FRotator Rotation = Controller->GetControlRotation();
        return OnServer->GetActorLocation().IsFinite() &&
               OnServer->GetVelocity().Size() <= 1.01 * double(Person.MaxWalkSpeed) &&
               !OnServer->bIsCrouched && !OnServer->Move()->bWantsSprint && std::isfinite(Rotation.Pitch) &&
               std::isfinite(Rotation.Yaw) && std::isfinite(Rotation.Roll);
    };

    // Sent by the client: the wire carries only finite values, the server clamps the rest.
    struct FWireCase
    {
        const char* Name;
        void (*Spoil)(FCharacterNetMove& Move);
    };
    const FWireCase WireCases[] = {
        {"huge acceleration",
         [](FCharacterNetMove& Move) { Move.Acceleration = FVector(1.0e12, -1.0e12, 1.0e12); }},
        {"huge location", [](FCharacterNetMove& Move) { Move.Location = FVector(1.0e12, 1.0e12, -1.0e12); }},
        {"unknown flag bits", [](FCharacterNetMove& Move) { Move.CompressedFlags = 0xEC; }},
        {"unknown mode", [](FCharacterNetMove& Move) { Move.MovementMode = 200; }},
    };
    for (const FWireCase& Case : WireCases)
    {
        SCOPED_TRACE(Case.Name);
        FCharacterNetMove Bad;
        Bad.TimeStamp = Data->CurrentTimeStamp + 0.5 * Frame; // ahead of the client's own next move
        Bad.Location = OnServer->GetActorLocation();
        Case.Spoil(Bad);
        Mine->ServerMove(Bad);
        Settle(3);
        EXPECT_TRUE(IsSane());
    }

    // Made on the server itself, where nothing quantised them.
    struct FLocalCase
    {
        const char* Name;
        void (*Spoil)(FCharacterNetMove& Move);
    };
    const FLocalCase LocalCases[] = {
        {"acceleration not a number", [](FCharacterNetMove& Move) { Move.Acceleration.X = NaN; }},
        {"infinite location", [](FCharacterNetMove& Move) { Move.Location.Z = INFINITY; }},
        {"rotation not a number", [](FCharacterNetMove& Move) { Move.ControlRotation.Yaw = NaN; }},
        {"infinite rotation", [](FCharacterNetMove& Move) { Move.ControlRotation.Pitch = -INFINITY; }},
    };
    for (const FLocalCase& Case : LocalCases)
    {
        SCOPED_TRACE(Case.Name);
        FCharacterNetMove Bad;
        Bad.TimeStamp = ServerMove->GetServerMoveTimeStamp() + 0.001;
        Bad.Location = OnServer->GetActorLocation();
        Case.Spoil(Bad);
        OnServer->ServerMove(Bad);
        EXPECT_NE(ServerMove->GetServerMoveTimeStamp(), Bad.TimeStamp); // refused
        EXPECT_TRUE(IsSane());
    }

    // Play goes on: the client walks and both ends agree.
    for (int32 I = 0; I < 60; ++I)
    {
        Mine->AddMovementInput(FVector(1.0, 0.0, 0.0));
        StepAll();
    }
    Settle(30);
    EXPECT_GT(OnServer->GetActorLocation().X, 100.0);
    // The wild moves that were performed put the server a little off; never more than a correction allows.
    EXPECT_LE((Mine->GetActorLocation() - OnServer->GetActorLocation()).SizeSquared(),
              double(ServerMove->MaxPositionErrorSquared));
}

TEST_F(NetMovePredictionTest, AFloodOfMovesIsCutToOneFramesBudgetAndPlayGoesOn)
{
    ASSERT_TRUE(Join());
    ANetMoveTestBody* OnServer = nullptr;
    ANetMoveTestBody* Mine = PossessedBody(OnServer);
    ASSERT_NE(Mine, nullptr);
    const int32 Budget = OnServer->GetCharacterMovement()->MaxMovesPerFrame;
    // Far more moves than a frame's budget, a tenth of a millisecond apart, all beyond the client's own.
    FCharacterNetMove Flood;
    Flood.TimeStamp = Mine->GetCharacterMovement()->GetPredictionData_Client()->CurrentTimeStamp;
    Flood.Location = OnServer->GetActorLocation();
    for (int32 I = 0; I < 8 * Budget; ++I)
    {
        Flood.TimeStamp += 1.0e-4;
        Mine->ServerMove(Flood);
    }
    size_t Seen = OnServer->Move()->Log.size();
    int32 MostInOneFrame = 0;
    for (int32 I = 0; I < 90; ++I)
    {
        Mine->AddMovementInput(FVector(1.0, 0.0, 0.0));
        StepAll();
        MostInOneFrame = std::max(MostInOneFrame, int32(OnServer->Move()->Log.size() - Seen));
        Seen = OnServer->Move()->Log.size();
    }
    Settle(30);
    EXPECT_EQ(MostInOneFrame, Budget); // the flood arrived at once, and only the budget of it was performed
    EXPECT_EQ(Server->GetConnections().Num(), 1);
    EXPECT_GT(OnServer->GetActorLocation().X, 100.0);
    // The flood's moves that were performed put the server a little off; never more than a correction allows.
    EXPECT_LE((Mine->GetActorLocation() - OnServer->GetActorLocation()).SizeSquared(),
              double(OnServer->GetCharacterMovement()->MaxPositionErrorSquared));
}

TEST_F(NetMovePredictionTest, BodyLetGoOrDestroyedTakesNoMoreMovesFromItsFormerPlayer)
{
    ASSERT_TRUE(Join());
    ANetMoveTestBody* OnServer = nullptr;
    ANetMoveTestBody* Mine = PossessedBody(OnServer);
    ASSERT_NE(Mine, nullptr);
    APlayerController* Controller = Cast<APlayerController>(OnServer->GetController());
    const FVector Marker(1234.5, 0.0, 0.0); // no real move has it
    const auto SendMarkedMove = [&](ANetMoveTestBody* Copy)
    {
        FCharacterNetMove Move;
        Move.TimeStamp = Copy->GetCharacterMovement()->GetPredictionData_Client()->CurrentTimeStamp + 0.01;
        Move.Acceleration = Marker;
        Copy->ServerMove(Move);
    };
    const auto Performed = [&](const ANetMoveTestBody* Body)
    {
        for (const UNetMoveTestMovement::FStep& Step : Body->Move()->Log)
            if (Step.Acceleration.X > 1000.0) // the marker, clamped or not
                return true;
        return false;
    };

    Controller->UnPossess();
    EXPECT_EQ(OnServer->GetOwner(), nullptr);
    EXPECT_EQ(Server->FindOwningConnection(OnServer), nullptr);
    SendMarkedMove(Mine); // sent before the client hears of it
    Settle(10);
    EXPECT_FALSE(Performed(OnServer));

    ANetMoveTestBody* Second = nullptr;
    ANetMoveTestBody* SecondCopy = PossessedBody(Second);
    ASSERT_NE(SecondCopy, nullptr);
    Second->Destroy();
    SendMarkedMove(SecondCopy); // the client still has its copy
    Settle(10);
    EXPECT_FALSE(Performed(Second));
    EXPECT_EQ(Server->GetConnections().Num(), 1);
    EXPECT_TRUE(IsValid(Controller));
}

TEST_F(NetMovePredictionTest, ClientIgnoresAnAcknowledgementOfAMoveItNeverSent)
{
    ASSERT_TRUE(Join());
    ANetMoveTestBody* OnServer = nullptr;
    ANetMoveTestBody* Mine = PossessedBody(OnServer);
    ASSERT_NE(Mine, nullptr);
    const FNetworkPredictionData_Client_Character* Data =
        Mine->GetCharacterMovement()->GetPredictionData_Client();
    const double Beyond[] = {1.0, 1.0e6}; // s past the client's last sent move
    for (const double Ahead : Beyond)
    {
        SCOPED_TRACE(Ahead);
        OnServer->ClientAckGoodMove(Data->LastSentTimeStamp + Ahead);
        Settle(3);
        // Pushed aside on the server, the client must still be set right.
        OnServer->SetActorLocation(OnServer->GetActorLocation() + FVector(0.0, 40.0, 0.0));
        Settle(30);
        EXPECT_NEAR(Mine->GetActorLocation().Y, OnServer->GetActorLocation().Y, 0.01);
    }
}

TEST_F(NetMovePredictionTest, ClientRefusesCorrectionsItCannotTrust)
{
    ASSERT_TRUE(Join());
    ANetMoveTestBody* OnServer = nullptr;
    ANetMoveTestBody* Mine = PossessedBody(OnServer);
    ASSERT_NE(Mine, nullptr);
    UCharacterMovementComponent* Movement = Mine->GetCharacterMovement();
    FNetworkPredictionData_Client_Character* Data = Movement->GetPredictionData_Client();
    constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
    struct FCase
    {
        const char* Name;
        void (*Spoil)(FCharacterMoveCorrection& Correction,
                      const FNetworkPredictionData_Client_Character& Data);
    };
    using FData = FNetworkPredictionData_Client_Character;
    const FCase Cases[] = {
        {"location not a number", [](FCharacterMoveCorrection& C, const FData&) { C.Location.X = NaN; }},
        {"infinite velocity", [](FCharacterMoveCorrection& C, const FData&) { C.Velocity.Z = -INFINITY; }},
        {"far away", [](FCharacterMoveCorrection& C, const FData&) { C.Location.Y = 1.0e9; }},
        {"huge location", [](FCharacterMoveCorrection& C, const FData&) { C.Location = FVector(1.0e300); }},
        {"huge velocity",
         [](FCharacterMoveCorrection& C, const FData&) { C.Velocity = FVector(1.0e300, 0.0, 0.0); }},
        {"too fast",
         [](FCharacterMoveCorrection& C, const FData&) { C.Velocity = FVector(0.0, 2.0e6, 0.0); }},
        {"unknown mode", [](FCharacterMoveCorrection& C, const FData&) { C.MovementMode = MOVE_MAX; }},
        {"timestamp not a number", [](FCharacterMoveCorrection& C, const FData&) { C.TimeStamp = NaN; }},
        {"never sent",
         [](FCharacterMoveCorrection& C, const FData& D) { C.TimeStamp = D.LastSentTimeStamp + 0.5; }},
        {"already answered",
         [](FCharacterMoveCorrection& C, const FData& D) { C.TimeStamp = D.LastAckedTimeStamp; }},
    };
    const auto MakeCorrection = [&]
    {
        FCharacterMoveCorrection Correction;
        Correction.TimeStamp = Data->LastSentTimeStamp; // sent this frame, not answered yet
        Correction.Location = Mine->GetActorLocation() + FVector(0.0, 50.0, 0.0);
        Correction.MovementMode = MOVE_Walking;
        return Correction;
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        StepAll();
        ASSERT_LT(Data->LastAckedTimeStamp, Data->LastSentTimeStamp);
        FCharacterMoveCorrection Bad = MakeCorrection();
        Case.Spoil(Bad, *Data);
        const FVector Was = Mine->GetActorLocation();
        Movement->ClientAdjustPosition_Implementation(Bad);
        EXPECT_EQ(Mine->GetActorLocation(), Was);
        EXPECT_FALSE(Data->bUpdatePosition);
        EXPECT_TRUE(Movement->Velocity.IsFinite());
    }
    StepAll();
    Movement->ClientAdjustPosition_Implementation(MakeCorrection()); // a sound one lands
    EXPECT_TRUE(Data->bUpdatePosition);
    Settle(30); // and the server sets it right again
    EXPECT_NEAR(Mine->GetActorLocation().Y, OnServer->GetActorLocation().Y, 0.01);
}

TEST_F(NetMovePredictionTest, SavedMovesStayBoundedWhileTheServerNeverAnswers)
{
    ASSERT_TRUE(Join());
    ANetMoveTestBody* OnServer = nullptr;
    ANetMoveTestBody* Mine = PossessedBody(OnServer);
    ASSERT_NE(Mine, nullptr);
    OnServer->GetCharacterMovement()->bWaitForMoves = false; // the server takes no moves and answers none
    FNetworkPredictionData_Client_Character* Data = Mine->GetCharacterMovement()->GetPredictionData_Client();
    const int32 Limits[] = {96, 1, 0, -4};
    for (const int32 Limit : Limits)
    {
        SCOPED_TRACE(Limit);
        Data->MaxSavedMoveCount = Limit;
        for (int32 I = 0; I < 150; ++I)
        {
            Mine->AddMovementInput(FVector(0.0, I % 2 == 0 ? 1.0 : -1.0, 0.0));
            Mine->Move()->bWantsSprint = I % 2 == 0; // never combined: one move a frame
            StepAll();
        }
        EXPECT_EQ(Data->SavedMoves.Num(), std::max(1, Limit));
        EXPECT_LE(Data->FreeMoves.Num(), Data->MaxFreeMoveCount);
    }
}

class NetReplicatedMovementTest : public FNetMoveFixture
{
};

TEST_F(NetReplicatedMovementTest, SimulatedProxyReportsTheReplicatedVelocityAndIsSmoothed)
{
    ASSERT_TRUE(Join());
    ANetMoveTestBody* Walker = SpawnBody(); // an AI soldier's body: no controller, 20 updates a second
    Walker->GetCharacterMovement()->bRunPhysicsWithNoController = true;
    Walker->SetNetUpdateFrequency(20.0f);
    ANetMoveTestBody* Copy = nullptr;
    ASSERT_TRUE(StepUntil([&] { return (Copy = CopyOf(Walker)) != nullptr; }));
    EXPECT_EQ(Copy->GetLocalRole(), ROLE_SimulatedProxy);

    for (int32 I = 0; I < 60; ++I) // up to full speed
    {
        Walker->AddMovementInput(FVector(1.0, 0.0, 0.0));
        StepAll();
    }
    EXPECT_NEAR(Copy->GetVelocity().X, Walker->GetVelocity().X, 0.05);
    EXPECT_NEAR(Copy->GetVelocity().X, Person.MaxWalkSpeed, 0.05);
    // Three frames to an update, yet the copy moves every frame, evenly, close behind.
    const double PerFrame = Person.MaxWalkSpeed * Frame;
    for (int32 I = 0; I < 12; ++I)
    {
        const double Was = Copy->GetActorLocation().X;
        Walker->AddMovementInput(FVector(1.0, 0.0, 0.0));
        StepAll();
        const double Moved = Copy->GetActorLocation().X - Was;
        EXPECT_GT(Moved, 0.6 * PerFrame) << "frame " << I;
        EXPECT_LT(Moved, 1.4 * PerFrame) << "frame " << I;
        EXPECT_NEAR(Copy->GetActorLocation().X, Walker->GetActorLocation().X, 3.0 * PerFrame);
    }

    Settle(60); // standing still again
    EXPECT_NEAR(Copy->GetVelocity().X, 0.0, 0.05);
    const double StoodAt = Copy->GetActorLocation().X;
    Walker->SetActorLocation(Walker->GetActorLocation() + FVector(60.0, 0.0, 0.0)); // a step aside
    ASSERT_TRUE(StepUntil([&] { return Copy->GetActorLocation().X != StoodAt; }, 60));
    EXPECT_LT(Copy->GetActorLocation().X - StoodAt, 30.0); // eased, not jumped
    Settle(30);
    EXPECT_NEAR(Copy->GetActorLocation().X, Walker->GetActorLocation().X, 0.1);
}

TEST_F(NetReplicatedMovementTest, CrouchReachesSimulatedProxyAndRunsItsCallbacksFeetKept)
{
    ASSERT_TRUE(Join());
    ANetMoveTestBody* Body = SpawnBody();
    Body->GetCharacterMovement()->bRunPhysicsWithNoController = true;
    ANetMoveTestBody* Copy = nullptr;
    ASSERT_TRUE(StepUntil([&] { return (Copy = CopyOf(Body)) != nullptr; }));
    Settle(20);

    Body->Crouch();
    ASSERT_TRUE(StepUntil([&] { return Copy->bIsCrouched; }, 60));
    EXPECT_EQ(Copy->CrouchStarts, 1);
    EXPECT_FLOAT_EQ(Copy->StartAdjust, float(Person.HalfHeight) - 52.0f);
    EXPECT_DOUBLE_EQ(Copy->GetCapsuleComponent()->GetUnscaledCapsuleHalfHeight(), 52.0);
    EXPECT_NEAR(FeetOf(Copy).Z, FeetOf(Body).Z, 0.5); // at once, not after the smoothing
    Settle(30);
    EXPECT_NEAR(FeetOf(Copy).Z, FeetOf(Body).Z, 0.1);

    Body->UnCrouch();
    ASSERT_TRUE(StepUntil([&] { return !Copy->bIsCrouched; }, 60));
    EXPECT_EQ(Copy->CrouchEnds, 1);
    EXPECT_DOUBLE_EQ(Copy->GetCapsuleComponent()->GetUnscaledCapsuleHalfHeight(), Person.HalfHeight);
    EXPECT_NEAR(FeetOf(Copy).Z, FeetOf(Body).Z, 0.5);
    EXPECT_EQ(Body->CrouchStarts, 1); // the server's own body crouched once, by its movement
}
} // namespace
