/*
 * Exercises the two colour types and the way between them: 8-bit sRGB bytes are decoded to linear
 * floats, and ToFColor brings them back, its flag choosing between the sRGB curve and plain
 * scaling. The tests also pin the memory layout of FColor and the componentwise arithmetic of
 * FLinearColor. Curve values are compared within a tolerance, endpoints such as 0 and 1 exactly.
 */
#include "Core/Color.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(Color, FColorStoresBlueGreenRedAlpha)
{
    // Arguments come in red, green, blue order while the bytes lie in memory as blue, green, red,
    // alpha, so the check reads raw bytes instead of fields.
    const FColor Orange(255, 128, 0);
    const uint8* Bytes = reinterpret_cast<const uint8*>(&Orange);
    EXPECT_EQ(sizeof(FColor), 4u);
    EXPECT_EQ(Bytes[0], 0);   // B
    EXPECT_EQ(Bytes[1], 128); // G
    EXPECT_EQ(Bytes[2], 255); // R
    EXPECT_EQ(Bytes[3], 255); // A defaults to opaque
    EXPECT_EQ(FColor::White, FColor(255, 255, 255, 255));
    EXPECT_NE(FColor::Black, FColor(0, 0, 0, 0));
}

TEST(Color, SRGBDecodesThroughTheCurveButAlphaStaysLinear)
{
    EXPECT_NEAR(FLinearColor::SRGBToLinear(0.5), 0.214041, 1.e-6);
    EXPECT_NEAR(FLinearColor::SRGBToLinear(0.02), 0.02 / 12.92, 1.e-15); // the linear toe

    // The byte 128 is used twice to tell the paths apart: as red it decodes to about 0.2159, as
    // alpha it stays 128 / 255, about 0.502.
    const FLinearColor Mid(FColor(128, 0, 255, 128));
    EXPECT_NEAR(Mid.R, 0.215861, 1.e-6);
    EXPECT_EQ(Mid.G, 0.0f);
    EXPECT_EQ(Mid.B, 1.0f);
    EXPECT_FLOAT_EQ(Mid.A, 128.0f / 255.0f);
    EXPECT_EQ(FLinearColor::FromSRGBColor(FColor(128, 0, 255, 128)), Mid);

    const FLinearColor Direct = FLinearColor::FromSRGB(0.5, 1.0, 0.0, 0.5);
    EXPECT_NEAR(Direct.R, 0.214041, 1.e-6);
    EXPECT_EQ(Direct.G, 1.0f);
    EXPECT_EQ(Direct.B, 0.0f);
    EXPECT_EQ(Direct.A, 0.5f);
}

TEST(Color, EightBitValuesRoundTripThroughLinear)
{
    for (int32 I = 0; I < 256; ++I)
    {
        const uint8 V = static_cast<uint8>(I);
        const FColor Original(V, V, V, V);
        SCOPED_TRACE(I);
        EXPECT_EQ(FLinearColor(Original).ToFColor(true), Original);
    }
    // Without sRGB the channels are only quantised, with rounding.
    EXPECT_EQ(FLinearColor(0.5f, 0.0f, 1.0f, 0.5f).ToFColor(false), FColor(128, 0, 255, 128));
    // Out-of-range and NaN channels clamp instead of wrapping.
    EXPECT_EQ(FLinearColor(2.0f, -1.0f, std::nanf(""), 1.5f).ToFColor(true), FColor(255, 0, 0, 255));
}

TEST(Color, LinearArithmeticAndConstants)
{
    // Alpha is added like the other channels and sums are not clamped, hence 1 + 1 = 2.
    EXPECT_EQ(FLinearColor::Red + FLinearColor::Green, FLinearColor(1.0f, 1.0f, 0.0f, 2.0f));
    EXPECT_EQ(FLinearColor::Yellow * FLinearColor::Gray, FLinearColor(0.5f, 0.5f, 0.0f, 1.0f));
    EXPECT_EQ(FLinearColor::White * 0.25f, FLinearColor(0.25f, 0.25f, 0.25f, 0.25f));
    EXPECT_EQ(FLinearColor::Transparent.A, 0.0f);
    EXPECT_EQ(FLinearColor::Black.ToFColor(true), FColor::Black);
    EXPECT_EQ(FLinearColor::White.ToFColor(true), FColor::White);
    EXPECT_EQ(FLinearColor::Blue.ToFColor(false), FColor(0, 0, 255));
}
