/*
 * Converts between 8-bit sRGB colours and linear floats. Decoding looks each channel up in a
 * table, while encoding clamps, applies the curve and rounds. Alpha is scaled by 255 and does not
 * pass through the curve in either direction.
 */
#include "Core/Color.h"

#include "Core/MathUtility.h"

#include <array>

namespace
{
// Where the sRGB curve's linear toe meets its power segment, on each side.
constexpr double SRGBToeEncoded = 0.04045;
constexpr double SRGBToeLinear = 0.0031308;

// Every 8-bit sRGB step in linear light, built once on first use.
const std::array<double, 256>& SRGBTable()
{
    // A function-local static, so its first use builds it once even when several threads arrive
    // together.
    static const std::array<double, 256> Table = []
    {
        std::array<double, 256> Values{};
        for (int32 I = 0; I < 256; ++I)
        {
            Values[static_cast<size_t>(I)] = FLinearColor::SRGBToLinear(static_cast<double>(I) / 255.0);
        }
        return Values;
    }();
    return Table;
}

double ClampUnit(double C)
{
    return C >= 0.0 ? (C <= 1.0 ? C : 1.0) : 0.0; // NaN reads 0
}

// Linear 0.5 encodes to about 0.735, which Quantise turns into 188.
double LinearToSRGB(double C)
{
    return C <= SRGBToeLinear ? C * 12.92 : 1.055 * std::pow(C, 1.0 / 2.4) - 0.055;
}

uint8 Quantise(double C)
{
    return static_cast<uint8>(FMath::Clamp(FMath::RoundToInt(ClampUnit(C) * 255.0), 0, 255));
}
} // namespace

FLinearColor::FLinearColor(const FColor& Color)
    : R(static_cast<float>(SRGBTable()[Color.R])), G(static_cast<float>(SRGBTable()[Color.G])),
      B(static_cast<float>(SRGBTable()[Color.B])), A(static_cast<float>(Color.A / 255.0))
{
}

// The input is not clamped. Negative values take the linear branch, so pow gets no negative base.
double FLinearColor::SRGBToLinear(double C)
{
    return C <= SRGBToeEncoded ? C / 12.92 : std::pow((C + 0.055) / 1.055, 2.4);
}

FLinearColor FLinearColor::FromSRGB(double InR, double InG, double InB, double InA)
{
    return FLinearColor(static_cast<float>(SRGBToLinear(InR)), static_cast<float>(SRGBToLinear(InG)),
                        static_cast<float>(SRGBToLinear(InB)), static_cast<float>(InA));
}

FColor FLinearColor::ToFColor(bool bSRGB) const
{
    const auto Encode = [bSRGB](float C)
    {
        // Clamped before the curve as well, which keeps NaN out of pow.
        const double Linear = ClampUnit(C);
        return Quantise(bSRGB ? LinearToSRGB(Linear) : Linear);
    };
    return FColor(Encode(R), Encode(G), Encode(B), Quantise(A));
}
