#pragma once
// The records that cross the wire outside the replicated actors: one shown
// event (FKXShown of a kind EKXShown), made on the machine that simulates a
// battle and played on clients, and a person's ammunition (FKXAmmo), which
// replicates to its owner only.
// - Points of a shown event are engine centimetres, sent to 0.1 cm.
// - Who travels as a network reference: an actor the receiver does not have
//   (a tank) arrives as null.
// - A short or malformed record marks the reader bad (the whole chunk is
//   dropped); a kind beyond the known ones is read as it stands and played
//   as nothing.

#include "Core/CoreTypes.h"
#include "Core/Object.h"
#include "Core/Reflection.h"
#include "Core/String.h"
#include "Core/Wire.h"
#include "Net/NetSerialization.h"

class AActor;

UENUM()
enum class EKXShown : uint8
{
    Shot = 0,   // a round fired: muzzle, tracer, sound, impact
    Rocket = 1, // a rocket or shell launched
    Blast = 2,  // an explosion; ends the projectile visual with the same number
    Shout = 3,  // a soldier's voice line
    WindUp = 4, // a grenade wind-up
    Sound = 5,  // a sound at a point
};

// Impact kinds in the low four bits of a Shot's N; bit 4 is the garand "ping".
namespace KXShot
{
constexpr uint8 Nothing = 0;
constexpr uint8 Ground = 1;
constexpr uint8 American = 2;
constexpr uint8 German = 3;
constexpr uint8 Animal = 4;
constexpr uint8 KindMask = 15;
constexpr uint8 Ping = 16;
} // namespace KXShot

USTRUCT()
struct FKXShown
{
    GENERATED_USTRUCT_BODY()

    UPROPERTY()
    EKXShown Kind = EKXShown::Shot;
    // Shot: impact kind and ping; Rocket, Blast: projectile number (0: none).
    UPROPERTY()
    uint8 N = 0;
    UPROPERTY()
    TObjectPtr<AActor> Who = nullptr;
    UPROPERTY()
    FVector_NetQuantize10 A = FVector_NetQuantize10(0.0, 0.0, 0.0); // engine cm
    UPROPERTY()
    FVector_NetQuantize10 B = FVector_NetQuantize10(0.0, 0.0, 0.0); // engine cm
    UPROPERTY()
    FString Key;

    friend bool operator==(const FKXShown& L, const FKXShown& R)
    {
        return L.Kind == R.Kind && L.N == R.N && L.Who == R.Who && L.A == R.A && L.B == R.B && L.Key == R.Key;
    }
};

template <> struct TWire<FKXShown>
{
    static void Write(FWireWriter& Writer, const FKXShown& Value)
    {
        TWire<EKXShown>::Write(Writer, Value.Kind);
        TWire<uint8>::Write(Writer, Value.N);
        TWire<TObjectPtr<AActor>>::Write(Writer, Value.Who);
        TWire<FVector_NetQuantize10>::Write(Writer, Value.A);
        TWire<FVector_NetQuantize10>::Write(Writer, Value.B);
        TWire<FString>::Write(Writer, Value.Key);
    }
    static void Read(FWireReader& Reader, FKXShown& Value)
    {
        TWire<EKXShown>::Read(Reader, Value.Kind);
        TWire<uint8>::Read(Reader, Value.N);
        TWire<TObjectPtr<AActor>>::Read(Reader, Value.Who);
        FVector Point;
        KXNetWire::TQuantisedVector<10>::Read(Reader, Point);
        Value.A = Point;
        KXNetWire::TQuantisedVector<10>::Read(Reader, Point);
        Value.B = Point;
        TWire<FString>::Read(Reader, Value.Key);
    }
    // Kind, N, Who, A, B and the key's length.
    static constexpr size_t MinBytes = 1 + 1 + 4 + 12 + 12 + 4;
};

// A person's ammunition as the server counted it, every field a 32-bit
// signed count. A negative Shot (the default) means nothing has been
// processed yet: the owner must not take its counts from the record.
USTRUCT()
struct FKXAmmo
{
    GENERATED_USTRUCT_BODY()

    UPROPERTY()
    int32 Shot = -1; // shots the server has processed for this person
    UPROPERTY()
    int32 Throw = 0; // wind-ups the server has processed
    UPROPERTY()
    int32 Mag = 0; // rounds in the magazine after those shots
    UPROPERTY()
    int32 Reserve = 0; // spare rounds
    UPROPERTY()
    int32 Grenades = 0; // grenades held after those wind-ups
    UPROPERTY()
    int32 Cap = 0; // how many of those grenades are captured enemy ones
    UPROPERTY()
    int32 Seed = 0; // the shot-spread seed

    friend bool operator==(const FKXAmmo& L, const FKXAmmo& R)
    {
        return L.Shot == R.Shot && L.Throw == R.Throw && L.Mag == R.Mag && L.Reserve == R.Reserve &&
               L.Grenades == R.Grenades && L.Cap == R.Cap && L.Seed == R.Seed;
    }
};

template <> struct TWire<FKXAmmo>
{
    static void Write(FWireWriter& Writer, const FKXAmmo& Value)
    {
        for (const int32 Each :
             {Value.Shot, Value.Throw, Value.Mag, Value.Reserve, Value.Grenades, Value.Cap, Value.Seed})
            Writer.WritePod<int32>(Each);
    }
    static void Read(FWireReader& Reader, FKXAmmo& Value)
    {
        for (int32* Each : {&Value.Shot, &Value.Throw, &Value.Mag, &Value.Reserve, &Value.Grenades,
                            &Value.Cap, &Value.Seed})
            *Each = Reader.ReadPod<int32>();
    }
    static constexpr size_t MinBytes = 7 * 4;
};
