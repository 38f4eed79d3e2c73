#pragma once
// Input modes of a player controller: the game alone (the mouse captured,
// its raw motion turning the view) or the game and an interface together
// (the pointer free over the menus). Client side; plain values handed to
// APlayerController::SetInputMode.

#include "Core/CoreTypes.h"

enum class EMouseLockMode : uint8
{
    DoNotLock,
    LockOnCapture,
    LockAlways,
    LockInFullscreen,
};

enum class EInputMode : uint8
{
    GameOnly,
    GameAndUI,
};

struct FInputModeGameOnly
{
    // Kept for callers; the game-only mode always captures the mouse.
    FInputModeGameOnly& SetConsumeCaptureMouseDown(bool bInConsume)
    {
        bConsumeCaptureMouseDown = bInConsume;
        return *this;
    }
    bool bConsumeCaptureMouseDown = true;
};

struct FInputModeGameAndUI
{
    FInputModeGameAndUI& SetLockMouseToViewportBehavior(EMouseLockMode InMouseLockMode)
    {
        MouseLockMode = InMouseLockMode;
        return *this;
    }
    FInputModeGameAndUI& SetHideCursorDuringCapture(bool bInHide)
    {
        bHideCursorDuringCapture = bInHide;
        return *this;
    }
    EMouseLockMode MouseLockMode = EMouseLockMode::DoNotLock;
    bool bHideCursorDuringCapture = true;
};
