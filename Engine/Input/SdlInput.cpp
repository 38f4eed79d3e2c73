/*
 * Maps SDL's keyboard, mouse, text and window events to engine events through fixed tables and
 * index arithmetic. Both ways in share TranslateSdlEvent: FSdlInputSource pulls from SDL's queue
 * when the input state polls it, and QueueSdlEvent pushes an event that someone else has already
 * taken from that queue. A key is looked up by its layout code first and by its place on the board
 * second, and an event without an engine meaning is refused rather than passed on blank.
 */
#include "Input/SdlInput.h"

#include "Input/InputState.h"

#include <iterator>

#include <SDL.h>

namespace
{
// One table row. Code is a key code in one table and a scan code in the other, and the two number
// ranges overlap in meaning, so a lookup must pair the table with the right kind of code.
struct FKeyRow
{
    int32 Code;
    const char* Name; // the engine's key name
};

// SDL's key codes (what the layout's key means) to the engine's key names.
constexpr FKeyRow KeycodeRows[] = {
    {SDLK_SPACE, "SpaceBar"},
    {SDLK_RETURN, "Enter"},
    {SDLK_KP_ENTER, "Enter"},
    {SDLK_ESCAPE, "Escape"},
    {SDLK_BACKSPACE, "BackSpace"},
    {SDLK_TAB, "Tab"},
    {SDLK_UP, "Up"},
    {SDLK_DOWN, "Down"},
    {SDLK_LEFT, "Left"},
    {SDLK_RIGHT, "Right"},
    {SDLK_LSHIFT, "LeftShift"},
    {SDLK_RSHIFT, "RightShift"},
    {SDLK_LCTRL, "LeftControl"},
    {SDLK_RCTRL, "RightControl"},
    {SDLK_LALT, "LeftAlt"},
    {SDLK_RALT, "RightAlt"},
    {SDLK_LGUI, "LeftCommand"},
    {SDLK_RGUI, "RightCommand"},
    {SDLK_LEFTBRACKET, "LeftBracket"},
    {SDLK_RIGHTBRACKET, "RightBracket"},
    {SDLK_MINUS, "Hyphen"},
    {SDLK_UNDERSCORE, "Underscore"},
    {SDLK_EQUALS, "Equals"},
    {SDLK_PERIOD, "Period"},
    {SDLK_COMMA, "Comma"},
    {SDLK_SLASH, "Slash"},
    {SDLK_BACKSLASH, "Backslash"},
    {SDLK_SEMICOLON, "Semicolon"},
    {SDLK_COLON, "Colon"},
    {SDLK_QUOTE, "Apostrophe"},
    {SDLK_BACKQUOTE, "Tilde"},
    {SDLK_CAPSLOCK, "CapsLock"},
    {SDLK_PAUSE, "Pause"},
    {SDLK_INSERT, "Insert"},
    {SDLK_DELETE, "Delete"},
    {SDLK_HOME, "Home"},
    {SDLK_END, "End"},
    {SDLK_PAGEUP, "PageUp"},
    {SDLK_PAGEDOWN, "PageDown"},
    {SDLK_F1, "F1"},
    {SDLK_F2, "F2"},
    {SDLK_F3, "F3"},
    {SDLK_F4, "F4"},
    {SDLK_F5, "F5"},
    {SDLK_F6, "F6"},
    {SDLK_F7, "F7"},
    {SDLK_F8, "F8"},
    {SDLK_F9, "F9"},
    {SDLK_F10, "F10"},
    {SDLK_F11, "F11"},
    {SDLK_F12, "F12"},
    {SDLK_KP_0, "NumPadZero"},
    {SDLK_KP_1, "NumPadOne"},
    {SDLK_KP_2, "NumPadTwo"},
    {SDLK_KP_3, "NumPadThree"},
    {SDLK_KP_4, "NumPadFour"},
    {SDLK_KP_5, "NumPadFive"},
    {SDLK_KP_6, "NumPadSix"},
    {SDLK_KP_7, "NumPadSeven"},
    {SDLK_KP_8, "NumPadEight"},
    {SDLK_KP_9, "NumPadNine"},
    {SDLK_KP_PERIOD, "Decimal"},
    {SDLK_KP_PLUS, "Add"},
    {SDLK_KP_MINUS, "Subtract"},
    {SDLK_KP_MULTIPLY, "Multiply"},
    {SDLK_KP_DIVIDE, "Divide"},
};

// SDL's scan codes (where the key sits) for layouts whose key codes have no
// engine name, such as a Cyrillic layout's letters.
constexpr FKeyRow ScancodeRows[] = {
    {SDL_SCANCODE_SPACE, "SpaceBar"},
    {SDL_SCANCODE_RETURN, "Enter"},
    {SDL_SCANCODE_ESCAPE, "Escape"},
    {SDL_SCANCODE_BACKSPACE, "BackSpace"},
    {SDL_SCANCODE_TAB, "Tab"},
    {SDL_SCANCODE_MINUS, "Hyphen"},
    {SDL_SCANCODE_EQUALS, "Equals"},
    {SDL_SCANCODE_LEFTBRACKET, "LeftBracket"},
    {SDL_SCANCODE_RIGHTBRACKET, "RightBracket"},
    {SDL_SCANCODE_BACKSLASH, "Backslash"},
    {SDL_SCANCODE_SEMICOLON, "Semicolon"},
    {SDL_SCANCODE_APOSTROPHE, "Apostrophe"},
    {SDL_SCANCODE_GRAVE, "Tilde"},
    {SDL_SCANCODE_COMMA, "Comma"},
    {SDL_SCANCODE_PERIOD, "Period"},
    {SDL_SCANCODE_SLASH, "Slash"},
};

// Indexed by the digit's value, so zero comes first although SDL's scan codes place it after nine.
constexpr const char* DigitNames[10] = {"Zero", "One", "Two",   "Three", "Four",
                                        "Five", "Six", "Seven", "Eight", "Nine"};
constexpr const char* LetterNames[26] = {"A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M",
                                         "N", "O", "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z"};

// Walks the rows in order and takes the first match. An unknown code gives a default FKey, which
// callers detect with IsValid.
FKey FindRow(const FKeyRow* Rows, size_t Count, int32 Code)
{
    for (size_t I = 0; I < Count; ++I)
        if (Rows[I].Code == Code)
            return FKey(Rows[I].Name);
    return FKey();
}
} // namespace

