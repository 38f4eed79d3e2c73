#pragma once
// How engine value types cross the wire, for replicated properties and
// remote-call parameters alike (one serializer set for both). Include this
// header wherever a replicated property or a call parameter is one of them.
// - FVector, FRotator: three doubles; FLinearColor: four floats.
// - KXNetWire's variable-length integers carry counts, ids and deltas.
// - The quantised vectors are FVectors that travel as scaled integers:
//   FVector_NetQuantize to 1 cm, FVector_NetQuantize10 to 0.1 cm,
//   FVector_NetQuantize100 to 0.01 cm, FVector_NetQuantizeNormal as a unit
//   normal to 1/32767. Values beyond the integer range are clamped; a
//   non-finite component travels as 0.

#include "Core/Color.h"
#include "Core/Rotator.h"
#include "Core/Vector.h"
#include "Core/Wire.h"

#include <algorithm>
#include <cmath>
#include <vector>

struct FVector_NetQuantize : public FVector
{
    using FVector::FVector;
    FVector_NetQuantize() = default;
    FVector_NetQuantize(const FVector& V) : FVector(V) {}
};
struct FVector_NetQuantize10 : public FVector
{
    using FVector::FVector;
    FVector_NetQuantize10() = default;
    FVector_NetQuantize10(const FVector& V) : FVector(V) {}
};
struct FVector_NetQuantize100 : public FVector
{
    using FVector::FVector;
    FVector_NetQuantize100() = default;
    FVector_NetQuantize100(const FVector& V) : FVector(V) {}
};
struct FVector_NetQuantizeNormal : public FVector
{
    using FVector::FVector;
    FVector_NetQuantizeNormal() = default;
    FVector_NetQuantizeNormal(const FVector& V) : FVector(V) {}
};

namespace KXNetWire
{

// Value × Scale rounded to the nearest integer, clamped to [-Limit, Limit].
inline int32 Quantise(double Value, double Scale, double Limit)
{
    if (!std::isfinite(Value))
        return 0;
    const double Scaled = std::round(Value * Scale);
    return static_cast<int32>(Scaled < -Limit ? -Limit : (Scaled > Limit ? Limit : Scaled));
}

// Unsigned integers in 7-bit groups, low first, the top bit marking that
// more follow (1 byte below 128). A group past the type's width, or input
// that ends mid-number, marks the reader bad.
constexpr size_t MaxVarUIntBytes = 10;

// Encodes Value into Out; answers the number of bytes used.
inline size_t EncodeVarUInt(uint64 Value, uint8 (&Out)[MaxVarUIntBytes])
{
    size_t Count = 0;
    do
    {
        const uint8 Low = static_cast<uint8>(Value & 0x7fu);
        Value >>= 7;
        Out[Count++] = static_cast<uint8>(Low | (Value != 0 ? 0x80u : 0u));
    } while (Value != 0);
    return Count;
}

inline void WriteVarUInt(FWireWriter& Writer, uint64 Value)
{
    uint8 Bytes[MaxVarUIntBytes];
    Writer.WriteBytes(Bytes, EncodeVarUInt(Value, Bytes));
}

inline uint64 ReadVarUInt(FWireReader& Reader, uint64 Max = ~uint64(0))
{
    uint64 Value = 0;
    for (int32 Shift = 0; Shift < 64; Shift += 7)
    {
        const uint8 Byte = Reader.ReadPod<uint8>();
        if (Reader.IsBad())
            return 0;
        Value |= uint64(Byte & 0x7fu) << Shift;
        if ((Byte & 0x80u) == 0)
        {
            if (Value > Max)
                break;
            return Value;
        }
    }
    Reader.MarkBad();
    return 0;
}

// Signed integers folded onto unsigned ones (0, -1, 1, -2 ...), so that
// small values of either sign stay short.
inline void WriteVarInt(FWireWriter& Writer, int64 Value)
{
    WriteVarUInt(Writer, (static_cast<uint64>(Value) << 1) ^ static_cast<uint64>(Value >> 63));
}

inline int64 ReadVarInt(FWireReader& Reader)
{
    const uint64 Folded = ReadVarUInt(Reader);
    return static_cast<int64>((Folded >> 1) ^ (~(Folded & 1) + 1));
}

template <int32 Scale> struct TQuantisedVector
{
    static void Write(FWireWriter& Writer, const FVector& Value)
    {
        constexpr double Limit = 2147483647.0;
        Writer.WritePod<int32>(Quantise(Value.X, Scale, Limit));
        Writer.WritePod<int32>(Quantise(Value.Y, Scale, Limit));
        Writer.WritePod<int32>(Quantise(Value.Z, Scale, Limit));
    }
    static void Read(FWireReader& Reader, FVector& Value)
    {
        Value.X = Reader.ReadPod<int32>() / double(Scale);
        Value.Y = Reader.ReadPod<int32>() / double(Scale);
        Value.Z = Reader.ReadPod<int32>() / double(Scale);
    }
    static constexpr size_t MinBytes = 12;
};
} // namespace KXNetWire

