// The character movement's network side: saved moves and the client's
// prediction data, the owning client's moves and replays, the server's
// checks and answers, and the smoothing of other machines' characters.
#include "Movement/CharacterMovementComponent.h"

#include "World/Actor.h"
#include "World/PrimitiveComponent.h"
#include "World/World.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double AccelerationSteps = 10.0;           // per cm/s²
constexpr double LocationSteps = 100.0;              // per cm
constexpr double RotationSteps = 65536.0;            // per turn
constexpr double AccelDotThresholdCombine = 0.996;   // directions closer than this travel as one
constexpr double AccelSizeToleranceCombine = 0.01;   // ...and sizes within 1 %
// Frame times add up in float and can fall a hair short of the interval. With an interval of 1/60
// s, 0.0166 s gathered already counts as due, instead of waiting one more frame.
constexpr float SendSlack = 1.0e-4f;                 // s forgiven when a move's send is due
constexpr double SmallOffsetSquared = 1.0e-6;        // cm²: a smoothing gap this small is closed
constexpr double MinNetUpdateInterval = 1.0 / 240.0; // s
constexpr double MaxExtrapolationTime = 0.25;        // s a copy runs ahead of its last pose at most
constexpr double ExtrapolationSlack = 1.5;           // ...or this many update intervals
// Both limits are applied in ClientAdjustPosition_Implementation. Finite but huge numbers pass an
// IsFinite test, so they need a bound of their own.
constexpr double MaxCorrectionCoordinate = 1.0e7;    // cm: a correction beyond 100 km on an axis is refused
constexpr double MaxCorrectionSpeed = 1.0e6;         // cm/s: ...and one faster than 10 km/s

// Rounds to the nearest step and clamps before the cast, since casting a double that does not fit
// an int32 is undefined. At 100 steps per cm, 12.347 becomes 1235 and is read back as 12.35. NaN
// and infinity become 0.
int32 ToSteps(double Value, double Scale)
{
    if (!std::isfinite(Value))
        return 0;
    const double Scaled = std::round(Value * Scale);
    constexpr double Limit = 2147483647.0;
    return static_cast<int32>(std::clamp(Scaled, -Limit, Limit));
}

void WriteSteps(FWireWriter& Writer, const FVector& Value, double Scale)
{
    Writer.WritePod<int32>(ToSteps(Value.X, Scale));
    Writer.WritePod<int32>(ToSteps(Value.Y, Scale));
    Writer.WritePod<int32>(ToSteps(Value.Z, Scale));
}

FVector ReadSteps(FWireReader& Reader, double Scale)
{
    FVector Out;
    Out.X = double(Reader.ReadPod<int32>()) / Scale;
    Out.Y = double(Reader.ReadPod<int32>()) / Scale;
    Out.Z = double(Reader.ReadPod<int32>()) / Scale;
    return Out;
}

// The angle is first brought into one turn, so -90 becomes 270 and goes out as 49152. Rounding can
// reach a full 65536, as with 359.999 degrees, and the mask turns that into 0, which is the same
// direction.
uint16 AngleToSteps(double Angle)
{
    const double Turn = std::isfinite(Angle) ? Angle - 360.0 * std::floor(Angle / 360.0) : 0.0;
    return static_cast<uint16>(static_cast<uint32>(std::lround(Turn * (RotationSteps / 360.0))) & 0xffffu);
}

// The result lies in [0, 360): a pitch sent as -90 comes back as 270. Code that compares angles
// from both ends has to normalise them first.
double StepsToAngle(uint16 Steps)
{
    return double(Steps) * (360.0 / RotationSteps);
}

bool IsFinite(const FRotator& Rotation)
{
    return std::isfinite(Rotation.Pitch) && std::isfinite(Rotation.Yaw) && std::isfinite(Rotation.Roll);
}

// A NaN fails these comparisons, so it counts as outside the limit.
bool IsWithin(const FVector& Value, double Limit)
{
    return std::abs(Value.X) <= Limit && std::abs(Value.Y) <= Limit && std::abs(Value.Z) <= Limit;
}

// Location and mode are the ones at the end of the move, because the server compares them with its
// own result. PostUpdate must therefore have run on the move before it is converted.
FCharacterNetMove ToNetMove(const FSavedMove_Character& Move)
{
    FCharacterNetMove Out;
    Out.TimeStamp = Move.TimeStamp;
    Out.Acceleration = Move.Acceleration;
    Out.Location = Move.SavedLocation;
    Out.ControlRotation = Move.ControlRotation;
    Out.CompressedFlags = Move.GetCompressedFlags();
    Out.MovementMode = uint8(Move.EndMovementMode);
    return Out;
}
} // namespace

