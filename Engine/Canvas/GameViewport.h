#pragma once
// The game viewport's size, asked outside the HUD's drawing too (the
// controller's projection, the HUD's canvas, text measuring). The platform
// layer sets a provider while its window is open; a headless run has none,
// and then nothing is drawn and text measuring reports itself unavailable.
// Client side, game thread; process-wide.
// - The provider is not owned: whoever sets it clears it (null) before it goes.
// - A size of zero or less on either axis counts as no viewport.

#include "Core/CoreTypes.h"

class FViewportSizeProvider
{
public:
    virtual ~FViewportSizeProvider() = default;
    // The drawable size in pixels; false when there is none right now.
    virtual bool GetViewportSize(int32& OutWidth, int32& OutHeight) const = 0;
};

// A viewport of a fixed size: tests and offscreen captures.
class FFixedViewportSize : public FViewportSizeProvider
{
public:
    FFixedViewportSize(int32 InWidth, int32 InHeight) : Width(InWidth), Height(InHeight) {}
    bool GetViewportSize(int32& OutWidth, int32& OutHeight) const override
    {
        OutWidth = Width;
        OutHeight = Height;
        return true;
    }

    int32 Width = 0;
    int32 Height = 0;
};

namespace KXViewport
{
void SetSizeProvider(const FViewportSizeProvider* Provider);
const FViewportSizeProvider* GetSizeProvider();
// The viewport's size, or false with both set to 0.
[[nodiscard]] bool TryGetSize(int32& OutWidth, int32& OutHeight);
bool HasViewport();
} // namespace KXViewport
