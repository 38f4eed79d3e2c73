/*
 * Keeps one process-wide provider pointer and asks it afresh on every query, so a resized or
 * closed window shows at once.
 */
#include "Canvas/GameViewport.h"

namespace
{
const FViewportSizeProvider* GProvider = nullptr;
} // namespace

void KXViewport::SetSizeProvider(const FViewportSizeProvider* Provider)
{
    GProvider = Provider;
}

const FViewportSizeProvider* KXViewport::GetSizeProvider()
{
    return GProvider;
}

bool KXViewport::TryGetSize(int32& OutWidth, int32& OutHeight)
{
    int32 Width = 0;
    int32 Height = 0;
    // Checked on locals, so a provider that fails after writing a size cannot leak it to the
    // caller.
    if (!GProvider || !GProvider->GetViewportSize(Width, Height) || Width <= 0 || Height <= 0)
    {
        OutWidth = 0;
        OutHeight = 0;
        return false;
    }
    OutWidth = Width;
    OutHeight = Height;
    return true;
}

bool KXViewport::HasViewport()
{
    int32 Width = 0;
    int32 Height = 0;
    return TryGetSize(Width, Height);
}