// Wire records -----------------------------------------------------------------

void FCharacterNetMove::NetWrite(FWireWriter& Writer) const
{
    // NetRead takes the fields in this same order and with the same step sizes. Nothing on the
    // wire names them, so a change here needs the matching change there.
    Writer.WritePod<double>(TimeStamp);
    WriteSteps(Writer, Acceleration, AccelerationSteps);
    WriteSteps(Writer, Location, LocationSteps);
    Writer.WritePod<uint16>(AngleToSteps(ControlRotation.Pitch));
    Writer.WritePod<uint16>(AngleToSteps(ControlRotation.Yaw));
    Writer.WritePod<uint16>(AngleToSteps(ControlRotation.Roll));
    Writer.WritePod<uint8>(CompressedFlags);
    Writer.WritePod<uint8>(MovementMode);
}

void FCharacterNetMove::NetRead(FWireReader& Reader)
{
    TimeStamp = Reader.ReadPod<double>();
    Acceleration = ReadSteps(Reader, AccelerationSteps);
    Location = ReadSteps(Reader, LocationSteps);
    ControlRotation.Pitch = StepsToAngle(Reader.ReadPod<uint16>());
    ControlRotation.Yaw = StepsToAngle(Reader.ReadPod<uint16>());
    ControlRotation.Roll = StepsToAngle(Reader.ReadPod<uint16>());
    CompressedFlags = Reader.ReadPod<uint8>();
    MovementMode = Reader.ReadPod<uint8>();
}

void FCharacterMoveCorrection::NetWrite(FWireWriter& Writer) const
{
    // Unlike moves, corrections travel as full doubles: the client replays its later moves from
    // this state, and rounding here would be carried into the whole replay.
    Writer.WritePod<double>(TimeStamp);
    for (const FVector* Each : {&Location, &Velocity})
    {
        Writer.WritePod<double>(Each->X);
        Writer.WritePod<double>(Each->Y);
        Writer.WritePod<double>(Each->Z);
    }
    Writer.WritePod<uint8>(MovementMode);
}

void FCharacterMoveCorrection::NetRead(FWireReader& Reader)
{
    // Values are taken as they come. ClientAdjustPosition_Implementation checks that they are
    // finite, in range and name an existing mode before it uses them.
    TimeStamp = Reader.ReadPod<double>();
    for (FVector* Each : {&Location, &Velocity})
    {
        Each->X = Reader.ReadPod<double>();
        Each->Y = Reader.ReadPod<double>();
        Each->Z = Reader.ReadPod<double>();
    }
    MovementMode = Reader.ReadPod<uint8>();
}

// Gives the value that NetWrite followed by NetRead would give: 1234.56 becomes 12346 steps and
// then 1234.6. The client simulates with this result, so both ends integrate the same
// acceleration.
FVector KXMovementNet::QuantiseAcceleration(const FVector& Acceleration)
{
    return FVector(double(ToSteps(Acceleration.X, AccelerationSteps)) / AccelerationSteps,
                   double(ToSteps(Acceleration.Y, AccelerationSteps)) / AccelerationSteps,
                   double(ToSteps(Acceleration.Z, AccelerationSteps)) / AccelerationSteps);
}

// Saved moves ------------------------------------------------------------------

void FSavedMove_Character::Clear()
{
    // Moves are reused through FreeMoves, so each field has to go back to its default here. A
    // field added to the class but left out would carry its value into an unrelated later move.
    TimeStamp = 0.0;
    DeltaTime = 0.0f;
    Acceleration = FVector::ZeroVector;
    ControlRotation = FRotator::ZeroRotator;
    bPressedJump = false;
    bWantsToCrouch = false;
    MaxSpeed = 0.0f;
    StartLocation = FVector::ZeroVector;
    StartRotation = FRotator::ZeroRotator;
    StartVelocity = FVector::ZeroVector;
    StartMovementMode = MOVE_None;
    bStartCrouched = false;
    SavedLocation = FVector::ZeroVector;
    SavedVelocity = FVector::ZeroVector;
    EndMovementMode = MOVE_None;
    bEndCrouched = false;
    Movement = nullptr;
}

