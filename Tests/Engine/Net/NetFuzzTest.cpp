#include "Engine/Net/NetFuzzHarness.h"

#include "Movement/CharacterMovementComponent.h"
#include "Net/NetSerialization.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace
{
constexpr uint32 BodyNetId = 2; // the harness's predicted body in movement runs
enum EBodyCall : uint8
{
    ServerMove,
    ServerMoveDual,
    ClientAckGoodMove,
    ClientAdjustPosition,
};

// A double as bad input may carry it: mostly near the move clock, at times
// huge, negative or not finite at all.
double WildDouble(std::mt19937& Random, double Near)
{
    constexpr double Odd[] = {
        std::numeric_limits<double>::quiet_NaN(), INFINITY, -INFINITY, 1.0e300, -1.0e300, -1.0};
    if (Random() % 4 == 0)
        return Odd[Random() % std::size(Odd)];
    return Near * double(Random() % 1000) / 100.0;
}

FCharacterNetMove WildMove(std::mt19937& Random)
{
    FCharacterNetMove Move;
    Move.TimeStamp = WildDouble(Random, 0.02);
    Move.Acceleration =
        FVector(WildDouble(Random, 1000.0), WildDouble(Random, 1000.0), WildDouble(Random, 10.0));
    Move.Location = FVector(WildDouble(Random, 50.0), WildDouble(Random, 50.0), WildDouble(Random, 100.0));
    Move.ControlRotation =
        FRotator(WildDouble(Random, 30.0), WildDouble(Random, 90.0), WildDouble(Random, 1.0));
    Move.CompressedFlags = uint8(Random());
    Move.MovementMode = uint8(Random() % 10);
    return Move;
}

// A well-formed call on the harness's body with wild values: a move or two
// on the server's side, an answer to a move on the client's.
std::vector<uint8> BodyCall(std::mt19937& Random, bool bClient)
{
    FWireWriter Writer;
    Writer.GetBuffer().Reserve(128);
    Writer.WritePod<uint8>(8); // a remote call
    KXNetWire::WriteVarUInt(Writer, BodyNetId);
    const uint8 Call = bClient ? uint8(ClientAckGoodMove + Random() % 2) : uint8(ServerMove + Random() % 2);
    KXNetWire::WriteVarUInt(Writer, Call);
    switch (Call)
    {
    case ServerMoveDual:
        WildMove(Random).NetWrite(Writer);
        [[fallthrough]];
    case ServerMove:
        WildMove(Random).NetWrite(Writer);
        break;
    case ClientAckGoodMove:
        Writer.WritePod<double>(WildDouble(Random, 0.02));
        break;
    default:
    {
        FCharacterMoveCorrection Correction;
        Correction.TimeStamp = WildDouble(Random, 0.02);
        Correction.Location =
            FVector(WildDouble(Random, 50.0), WildDouble(Random, 50.0), WildDouble(Random, 100.0));
        Correction.Velocity =
            FVector(WildDouble(Random, 600.0), WildDouble(Random, 600.0), WildDouble(Random, 400.0));
        Correction.MovementMode = uint8(Random() % 10);
        Correction.NetWrite(Writer);
    }
    }
    return Writer.GetBuffer().Std();
}

// Bounded random input through the same harness the fuzz target runs:
// both sides, with and without the handshake, mostly real message kinds; in
// movement runs also well-formed moves and answers with wild values, and the
// server letting the body go, taking it again or destroying it.
TEST(NetFuzzTest, RandomInputsNeverCrashTheReaders)
{
    std::mt19937 Random(77);
    for (int32 Run = 0; Run < 600; ++Run)
    {
        SCOPED_TRACE(Run);
        const uint8 Mode = uint8(Run & 15);
        const bool bClient = Mode & 1;
        const bool bRaw = Mode & 4;
        const bool bMovement = Mode & 8;
        std::vector<uint8> Input;
        Input.push_back(Mode);
        const int32 Packets = int32(Random() % (bMovement ? 40 : 12));
        for (int32 P = 0; P < Packets; ++P)
        {
            std::vector<uint8> Bytes;
            uint8 ChannelByte = uint8(Random() & 1);
            if (bMovement && Random() % 3 != 0)
            {
                Bytes = BodyCall(Random, bClient);
                if (bRaw)
                    Bytes.insert(Bytes.begin(), uint8(Bytes.size())); // one frame: its length fits a byte
                if (Random() % 16 == 0)
                    ChannelByte |= uint8(0x20u << (Random() % 3)); // the server's acts on the body
            }
            else
            {
                const uint8 Length = uint8(Random() % 40);
                for (uint8 B = 0; B < Length; ++B)
                    Bytes.push_back(B == 0 ? uint8(1 + Random() % 8)
                                           : uint8(Random() % 3 == 0 ? 0 : Random()));
            }
            Input.push_back(ChannelByte);
            Input.push_back(uint8(Bytes.size()));
            Input.insert(Input.end(), Bytes.begin(), Bytes.end());
        }
        EXPECT_TRUE(KXNetFuzz::RunOne(Input.data(), Input.size()));
    }
}
} // namespace
