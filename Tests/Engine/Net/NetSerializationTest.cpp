/*
 * Passes values through a byte buffer and back, then checks what comes out. An FWireWriter
 * collects the bytes and an FWireReader is built over its buffer, so each read must mirror the
 * write before it. A failed read shows in the reader's bad flag and not in the value alone, so the
 * tests look at both.
 */
#include "Net/NetSerialization.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
// AtEnd checks that Read takes exactly the bytes Write made; one byte more or less would shift the
// next value in a packet.
template <typename T> T RoundTrip(const T& Value, size_t* OutBytes = nullptr)
{
    FWireWriter Writer;
    TWire<T>::Write(Writer, Value);
    if (OutBytes)
        *OutBytes = size_t(Writer.GetBuffer().Num());
    FWireReader Reader(Writer.GetBuffer());
    T Out{};
    TWire<T>::Read(Reader, Out);
    EXPECT_FALSE(Reader.IsBad());
    EXPECT_TRUE(Reader.AtEnd());
    return Out;
}

TEST(NetSerializationTest, PlainTypesTravelExactly)
{
    // 1/3 has no finite binary form, so sending the component with fewer bits would change it.
    const FVector V(1.0 / 3.0, -2e9, 7.25);
    EXPECT_EQ(RoundTrip(V), V);
    const FRotator R(10.5, -179.25, 0.125);
    EXPECT_EQ(RoundTrip(R), R);
    const FLinearColor C(0.1f, 0.2f, 0.3f, 0.4f);
    EXPECT_EQ(RoundTrip(C), C);
}

TEST(NetSerializationTest, QuantisedVectorsKeepTheirStep)
{
    size_t Bytes = 0;
    // Whole steps: 1.4 becomes 1, -1.6 becomes -2 and the half 2.5 goes to 3. Twelve bytes are
    // four per component.
    const FVector Q1 = RoundTrip(FVector_NetQuantize(FVector(1.4, -1.6, 2.5)), &Bytes);
    EXPECT_EQ(Q1, FVector(1, -2, 3));
    EXPECT_EQ(Bytes, 12u);
    const FVector Q10 = RoundTrip(FVector_NetQuantize10(FVector(1.26, -0.04, 100.0)));
    EXPECT_DOUBLE_EQ(Q10.X, 1.3);
    EXPECT_DOUBLE_EQ(Q10.Y, 0.0);
    EXPECT_DOUBLE_EQ(Q10.Z, 100.0);
    const FVector Q100 = RoundTrip(FVector_NetQuantize100(FVector(1.234, 5.678, -9.999)));
    EXPECT_DOUBLE_EQ(Q100.X, 1.23);
    EXPECT_DOUBLE_EQ(Q100.Y, 5.68);
    EXPECT_DOUBLE_EQ(Q100.Z, -10.0);
    const FVector N = RoundTrip(FVector_NetQuantizeNormal(FVector(0.6, -0.8, 0.0)), &Bytes);
    EXPECT_NEAR(N.X, 0.6, 1.0 / 32767.0);
    EXPECT_NEAR(N.Y, -0.8, 1.0 / 32767.0);
    EXPECT_EQ(Bytes, 6u);
}

TEST(NetSerializationTest, OutOfRangeAndNonFiniteValuesAreClamped)
{
    const double Inf = std::numeric_limits<double>::infinity();
    // 1e12 times 100 is far beyond 32 bits, so it stops at 2147483647 steps, with the same
    // magnitude below zero. Infinity becomes zero, not the limit.
    const FVector Q = RoundTrip(FVector_NetQuantize100(FVector(1e12, -1e12, Inf)));
    EXPECT_DOUBLE_EQ(Q.X, 2147483647.0 / 100.0);
    EXPECT_DOUBLE_EQ(Q.Y, -2147483647.0 / 100.0);
    EXPECT_DOUBLE_EQ(Q.Z, 0.0);
    const FVector N = RoundTrip(FVector_NetQuantizeNormal(FVector(3.0, -3.0, std::nan(""))));
    EXPECT_EQ(N, FVector(1.0, -1.0, 0.0));
}

TEST(NetSerializationTest, ShortInputReadsZeroAndMarksTheReaderBad)
{
    const uint8 Short[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    FWireReader Reader(Short, sizeof(Short));
    // Starting from 5 shows that the zeros below were written by Read and not left over.
    FVector V(5, 5, 5);
    TWire<FVector>::Read(Reader, V);
    EXPECT_TRUE(Reader.IsBad());
    EXPECT_EQ(V.Y, 0.0);
    EXPECT_EQ(V.Z, 0.0);
}
} // namespace

namespace
{
TEST(NetSerializationTest, VariableLengthIntegersRoundTripInTheFewestBytes)
{
    struct FCase
    {
        uint64 Value;
        size_t Bytes;
    };
    // Each byte carries seven bits of the number: 127 is the last value to fit one byte, 16383 the
    // last to fit two. Nine bytes hold 63 bits, so the largest value needs ten.
    const FCase Unsigned[] = {{0, 1},     {127, 1},         {128, 2},        {16383, 2},
                              {16384, 3}, {0xffffffffu, 5}, {~uint64(0), 10}};
    for (const FCase& Case : Unsigned)
    {
        SCOPED_TRACE(Case.Value);
        FWireWriter Writer;
        KXNetWire::WriteVarUInt(Writer, Case.Value);
        EXPECT_EQ(size_t(Writer.GetBuffer().Num()), Case.Bytes);
        FWireReader Reader(Writer.GetBuffer());
        EXPECT_EQ(KXNetWire::ReadVarUInt(Reader), Case.Value);
        EXPECT_FALSE(Reader.IsBad());
        EXPECT_TRUE(Reader.AtEnd());
    }
    const int64 Signed[] = {
        0, -1, 1, -64, 64, std::numeric_limits<int64>::min(), std::numeric_limits<int64>::max()};
    for (const int64 Value : Signed)
    {
        SCOPED_TRACE(Value);
        FWireWriter Writer;
        KXNetWire::WriteVarInt(Writer, Value);
        EXPECT_LE(Writer.GetBuffer().Num(), Value >= -64 && Value < 64 ? 1 : 10);
        FWireReader Reader(Writer.GetBuffer());
        EXPECT_EQ(KXNetWire::ReadVarInt(Reader), Value);
        EXPECT_FALSE(Reader.IsBad());
    }
}

TEST(NetSerializationTest, MalformedVariableLengthIntegersMarkTheReaderBad)
{
    // A set high bit promises another byte. The reader answers 0 for broken input, which is also a
    // valid number, so callers have to check IsBad to tell them apart.
    const std::vector<std::vector<uint8>> Cases = {
        {},                                                              // nothing at all
        {0x80},                                                          // cut short
        {0xff, 0xff},                                                    // cut short after two groups
        {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 1}, // longer than any number
    };
    for (const std::vector<uint8>& Bytes : Cases)
    {
        SCOPED_TRACE(Bytes.size());
        const TArray<uint8> Input(Bytes);
        FWireReader Reader(Input);
        EXPECT_EQ(KXNetWire::ReadVarUInt(Reader), 0u);
        EXPECT_TRUE(Reader.IsBad());
    }
    // A number over the reader's limit (a count larger than the list it counts).
    FWireWriter Writer;
    // 300 is well formed and arrives whole; the limit of 299 alone makes the read fail.
    KXNetWire::WriteVarUInt(Writer, 300);
    FWireReader Reader(Writer.GetBuffer());
    EXPECT_EQ(KXNetWire::ReadVarUInt(Reader, 299), 0u);
    EXPECT_TRUE(Reader.IsBad());
}
} // namespace
