#pragma once
// SDL's events in the engine's terms. TranslateSdlEvent is the one mapping
// from an SDL event to an FInputEvent (keys by the layout's key code, or by
// the key's place when the layout's code has no engine name; mouse motion
// with Y turned to mean up). FSdlInputSource drains SDL's event queue for
// the input service and hands every event that is not keyboard, mouse or
// text to the platform's handler (window, quit). Client side, game thread.
// - Only while SDL's video or events are up; otherwise the source is empty.

#include "Input/InputEvent.h"

#include <functional>

union SDL_Event;

namespace KXInput
{
// False (and Out untouched) for an event that is not input or a key with no
// engine name.
[[nodiscard]] bool TranslateSdlEvent(const SDL_Event& Event, FInputEvent& Out);
FKey KeyFromSdlKeycode(int32 Keycode);
FKey KeyFromSdlScancode(int32 Scancode);
FKey KeyFromSdlMouseButton(int32 Button);
// Translates Event and queues it for the next input update (a platform
// that pumps SDL's queue itself).
void QueueSdlEvent(const SDL_Event& Event);
// The window was closed or the desktop asked the program to quit.
bool IsQuitEvent(const SDL_Event& Event);
} // namespace KXInput

class FSdlInputSource : public FInputEventSource
{
public:
    using FOtherEventHandler = std::function<void(const SDL_Event& Event)>;

    FSdlInputSource() = default;
    explicit FSdlInputSource(FOtherEventHandler InOnOtherEvent) : OnOtherEvent(std::move(InOnOtherEvent)) {}
    bool PollEvent(FInputEvent& OutEvent) override;

    // Window, quit and every other non-input event (also a window event that
    // became a FocusLost or MouseLeft).
    FOtherEventHandler OnOtherEvent;
};