// Records the wishes and the state before the move is performed, so it has to run ahead of
// MoveAutonomous. Without a component or owner just the time step and acceleration are kept, and
// the rest stays as Clear left it.
void FSavedMove_Character::SetMoveFor(ACharacter* Character, float InDeltaTime, const FVector& NewAccel,
                                      FNetworkPredictionData_Client_Character& ClientData)
{
    (void)Character;
    (void)ClientData;
    DeltaTime = InDeltaTime;
    Acceleration = NewAccel;
    if (!Movement || !Movement->CharacterOwner || !Movement->UpdatedComponent)
        return;
    ICharacterMovementOwner& Owner = *Movement->CharacterOwner;
    bPressedJump = Owner.IsJumpPressed();
    bWantsToCrouch = Movement->bWantsToCrouch;
    MaxSpeed = Movement->GetMaxSpeed();
    ControlRotation = Owner.GetMoveControlRotation();
    StartLocation = Movement->UpdatedComponent->GetComponentLocation();
    StartRotation = Movement->UpdatedComponent->GetComponentRotation();
    StartVelocity = Movement->Velocity;
    StartMovementMode = Movement->MovementMode;
    bStartCrouched = Movement->IsCrouching();
}

// Asked of the held move, which has already been performed and so has both a start and an end
// state. NewMove has just its start state at this point, which is why its end fields are not
// looked at.
bool FSavedMove_Character::CanCombineWith(const FSavedMovePtr& NewMove, ACharacter* InCharacter,
                                          float MaxDelta) const
{
    (void)InCharacter;
    if (!NewMove)
        return false;
    const FSavedMove_Character& Next = *NewMove;
    // A move with the jump pressed is not merged on either side, so the press keeps its own time
    // step and place in the order.
    if (GetCompressedFlags() != Next.GetCompressedFlags() || bPressedJump || Next.bPressedJump)
        return false;
    // The server cuts a single step to MaxMoveDeltaTime. A merged move longer than that would be
    // simulated in full here but cut short there.
    if (DeltaTime + Next.DeltaTime > MaxDelta || MaxSpeed != Next.MaxSpeed)
        return false;
    // Merging rewinds location, rotation and velocity but not the movement mode. The held move
    // must therefore have ended in the mode it began in, or the merged move would start from the
    // right place in the wrong mode.
    if (StartMovementMode != EndMovementMode || EndMovementMode != Next.StartMovementMode)
        return false;
    // The same holds for crouching, which the rewind does not restore either.
    if (bStartCrouched != bEndCrouched || bEndCrouched != Next.bStartCrouched)
        return false;
    // Settled before the divisions below, which need lengths other than zero. Two moves without
    // acceleration go together; one with and one without do not.
    if (Acceleration.IsZero() || Next.Acceleration.IsZero())
        return Acceleration.IsZero() && Next.Acceleration.IsZero();
    const double Size = Acceleration.Size();
    const double NextSize = Next.Acceleration.Size();
    // The dot product of the two unit vectors is the cosine of the angle between them, so 0.996
    // allows about 5 degrees.
    if ((Acceleration / Size | Next.Acceleration / NextSize) < AccelDotThresholdCombine)
        return false;
    // Measured against the larger size: 2000 and 1985 differ by 15, within the allowed 20, while
    // 2000 and 1975 do not combine.
    return std::abs(Size - NextSize) <= AccelSizeToleranceCombine * std::max(Size, NextSize);
}

// Puts back the wishes that MoveAutonomous is not given as plain arguments in a replay.
// ClientUpdatePositionAfterServerUpdate also uses it to restore the player's present wishes
// afterwards.
void FSavedMove_Character::PrepMoveFor(ACharacter* Character)
{
    (void)Character;
    if (!Movement || !Movement->CharacterOwner)
        return;
    Movement->bWantsToCrouch = bWantsToCrouch;
    Movement->CharacterOwner->SetJumpPressed(bPressedJump);
}

uint8 FSavedMove_Character::GetCompressedFlags() const
{
    return FCharacterMoveFlags::Pack(bPressedJump, bWantsToCrouch);
}

// Runs after the move was performed and again after each replay of it. A move that is sent or
// resent after a correction thus reports the replayed location and not the one the server already
// rejected.
void FSavedMove_Character::PostUpdate(ACharacter* Character)
{
    (void)Character;
    if (!Movement || !Movement->UpdatedComponent)
        return;
    SavedLocation = Movement->UpdatedComponent->GetComponentLocation();
    SavedVelocity = Movement->Velocity;
    EndMovementMode = Movement->MovementMode;
    bEndCrouched = Movement->IsCrouching();
}