FKey KXInput::KeyFromSdlKeycode(int32 Keycode)
{
    // SDL's letter codes are the lowercase ASCII values in a row: 'c' - 'a' is 2, which picks "C".
    // Digits work the same way, so neither needs table rows.
    if (Keycode >= SDLK_a && Keycode <= SDLK_z)
        return FKey(LetterNames[Keycode - SDLK_a]);
    if (Keycode >= SDLK_0 && Keycode <= SDLK_9)
        return FKey(DigitNames[Keycode - SDLK_0]);
    return FindRow(KeycodeRows, std::size(KeycodeRows), Keycode);
}

FKey KXInput::KeyFromSdlScancode(int32 Scancode)
{
    if (Scancode >= SDL_SCANCODE_A && Scancode <= SDL_SCANCODE_Z)
        return FKey(LetterNames[Scancode - SDL_SCANCODE_A]);
    // Scan codes run from 1 to 9 and then 0. SDL_SCANCODE_3 gives 2 + 1 = 3, "Three"; zero would
    // fall outside this formula and has its own test below.
    if (Scancode >= SDL_SCANCODE_1 && Scancode <= SDL_SCANCODE_9)
        return FKey(DigitNames[Scancode - SDL_SCANCODE_1 + 1]);
    if (Scancode == SDL_SCANCODE_0)
        return FKey(DigitNames[0]);
    return FindRow(ScancodeRows, std::size(ScancodeRows), Scancode);
}

// A button beyond these five gives an invalid key, which makes TranslateSdlEvent refuse the click.
FKey KXInput::KeyFromSdlMouseButton(int32 Button)
{
    switch (Button)
    {
    case SDL_BUTTON_LEFT:
        return EKeys::LeftMouseButton;
    case SDL_BUTTON_RIGHT:
        return EKeys::RightMouseButton;
    case SDL_BUTTON_MIDDLE:
        return EKeys::MiddleMouseButton;
    case SDL_BUTTON_X1:
        return EKeys::ThumbMouseButton;
    case SDL_BUTTON_X2:
        return EKeys::ThumbMouseButton2;
    default:
        return FKey();
    }
}

