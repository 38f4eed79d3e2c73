#pragma once
// FColor: an 8-bit colour stored B, G, R, A (the byte order of our textures
// and screenshots), normally holding sRGB values. FLinearColor: float
// channels in linear light, what lighting, fog and HUD tints compute with.
// Both sides.
// - FLinearColor(FColor) and FromSRGBColor read the FColor as sRGB through a
//   256-entry table; alpha is only divided by 255, never converted.
// - FromSRGB converts double sRGB channels exactly; SRGBToLinear is the curve.
// - ToFColor(true) encodes to sRGB, ToFColor(false) keeps linear values; both
//   clamp into [0, 1] (NaN reads 0) and round to the nearest 8-bit step, so
//   FColor -> FLinearColor -> ToFColor(true) gives back the same bytes.

#include "Core/CoreTypes.h"

struct FColor
{
    uint8 B = 0;
    uint8 G = 0;
    uint8 R = 0;
    uint8 A = 0;

    static const FColor White;
    static const FColor Black;

    constexpr FColor() = default;
    constexpr FColor(uint8 InR, uint8 InG, uint8 InB, uint8 InA = 255) : B(InB), G(InG), R(InR), A(InA) {}

    bool operator==(const FColor& C) const { return B == C.B && G == C.G && R == C.R && A == C.A; }
    bool operator!=(const FColor& C) const { return !(*this == C); }
};

inline constexpr FColor FColor::White(255, 255, 255, 255);
inline constexpr FColor FColor::Black(0, 0, 0, 255);

struct FLinearColor
{
    float R = 0.0f;
    float G = 0.0f;
    float B = 0.0f;
    float A = 0.0f;

    static const FLinearColor White;
    static const FLinearColor Black;
    static const FLinearColor Transparent;
    static const FLinearColor Red;
    static const FLinearColor Green;
    static const FLinearColor Blue;
    static const FLinearColor Yellow;
    static const FLinearColor Gray;

    constexpr FLinearColor() = default;
    constexpr FLinearColor(float InR, float InG, float InB, float InA = 1.0f) : R(InR), G(InG), B(InB), A(InA)
    {
    }
    explicit FLinearColor(const FColor& Color);

    static double SRGBToLinear(double C);
    static FLinearColor FromSRGB(double InR, double InG, double InB, double InA = 1.0);
    static FLinearColor FromSRGBColor(const FColor& Color) { return FLinearColor(Color); }
    FColor ToFColor(bool bSRGB) const;

    FLinearColor operator+(const FLinearColor& C) const
    {
        return FLinearColor(R + C.R, G + C.G, B + C.B, A + C.A);
    }
    FLinearColor operator*(const FLinearColor& C) const
    {
        return FLinearColor(R * C.R, G * C.G, B * C.B, A * C.A);
    }
    FLinearColor operator*(float Scale) const
    {
        return FLinearColor(R * Scale, G * Scale, B * Scale, A * Scale);
    }
    bool operator==(const FLinearColor& C) const { return R == C.R && G == C.G && B == C.B && A == C.A; }
    bool operator!=(const FLinearColor& C) const { return !(*this == C); }
};

inline constexpr FLinearColor FLinearColor::White(1.0f, 1.0f, 1.0f, 1.0f);
inline constexpr FLinearColor FLinearColor::Black(0.0f, 0.0f, 0.0f, 1.0f);
inline constexpr FLinearColor FLinearColor::Transparent(0.0f, 0.0f, 0.0f, 0.0f);
inline constexpr FLinearColor FLinearColor::Red(1.0f, 0.0f, 0.0f, 1.0f);
inline constexpr FLinearColor FLinearColor::Green(0.0f, 1.0f, 0.0f, 1.0f);
inline constexpr FLinearColor FLinearColor::Blue(0.0f, 0.0f, 1.0f, 1.0f);
inline constexpr FLinearColor FLinearColor::Yellow(1.0f, 1.0f, 0.0f, 1.0f);
inline constexpr FLinearColor FLinearColor::Gray(0.5f, 0.5f, 0.5f, 1.0f);