// Takes over where the old move started and nothing else. The acceleration stays that of the newer
// move, and the caller sets DeltaTime to cover both.
void FSavedMove_Character::CombineWith(const FSavedMove_Character& OldMove)
{
    StartLocation = OldMove.StartLocation;
    StartRotation = OldMove.StartRotation;
    StartVelocity = OldMove.StartVelocity;
    StartMovementMode = OldMove.StartMovementMode;
    bStartCrouched = OldMove.bStartCrouched;
}

// Client prediction data -------------------------------------------------------

FNetworkPredictionData_Client_Character::FNetworkPredictionData_Client_Character(
    const UCharacterMovementComponent& ClientMovement)
    : Movement(const_cast<UCharacterMovementComponent*>(&ClientMovement))
{
}

FSavedMovePtr FNetworkPredictionData_Client_Character::AllocateNewMove()
{
    return std::make_shared<FSavedMove_Character>();
}

// Reuses a freed move if there is one. The result is blank except for Movement; the caller fills
// in the rest through SetMoveFor and sets the timestamp itself.
FSavedMovePtr FNetworkPredictionData_Client_Character::CreateSavedMove()
{
    FSavedMovePtr Move;
    if (!FreeMoves.IsEmpty())
        Move = FreeMoves.Pop();
    else
        Move = AllocateNewMove();
    if (!Move)
        Move = std::make_shared<FSavedMove_Character>(); // a game that made none still predicts
    // Clear also drops Movement, so the pointer has to be set after it.
    Move->Clear();
    Move->Movement = Movement;
    return Move;
}

// The move is wiped at once, even if others still hold a pointer to it, so read what you need
// before calling. Beyond MaxFreeMoveCount it is not pooled and goes away with its last holder.
void FNetworkPredictionData_Client_Character::FreeMove(const FSavedMovePtr& Move)
{
    if (!Move)
        return;
    Move->Clear();
    if (FreeMoves.Num() < MaxFreeMoveCount)
        FreeMoves.Add(Move);
}

// SavedMoves runs from oldest to newest, so the answered moves form its front. With moves at 1.00,
// 1.05 and 1.10, an answer to 1.05 frees the first two and leaves 1.10 for a replay.
void FNetworkPredictionData_Client_Character::AckMove(double TimeStamp)
{
    int32 Acked = 0;
    while (Acked < SavedMoves.Num() && SavedMoves[Acked]->TimeStamp <= TimeStamp)
        FreeMove(SavedMoves[Acked++]);
    SavedMoves.RemoveAt(0, Acked);
    // Answers may come out of order; an older one must not pull the mark back, or a correction
    // already dealt with would be accepted again.
    LastAckedTimeStamp = std::max(LastAckedTimeStamp, TimeStamp);
}

void FNetworkPredictionData_Client_Character::Reset()
{
    for (const FSavedMovePtr& Each : SavedMoves)
        FreeMove(Each);
    SavedMoves.Reset();
    FreeMove(PendingMove);
    PendingMove.reset();
    // The client's clock starts again from zero. The server's ServerMoveTimeStamp has to start
    // again as well, or it would refuse new moves until they passed the old stamp.
    CurrentTimeStamp = 0.0;
    LastSentTimeStamp = 0.0;
    LastAckedTimeStamp = 0.0;
    TimeSinceLastSend = 0.0f;
    bUpdatePosition = false;
}

// The component's network side -------------------------------------------------

UCharacterMovementComponent::~UCharacterMovementComponent() = default;

// Made on first use, so components that are not predicted do not carry the data.
FNetworkPredictionData_Client_Character* UCharacterMovementComponent::GetPredictionData_Client() const
{
    if (!ClientPredictionData)
        ClientPredictionData = std::make_unique<FNetworkPredictionData_Client_Character>(*this);
    return ClientPredictionData.get();
}

void UCharacterMovementComponent::ResetPredictionData()
{
    if (ClientPredictionData) // made only where the character is predicted
        ClientPredictionData->Reset();
    const UWorld* World = GetWorld();
    ServerMoveTimeStamp = 0.0;
    // Client timestamps count from zero, so the server measures its own elapsed time from this
    // moment when it judges whether a client's clock runs ahead.
    ServerTimeAtStart = World ? World->GetRealTimeSeconds() : 0.0;
    // Far enough in the past that NetCorrectionInterval does not hold back the first correction.
    LastCorrectionTime = -1.0e9;
    bResponsePending = false;
    bCorrectionPending = false;
}

