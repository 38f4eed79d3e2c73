#include "Net/NetSerialization.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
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
    FVector V(5, 5, 5);
    TWire<FVector>::Read(Reader, V);
    EXPECT_TRUE(Reader.IsBad());
    EXPECT_EQ(V.Y, 0.0);
    EXPECT_EQ(V.Z, 0.0);
}
} // namespace
