/*
 * Turns a stream of input events into key, mouse and text state that can be read until the next
 * Update. Each Update clears what belongs to one frame, drains the event source and then the queue
 * through ApplyEvent, and last brings SDL's mouse capture and cursor into line. Held keys, the
 * pointer position and the modes outlive the frame; presses, releases, motion, wheel and typed
 * text do not. The mode setters run the same SDL step, so they need not wait for the next frame.
 */
#include "Input/InputState.h"

#include <cmath>

#include <SDL.h>

namespace
{
constexpr int32 MaxPendingEvents = 4096;
constexpr int32 MaxTypedBytes = 256;
constexpr int32 MaxEventsPerFrame = 8192; // a source that never runs dry is cut off

float FiniteOr0(float Value)
{
    return std::isfinite(Value) ? Value : 0.0f;
}
} // namespace

FInputState& FInputState::Get()
{
    static FInputState State;
    return State;
}

void FInputState::QueueEvent(const FInputEvent& Event)
{
    // When the queue is full the new event is lost and those already waiting keep their order.
    if (Pending.Num() < MaxPendingEvents)
        Pending.Add(Event);
}

void FInputState::Update()
{
    BeginFrame();
    if (EventSource)
    {
        FInputEvent Event;
        // The count is tested before PollEvent, so reaching the limit does not take an event out
        // of the source and drop it.
        for (int32 Count = 0; Count < MaxEventsPerFrame && EventSource->PollEvent(Event); ++Count)
        {
            ApplyEvent(Event);
            // Start from a blank event, so a source that fills only some fields cannot pass on the
            // last event's position or text.
            Event = FInputEvent();
        }
    }
    for (const FInputEvent& Each : Pending)
        ApplyEvent(Each);
    Pending.Reset();
    ApplyMouseMode();
}

void FInputState::BeginFrame()
{
    Pressed.clear();
    Released.clear();
    MouseDeltaX = 0.0f;
    MouseDeltaY = 0.0f;
    WheelDelta = 0.0f;
    TypedText.Reset();
}

void FInputState::ApplyEvent(const FInputEvent& Event)
{
    // Read before the switch because clicks carry a position too. At scale 2 the platform point
    // (100, 50) is stored as (200, 100).
    if (Event.bHasPosition && std::isfinite(Event.X) && std::isfinite(Event.Y))
    {
        bHasPosition = true;
        PositionX = Event.X * PointerScale;
        PositionY = Event.Y * PointerScale;
    }
    switch (Event.Type)
    {
    case EInputEventType::KeyDown:
        if (Event.Key.IsValid() && !Event.bRepeat && Held.insert(Event.Key).second)
            Pressed.insert(Event.Key);
        break;
    case EInputEventType::KeyUp:
        // After a flush the key is no longer held, so its later KeyUp reports no release.
        if (Held.erase(Event.Key) > 0)
            Released.insert(Event.Key);
        break;
    case EInputEventType::MouseMotion:
        MouseDeltaX += FiniteOr0(Event.DeltaX);
        MouseDeltaY += FiniteOr0(Event.DeltaY);
        break;
    case EInputEventType::MouseWheel:
    {
        const float Notches = FiniteOr0(Event.DeltaY);
        WheelDelta += Notches;
        if (Notches != 0.0f)
        {
            // A notch has no held state: it counts as pressed and released in one frame. Notches
            // of 1 and -1 sum to 0 yet mark both scroll keys.
            const FKey& Scroll = Notches > 0.0f ? EKeys::MouseScrollUp : EKeys::MouseScrollDown;
            Pressed.insert(Scroll);
            Released.insert(Scroll);
        }
        break;
    }
    case EInputEventType::TextInput:
        // A piece that does not fit is dropped whole, so no UTF-8 character is cut. With 250 bytes
        // held, 10 more are refused but a later 6 still fit.
        if (TypedText.Len() + Event.Text.Len() <= MaxTypedBytes)
            TypedText += Event.Text;
        break;
    case EInputEventType::MouseLeft:
        bHasPosition = false;
        PositionX = -1.0f;
        PositionY = -1.0f;
        break;
    case EInputEventType::FocusLost:
        // Released is filled from Held first; clearing Held before this would lose the releases.
        for (const FKey& Each : Held)
            Released.insert(Each);
        Held.clear();
        break;
    case EInputEventType::None:
        break;
    }
}

bool FInputState::IsKeyDown(const FKey& Key) const
{
    return Held.count(Key) > 0;
}

bool FInputState::WasKeyJustPressed(const FKey& Key) const
{
    return Pressed.count(Key) > 0;
}

bool FInputState::WasKeyJustReleased(const FKey& Key) const
{
    return Released.count(Key) > 0;
}

float FInputState::GetKeyValue(const FKey& Key) const
{
    if (Key == EKeys::MouseX)
        return MouseDeltaX;
    if (Key == EKeys::MouseY)
        return MouseDeltaY;
    if (Key == EKeys::MouseWheelAxis)
        return WheelDelta;
    return IsKeyDown(Key) ? 1.0f : 0.0f;
}

bool FInputState::GetMousePosition(float& OutX, float& OutY) const
{
    OutX = bHasPosition ? PositionX : -1.0f;
    OutY = bHasPosition ? PositionY : -1.0f;
    return bHasPosition;
}

void FInputState::SetPointerScale(float InScale)
{
    PointerScale = std::isfinite(InScale) && InScale > 0.0f ? InScale : 1.0f;
}

void FInputState::SetInputMode(EInputMode Mode)
{
    InputMode = Mode;
    ApplyMouseMode();
}

void FInputState::SetCursorWanted(bool bWanted)
{
    bCursorWanted = bWanted;
    ApplyMouseMode();
}

void FInputState::FlushPressedKeys()
{
    // Unlike FocusLost, this reports no releases for the keys it drops.
    Held.clear();
    Pressed.clear();
}

void FInputState::Reset()
{
    EventSource = nullptr;
    Pending.Reset();
    Held.clear();
    BeginFrame();
    bHasPosition = false;
    PositionX = -1.0f;
    PositionY = -1.0f;
    PointerScale = 1.0f;
    InputMode = EInputMode::GameAndUI;
    bCursorWanted = true;
    ApplyMouseMode();
}

void FInputState::ApplyMouseMode()
{
    // NOTE: only while SDL's video is up; tests and headless runs keep the state alone.
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0)
    {
        // Forgetting what was told makes the next call with video up send both settings again.
        bPlatformTold = false;
        return;
    }
    const bool bCapture = IsMouseCaptured();
    const bool bShown = IsCursorShown();
    if (bPlatformTold && bCapture == bPlatformCaptured && bShown == bPlatformCursorShown)
        return;
    SDL_SetRelativeMouseMode(bCapture ? SDL_TRUE : SDL_FALSE);
    SDL_ShowCursor(bShown ? SDL_ENABLE : SDL_DISABLE);
    bPlatformCaptured = bCapture;
    bPlatformCursorShown = bShown;
    bPlatformTold = true;
}