bool UCharacterMovementComponent::IsSimulatedProxy() const
{
    const AActor* Owner = GetOwner();
    return Owner && Owner->GetLocalRole() == ROLE_SimulatedProxy;
}

// One frame of the owning client: replay if a correction came in, build the move, perform it at
// once, then either hold it for merging or send it.
void UCharacterMovementComponent::ReplicateMoveToServer(float DeltaTime, const FVector& Input)
{
    FNetworkPredictionData_Client_Character* Data = GetPredictionData_Client();
    ACharacter* Character = CharacterOwner->GetCharacter();
    // The replay comes first, so that the new move records the corrected state as its start.
    if (Data->bUpdatePosition)
        ClientUpdatePositionAfterServerUpdate();

    // The move's acceleration is the one the server will read off the wire.
    SetAccelerationFromInput(Input, false);
    const FVector NewAccel = KXMovementNet::QuantiseAcceleration(Acceleration);
    // A long hitch advances the client's move clock by MaxMoveDeltaTime at most, the same limit
    // the server puts on a step.
    const double Step = std::min(double(DeltaTime), double(MaxMoveDeltaTime));
    const double TimeStamp = Data->CurrentTimeStamp + Step;
    FSavedMovePtr Pending = Data->PendingMove;
    const double Previous = Pending ? Pending->TimeStamp : Data->LastSentTimeStamp;
    FSavedMovePtr NewMove = Data->CreateSavedMove();
    // The step is the difference of two timestamps and not DeltaTime itself, because the server
    // derives its step in the same way from the stamps it receives.
    NewMove->SetMoveFor(Character, float(TimeStamp - Previous), NewAccel, *Data);
    NewMove->TimeStamp = TimeStamp;
    Data->CurrentTimeStamp = TimeStamp;

    if (Pending && Pending->CanCombineWith(NewMove, Character, MaxMoveDeltaTime))
    {
        // Back to where the held move started: the two are performed and sent as one.
        UpdatedComponent->SetWorldLocationAndRotation(Pending->StartLocation, Pending->StartRotation);
        Velocity = Pending->StartVelocity;
        NewMove->CombineWith(*Pending);
        // Covers everything since the last send. If 2.000 was sent last, the held move ended at
        // 2.016 and this one ends at 2.032, the merged move lasts 0.032 s.
        NewMove->DeltaTime = float(TimeStamp - Data->LastSentTimeStamp);
        Data->FreeMove(Pending);
        Data->PendingMove.reset();
        // Emptying the local pointer lets the merged move be held again below if the send is not
        // due yet.
        Pending.reset();
    }
    MoveAutonomous(NewMove->DeltaTime, NewMove->GetCompressedFlags(), NewMove->Acceleration);
    // The end location and mode recorded here are what SendMoves puts on the wire, so this must
    // come before it.
    NewMove->PostUpdate(Character);

    Data->TimeSinceLastSend += float(Step);
    // At most one move is held. If an earlier one is still waiting here it could not be merged,
    // and the two go out together whatever the interval says.
    if (!Pending && Data->TimeSinceLastSend + SendSlack < NetSendMoveInterval)
    {
        Data->PendingMove = NewMove; // may still be combined with the next move
        return;
    }
    SendMoves(*Data, NewMove);
}

// Sends the new move along with one older move where there is one, and keeps what was sent until
// the server answers it.
void UCharacterMovementComponent::SendMoves(FNetworkPredictionData_Client_Character& Data,
                                            const FSavedMovePtr& NewMove)
{
    const FCharacterNetMove New = ToNetMove(*NewMove);
    if (Data.PendingMove)
    {
        const FCharacterNetMove Old = ToNetMove(*Data.PendingMove);
        CharacterOwner->SendMoveToServer(&Old, New);
        // The held move is the older, so it is saved first; AckMove relies on that order.
        Data.SavedMoves.Add(Data.PendingMove);
        Data.PendingMove.reset();
    }
    else if (!Data.SavedMoves.IsEmpty())
    {
        // The last move again, in case its packet was lost.
        const FCharacterNetMove Old = ToNetMove(*Data.SavedMoves.Last());
        // If the server did get this move, TryVerifyClientTimeStamp refuses the repeat because its
        // timestamp is not newer.
        CharacterOwner->SendMoveToServer(&Old, New);
    }
    else
        CharacterOwner->SendMoveToServer(nullptr, New);
    Data.SavedMoves.Add(NewMove);
    const int32 MaxSaved = std::max(1, Data.MaxSavedMoveCount); // the move just sent is always kept
    // Without answers the list would grow without end. The oldest moves are given up first, and
    // they are then missing from any later replay.
    while (Data.SavedMoves.Num() > MaxSaved)
    {
        Data.FreeMove(Data.SavedMoves[0]);
        Data.SavedMoves.RemoveAt(0);
    }
    // Also the upper bound for answers: acks and corrections with a later timestamp are ignored.
    Data.LastSentTimeStamp = NewMove->TimeStamp;
    Data.TimeSinceLastSend = 0.0f;
}