template <> struct TWire<FVector>
{
    static void Write(FWireWriter& Writer, const FVector& Value)
    {
        Writer.WritePod(Value.X);
        Writer.WritePod(Value.Y);
        Writer.WritePod(Value.Z);
    }
    static void Read(FWireReader& Reader, FVector& Value)
    {
        Value.X = Reader.ReadPod<double>();
        Value.Y = Reader.ReadPod<double>();
        Value.Z = Reader.ReadPod<double>();
    }
    static constexpr size_t MinBytes = 24;
};

template <> struct TWire<FRotator>
{
    static void Write(FWireWriter& Writer, const FRotator& Value)
    {
        Writer.WritePod(Value.Pitch);
        Writer.WritePod(Value.Yaw);
        Writer.WritePod(Value.Roll);
    }
    static void Read(FWireReader& Reader, FRotator& Value)
    {
        Value.Pitch = Reader.ReadPod<double>();
        Value.Yaw = Reader.ReadPod<double>();
        Value.Roll = Reader.ReadPod<double>();
    }
    static constexpr size_t MinBytes = 24;
};

template <> struct TWire<FLinearColor>
{
    static void Write(FWireWriter& Writer, const FLinearColor& Value)
    {
        Writer.WritePod(Value.R);
        Writer.WritePod(Value.G);
        Writer.WritePod(Value.B);
        Writer.WritePod(Value.A);
    }
    static void Read(FWireReader& Reader, FLinearColor& Value)
    {
        Value.R = Reader.ReadPod<float>();
        Value.G = Reader.ReadPod<float>();
        Value.B = Reader.ReadPod<float>();
        Value.A = Reader.ReadPod<float>();
    }
    static constexpr size_t MinBytes = 16;
};

template <> struct TWire<FVector_NetQuantize> : KXNetWire::TQuantisedVector<1>
{
};
template <> struct TWire<FVector_NetQuantize10> : KXNetWire::TQuantisedVector<10>
{
};
template <> struct TWire<FVector_NetQuantize100> : KXNetWire::TQuantisedVector<100>
{
};

template <> struct TWire<FVector_NetQuantizeNormal>
{
    static void Write(FWireWriter& Writer, const FVector& Value)
    {
        Writer.WritePod<int16>(static_cast<int16>(KXNetWire::Quantise(Value.X, 32767.0, 32767.0)));
        Writer.WritePod<int16>(static_cast<int16>(KXNetWire::Quantise(Value.Y, 32767.0, 32767.0)));
        Writer.WritePod<int16>(static_cast<int16>(KXNetWire::Quantise(Value.Z, 32767.0, 32767.0)));
    }
    static void Read(FWireReader& Reader, FVector& Value)
    {
        Value.X = Reader.ReadPod<int16>() / 32767.0;
        Value.Y = Reader.ReadPod<int16>() / 32767.0;
        Value.Z = Reader.ReadPod<int16>() / 32767.0;
    }
    static constexpr size_t MinBytes = 6;
};
