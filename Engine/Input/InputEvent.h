#pragma once
// FInputEvent: one thing the player did, in the engine's terms (a key or
// mouse button by name, mouse motion, the wheel, typed text, the pointer
// leaving, the window losing focus), free of the platform's types.
// FInputEventSource hands such events to the input service, once a frame:
// SDL's event queue in a game, a scripted list in a test. Client side.

#include "Core/String.h"
#include "Input/InputCoreTypes.h"

enum class EInputEventType : uint8
{
    None,
    KeyDown,     // Key went down (a keyboard key or a mouse button)
    KeyUp,       // Key went up
    MouseMotion, // DeltaX right, DeltaY up, in mouse counts; X, Y the new position
    MouseWheel,  // DeltaY notches, positive away from the player (scrolling up)
    TextInput,   // Text typed (UTF-8)
    MouseLeft,   // the pointer left the viewport: no position until it moves again
    FocusLost,   // the window lost the keyboard: every key goes up
};

struct FInputEvent
{
    EInputEventType Type = EInputEventType::None;
    FKey Key;
    bool bRepeat = false; // a key held down repeating: changes nothing
    float DeltaX = 0.0f;
    float DeltaY = 0.0f;
    bool bHasPosition = false; // X, Y hold the pointer's viewport position
    float X = 0.0f;
    float Y = 0.0f;
    FString Text;

    static FInputEvent KeyDown(const FKey& InKey)
    {
        FInputEvent Out;
        Out.Type = EInputEventType::KeyDown;
        Out.Key = InKey;
        return Out;
    }
    static FInputEvent KeyUp(const FKey& InKey)
    {
        FInputEvent Out;
        Out.Type = EInputEventType::KeyUp;
        Out.Key = InKey;
        return Out;
    }
    // Moved by (Right, Up) counts to the viewport point (InX, InY).
    static FInputEvent MouseMotion(float Right, float Up, float InX, float InY)
    {
        FInputEvent Out;
        Out.Type = EInputEventType::MouseMotion;
        Out.DeltaX = Right;
        Out.DeltaY = Up;
        Out.bHasPosition = true;
        Out.X = InX;
        Out.Y = InY;
        return Out;
    }
    static FInputEvent TextInput(const FString& InText)
    {
        FInputEvent Out;
        Out.Type = EInputEventType::TextInput;
        Out.Text = InText;
        return Out;
    }
};

class FInputEventSource
{
public:
    virtual ~FInputEventSource() = default;
    // The next waiting event; false when there is none left this frame.
    virtual bool PollEvent(FInputEvent& OutEvent) = 0;
};