// Performs the unanswered moves again, starting from the state ClientAdjustPosition_Implementation
// put in place, to bring the character back to the present.
void UCharacterMovementComponent::ClientUpdatePositionAfterServerUpdate()
{
    FNetworkPredictionData_Client_Character* Data = GetPredictionData_Client();
    Data->bUpdatePosition = false;
    ACharacter* Character = CharacterOwner->GetCharacter();
    // The wishes as they stand now, taken back once the replay is done.
    const FSavedMovePtr Current = Data->CreateSavedMove();
    Current->SetMoveFor(Character, 0.0f, Acceleration, *Data);

    TArray<FSavedMovePtr> Replay = Data->SavedMoves;
    // The held move has been performed here but not sent, so the correction cannot include it.
    if (Data->PendingMove)
        Replay.Add(Data->PendingMove);
    for (const FSavedMovePtr& Move : Replay)
    {
        Move->PrepMoveFor(Character);
        MoveAutonomous(Move->DeltaTime, Move->GetCompressedFlags(), Move->Acceleration);
        Move->PostUpdate(Character);
    }
    Current->PrepMoveFor(Character);
    Data->FreeMove(Current);
}

void UCharacterMovementComponent::ClientAckGoodMove_Implementation(double TimeStamp)
{
    const AActor* Owner = GetOwner();
    if (!Owner || Owner->GetLocalRole() != ROLE_AutonomousProxy || !std::isfinite(TimeStamp))
        return;
    FNetworkPredictionData_Client_Character* Data = GetPredictionData_Client();
    // NOTE: an answer to a move never sent would free every move to come
    // and make each later correction look already answered.
    if (TimeStamp > Data->LastSentTimeStamp)
        return;
    Data->AckMove(TimeStamp);
}

// Puts the character where the server had it after the named move and leaves the replay of later
// moves to the next ReplicateMoveToServer.
void UCharacterMovementComponent::ClientAdjustPosition_Implementation(
    const FCharacterMoveCorrection& Correction)
{
    const AActor* Owner = GetOwner();
    if (!HasValidData() || Owner->GetLocalRole() != ROLE_AutonomousProxy)
        return;
    // The mode arrives as a raw byte and has to name a real mode before the cast to EMovementMode
    // below.
    if (!std::isfinite(Correction.TimeStamp) || !Correction.Location.IsFinite() ||
        !Correction.Velocity.IsFinite() || Correction.MovementMode >= MOVE_MAX)
        return;
    if (!IsWithin(Correction.Location, MaxCorrectionCoordinate) ||
        Correction.Velocity.SizeSquared() > MaxCorrectionSpeed * MaxCorrectionSpeed)
        return;
    FNetworkPredictionData_Client_Character* Data = GetPredictionData_Client();
    // An answer to a move already answered, or to none this client sent.
    if (Correction.TimeStamp <= Data->LastAckedTimeStamp || Correction.TimeStamp > Data->LastSentTimeStamp)
        return;
    // Frees the moves the correction already contains; replaying them would apply them twice.
    Data->AckMove(Correction.TimeStamp);
    SetMovementMode(EMovementMode(Correction.MovementMode));
    UpdatedComponent->SetWorldLocation(Correction.Location);
    // Set after SetMovementMode, so the server's velocity stands whatever the mode change does to
    // it.
    Velocity = Correction.Velocity;
    if (IsMovingOnGround())
    {
        PrepareQueries();
        // The known floor and support belong to the place the character was taken from. They are
        // found again here, so that the replay's first step does not rest on the old ones.
        bHasSupport = false;
        FindFloor(GetLocation(), CurrentFloor);
        UpdateSupport();
    }
    // Only a flag, so several corrections arriving before the next move cost a single replay.
    Data->bUpdatePosition = true;
}

