#pragma once
// FInputState: the process's keyboard and mouse, by the engine's key names.
// Fed once a frame in the world's input slot (which also runs while the
// game is paused): a new frame begins, then the event source's events and
// any queued ones apply in order. Read by the local player controller all
// frame long. Client side, game thread.
// - Held: down now. Pressed/released: went down/up at least once this frame
//   (a key can be pressed and released within one frame). A repeat of a
//   held key changes nothing.
// - Mouse motion is raw counts summed over the frame, X right and Y up.
// - The pointer position is in viewport pixels, none (−1, −1) before the
//   first motion and after the pointer leaves the viewport.
// - Typed text: what the platform typed this frame, at most 256 bytes.
// - Focus lost or FlushPressedKeys: every key is up and stays up until it
//   is pressed again.
// - The mouse is captured (relative mode, pointer hidden) in the game-only
//   mode while the cursor is not wanted; the platform follows whenever its
//   video is up.

#include "Core/String.h"
#include "Input/InputCoreTypes.h"
#include "Input/InputEvent.h"
#include "Input/InputModes.h"

#include <unordered_set>

class FInputState
{
public:
    static FInputState& Get();

    // Feeding.
    void SetEventSource(FInputEventSource* Source) { EventSource = Source; }
    FInputEventSource* GetEventSource() const { return EventSource; }
    // Applied at the next Update, in order; at most 4096 wait at once.
    void QueueEvent(const FInputEvent& Event);
    void Update();
    // The two halves of Update, for tests that step within a frame.
    void BeginFrame();
    void ApplyEvent(const FInputEvent& Event);

    // Reading.
    bool IsKeyDown(const FKey& Key) const;
    bool WasKeyJustPressed(const FKey& Key) const;
    bool WasKeyJustReleased(const FKey& Key) const;
    float GetMouseDeltaX() const { return MouseDeltaX; }
    float GetMouseDeltaY() const { return MouseDeltaY; }
    float GetWheelDelta() const { return WheelDelta; }
    // An axis's value this frame (MouseX, MouseY, MouseWheelAxis); 1 or 0 for a key.
    float GetKeyValue(const FKey& Key) const;
    // False with (−1, −1) when there is no pointer position.
    bool GetMousePosition(float& OutX, float& OutY) const;
    const FString& GetTypedText() const { return TypedText; }
    // Viewport pixels per platform pointer unit (a high-density display).
    void SetPointerScale(float InScale);

    // Modes.
    void SetInputMode(EInputMode Mode);
    EInputMode GetInputMode() const { return InputMode; }
    void SetCursorWanted(bool bWanted);
    bool IsCursorWanted() const { return bCursorWanted; }
    bool IsMouseCaptured() const { return InputMode == EInputMode::GameOnly && !bCursorWanted; }
    bool IsCursorShown() const { return !IsMouseCaptured() && bCursorWanted; }
    void FlushPressedKeys();

    // Forgets every key, motion, position, queued event and the source; back to the interface mode with a
    // cursor (tests).
    void Reset();

private:
    void ApplyMouseMode();

    FInputEventSource* EventSource = nullptr;
    TArray<FInputEvent> Pending;
    std::unordered_set<FKey> Held;
    std::unordered_set<FKey> Pressed;
    std::unordered_set<FKey> Released;
    float MouseDeltaX = 0.0f;
    float MouseDeltaY = 0.0f;
    float WheelDelta = 0.0f;
    bool bHasPosition = false;
    float PositionX = -1.0f;
    float PositionY = -1.0f;
    float PointerScale = 1.0f;
    FString TypedText;
    EInputMode InputMode = EInputMode::GameAndUI;
    bool bCursorWanted = true;
    bool bPlatformCaptured = false; // what the platform was last told
    bool bPlatformCursorShown = true;
    bool bPlatformTold = false;
};