bool KXInput::TranslateSdlEvent(const SDL_Event& Event, FInputEvent& Out)
{
    // Built aside and copied to Out only on success, which is what keeps Out unchanged on the
    // early returns.
    FInputEvent Made;
    switch (Event.type)
    {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
    {
        // The layout's meaning wins, so a key that types A is "A" wherever it sits. The scan code
        // is asked only when the layout's code has no name here.
        FKey Key = KeyFromSdlKeycode(Event.key.keysym.sym);
        if (!Key.IsValid())
            Key = KeyFromSdlScancode(Event.key.keysym.scancode);
        if (!Key.IsValid())
            return false;
        Made.Type = Event.type == SDL_KEYDOWN ? EInputEventType::KeyDown : EInputEventType::KeyUp;
        Made.Key = Key;
        // Passed on rather than filtered: FInputState::ApplyEvent is where repeats are ignored.
        Made.bRepeat = Event.key.repeat != 0;
        break;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
    {
        const FKey Key = KeyFromSdlMouseButton(Event.button.button);
        if (!Key.IsValid())
            return false;
        Made.Type = Event.type == SDL_MOUSEBUTTONDOWN ? EInputEventType::KeyDown : EInputEventType::KeyUp;
        Made.Key = Key;
        // A click brings its own position, so the pointer is right even when no motion event came
        // before it.
        Made.bHasPosition = true;
        Made.X = static_cast<float>(Event.button.x);
        Made.Y = static_cast<float>(Event.button.y);
        break;
    }
    case SDL_MOUSEMOTION:
        // SDL's y grows downward: the engine's MouseY is positive upward.
        Made = FInputEvent::MouseMotion(
            static_cast<float>(Event.motion.xrel), -static_cast<float>(Event.motion.yrel),
            static_cast<float>(Event.motion.x), static_cast<float>(Event.motion.y));
        break;
    case SDL_MOUSEWHEEL:
    {
        // With flipped scrolling SDL reports the amounts negated. Multiplying by -1 restores the
        // common meaning: a flipped y of -1 becomes +1, a notch away from the player.
        const float Flip = Event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0f : 1.0f;
        Made.Type = EInputEventType::MouseWheel;
        Made.DeltaX = static_cast<float>(Event.wheel.x) * Flip;
        Made.DeltaY = static_cast<float>(Event.wheel.y) * Flip;
        break;
    }
    case SDL_TEXTINPUT:
        Made = FInputEvent::TextInput(FString(static_cast<int32>(sizeof(Event.text.text)), Event.text.text));
        break;
    case SDL_WINDOWEVENT:
        // Two window events matter to input state; the others return false and so reach only the
        // source's OnOtherEvent handler.
        if (Event.window.event == SDL_WINDOWEVENT_FOCUS_LOST)
            Made.Type = EInputEventType::FocusLost;
        else if (Event.window.event == SDL_WINDOWEVENT_LEAVE)
            Made.Type = EInputEventType::MouseLeft;
        else
            return false;
        break;
    default:
        return false;
    }
    Out = Made;
    return true;
}

// Events that do not translate are dropped here without notice, since this path has no handler for
// them.
void KXInput::QueueSdlEvent(const SDL_Event& Event)
{
    FInputEvent Made;
    if (TranslateSdlEvent(Event, Made))
        FInputState::Get().QueueEvent(Made);
}

bool FSdlInputSource::PollEvent(FInputEvent& OutEvent)
{
    // SDL_WasInit returns the mask of the named subsystems that are up, so zero means neither is
    // and the queue must not be polled.
    if (SDL_WasInit(SDL_INIT_VIDEO | SDL_INIT_EVENTS) == 0)
        return false;
    SDL_Event Event;
    // Loops past events that do not translate. The caller takes false as "nothing left", so
    // returning it for a mere window move would put off the input behind it.
    while (SDL_PollEvent(&Event) != 0)
    {
        const bool bInput = Event.type == SDL_KEYDOWN || Event.type == SDL_KEYUP ||
                            Event.type == SDL_MOUSEBUTTONDOWN || Event.type == SDL_MOUSEBUTTONUP ||
                            Event.type == SDL_MOUSEMOTION || Event.type == SDL_MOUSEWHEEL ||
                            Event.type == SDL_TEXTINPUT;
        // The handler runs before translation, so a lost focus reaches both the platform and the
        // input state. A key without an engine name still counts as input and is not handed over.
        if (!bInput && OnOtherEvent)
            OnOtherEvent(Event);
        if (KXInput::TranslateSdlEvent(Event, OutEvent))
            return true;
    }
    return false;
}

bool KXInput::IsQuitEvent(const SDL_Event& Event)
{
    return Event.type == SDL_QUIT;
}