// Performs one client move on the server and notes the verdict. The answer goes out later through
// SendClientAdjustment, so several moves performed before it share one answer, for the last of
// them.
void UCharacterMovementComponent::ServerMove_Implementation(const FCharacterNetMove& Move)
{
    const AActor* Owner = GetOwner();
    if (!HasValidData() || !Owner->HasAuthority() || !bWaitForMoves ||
        !CharacterOwner->HasMovementController())
        return;
    // Over the wire only the timestamp can be other than finite; a move made on the server may be anything.
    if (!Move.Acceleration.IsFinite() || !Move.Location.IsFinite() || !IsFinite(Move.ControlRotation))
        return;
    float Step = 0.0f;
    // The timestamp is judged first, so a repeated move does not use up the budget of a new one.
    if (!TryVerifyClientTimeStamp(Move.TimeStamp, Step) || !TryTakeMoveBudget())
        return;
    // Advances just for moves that are performed. When one was refused or lost, the next move's
    // step reaches back over the gap, up to MaxMoveDeltaTime.
    ServerMoveTimeStamp = Move.TimeStamp;
    CharacterOwner->SetMoveControlRotation(Move.ControlRotation);
    MoveAutonomous(Step, Move.CompressedFlags, Move.Acceleration);
    const double ErrorSquared = (GetLocation() - Move.Location).SizeSquared();
    bResponsePending = true;
    // Judges the latest move alone and overwrites the verdict of an earlier one not yet answered.
    // A wrong mode calls for a correction even where the locations agree.
    bCorrectionPending = ErrorSquared > double(MaxPositionErrorSquared) || Move.MovementMode != MovementMode;
}

// Works out how long the move lasts from the server's own record; the client does not send a
// duration.
bool UCharacterMovementComponent::TryVerifyClientTimeStamp(double TimeStamp, float& OutDeltaTime) const
{
    if (!std::isfinite(TimeStamp))
        return false;
    const double Delta = TimeStamp - ServerMoveTimeStamp;
    if (!(Delta > 0.0))
        return false; // going backwards, or a move already performed
    const UWorld* World = GetWorld();
    const double Elapsed = World ? World->GetRealTimeSeconds() - ServerTimeAtStart : 0.0;
    // With 10 s elapsed and an allowance of 0.5 s, a stamp of 10.6 is refused.
    if (TimeStamp > Elapsed + double(MaxClientTimeAhead))
        return false; // a clock running ahead of the server's
    OutDeltaTime = float(std::min(Delta, double(MaxMoveDeltaTime)));
    // A tiny positive difference can become zero when narrowed to float, and such a move is
    // refused too.
    return OutDeltaTime > 0.0f;
}

bool UCharacterMovementComponent::TryTakeMoveBudget()
{
    const UWorld* World = GetWorld();
    const uint64 Frame = World ? World->GetFrameCounter() : 0;
    // The first move of a new frame starts the count again; there is no separate reset at the end
    // of a frame.
    if (Frame != MovesFrame)
    {
        MovesFrame = Frame;
        MovesThisFrame = 0;
    }
    if (MovesThisFrame >= MaxMovesPerFrame)
        return false; // a flood: the client hears where it really is once the flood is over
    ++MovesThisFrame;
    return true;
}

void UCharacterMovementComponent::SendClientAdjustment()
{
    if (!bResponsePending || !CharacterOwner)
        return;
    bResponsePending = false;
    // An ack needs no rate limit; it lets the client free the moves up to this stamp.
    if (!bCorrectionPending)
    {
        CharacterOwner->SendMoveAck(ServerMoveTimeStamp);
        return;
    }
    bCorrectionPending = false;
    const UWorld* World = GetWorld();
    const double Now = World ? World->GetRealTimeSeconds() : 0.0;
    // Moves the client sent before hearing the last correction are still off: let them pass.
    if (Now - LastCorrectionTime < double(NetCorrectionInterval))
        return;
    LastCorrectionTime = Now;
    FCharacterMoveCorrection Correction;
    Correction.TimeStamp = ServerMoveTimeStamp;
    Correction.Location = GetLocation();
    Correction.Velocity = Velocity;
    Correction.MovementMode = uint8(MovementMode);
    CharacterOwner->SendMoveCorrection(Correction);
}

// Replicated movement ------------------------------------------------------------

void UCharacterMovementComponent::ApplyReplicatedMovement(const FVector& Location, const FRotator& Rotation,
                                                          const FVector& NewVelocity)
{
    if (!UpdatedComponent || !Location.IsFinite() || !std::isfinite(Rotation.Pitch) ||
        !std::isfinite(Rotation.Yaw) || !std::isfinite(Rotation.Roll))
        return;
    // A bad velocity costs just the extrapolation; the pose itself is still used.
    Velocity = NewVelocity.IsFinite() ? NewVelocity : FVector::ZeroVector;
    if (!IsSimulatedProxy())
    {
        // Keeps SmoothClientPosition from pulling a character that is not a simulated copy towards
        // an old pose.
        bHasNetPose = false;
        UpdatedComponent->SetWorldLocationAndRotation(Location, Rotation);
        return;
    }
    // Read before anything moves: the gap to close starts at what is on screen now, which may
    // include extrapolation and the remains of an earlier gap.
    const FVector Shown = UpdatedComponent->GetComponentLocation();
    const FRotator ShownRotation = UpdatedComponent->GetComponentRotation();
    // How often poses come is measured here: a server may send less often than the class says.
    if (bHasNetPose)
        NetUpdateInterval = std::clamp(NetPoseAge, MinNetUpdateInterval, MaxExtrapolationTime);
    NetLocation = Location;
    NetRotation = Rotation;
    NetPoseAge = 0.0;
    bHasNetPose = true;
    bFreshNetPose = true;
    const double MaxGap = double(NetworkMaxSmoothUpdateDistance);
    // A gap this large is taken as a teleport: the copy jumps there instead of gliding through the
    // world.
    if (NetworkSmoothingTime <= 0.0f || (Shown - Location).SizeSquared() > MaxGap * MaxGap)
    {
        SmoothLocationOffset = FVector::ZeroVector;
        SmoothRotationOffset = FRotator::ZeroRotator;
        UpdatedComponent->SetWorldLocationAndRotation(Location, Rotation);
        return;
    }
    // Shown where it was; the gap closes over the next frames.
    SmoothTimeLeft = double(NetworkSmoothingTime);
    // The component stays put here. Shown at 100 with a pose at 110 gives an offset of -10, and
    // pose plus offset is again 100.
    SmoothLocationOffset = Shown - Location;
    // Normalising makes the turn go the short way: from a yaw of 350 to 10 the raw difference is
    // 340, which becomes -20.
    SmoothRotationOffset = (ShownRotation - Rotation).GetNormalized();
}

// The last pose carried on along its velocity for a limited time. With poses 0.1 s apart the copy
// runs ahead for 0.15 s at most and then waits; with 0.2 s the cap of 0.25 s applies.
FVector UCharacterMovementComponent::GetSmoothingTarget() const
{
    double Interval = NetUpdateInterval;
    // Until two poses have come there is no measured interval, and the actor's own frequency
    // stands in. A frequency of zero means no extrapolation.
    if (Interval <= 0.0)
    {
        const AActor* Owner = GetOwner();
        const float Frequency = Owner ? Owner->GetNetUpdateFrequency() : 0.0f;
        Interval = Frequency > 0.0f ? 1.0 / double(Frequency) : 0.0;
    }
    const double MaxAhead = std::min(ExtrapolationSlack * Interval, MaxExtrapolationTime);
    return NetLocation + Velocity * std::min(NetPoseAge, MaxAhead);
}

void UCharacterMovementComponent::SmoothClientPosition(float DeltaTime)
{
    bFreshNetPose = false;
    if (!bHasNetPose || !UpdatedComponent || !std::isfinite(DeltaTime) || DeltaTime <= 0.0f)
        return;
    NetPoseAge += DeltaTime;
    // The gap shrinks evenly, to nothing NetworkSmoothingTime after the pose arrived.
    const double Keep = SmoothTimeLeft > DeltaTime ? 1.0 - double(DeltaTime) / SmoothTimeLeft : 0.0;
    SmoothTimeLeft = std::max(0.0, SmoothTimeLeft - double(DeltaTime));
    // Scaling by the share of time left gives even steps. With 0.1 s of smoothing and 0.025 s
    // frames, an offset of 10 goes to 7.5, 5, 2.5 and 0.
    SmoothLocationOffset = SmoothLocationOffset * Keep;
    SmoothRotationOffset = SmoothRotationOffset * Keep;
    if (SmoothLocationOffset.SizeSquared() < SmallOffsetSquared)
        SmoothLocationOffset = FVector::ZeroVector;
    UpdatedComponent->SetWorldLocationAndRotation(GetSmoothingTarget() + SmoothLocationOffset,
                                                  NetRotation + SmoothRotationOffset);
}
