// Keyboard and mouse: SDL's events in the engine's key names (one table),
// the mouse's sign, held against pressed-this-frame across frames, flushing
// and focus loss, typed text, the pointer position, the mouse modes and an
// injected event source.

#include "Input/InputState.h"

#include "Input/SdlInput.h"

#include <gtest/gtest.h>

#include <SDL.h>

#include <vector>

namespace
{
// Feeds hand-made SDL events into the input layer and checks what comes out at two levels. The
// translation tests pass one event at a time to TranslateSdlEvent and read the engine event it
// fills. The state tests queue events, call Update once to make a frame, and then ask the state
// about keys, motion, text and the pointer. FInputState::Get() hands back one shared object, so
// the fixture resets it before and after a test; a key left down would otherwise carry over into
// the next. An empty Update is how a test lets a frame pass.
SDL_Event Key(Uint32 Type, SDL_Keycode Sym, SDL_Scancode Scan = SDL_SCANCODE_UNKNOWN, Uint8 Repeat = 0)
{
    SDL_Event Event{};
    Event.type = Type;
    Event.key.keysym.sym = Sym;
    Event.key.keysym.scancode = Scan;
    Event.key.repeat = Repeat;
    return Event;
}

SDL_Event Button(Uint32 Type, Uint8 Which, Sint32 X = 0, Sint32 Y = 0)
{
    SDL_Event Event{};
    Event.type = Type;
    Event.button.button = Which;
    Event.button.x = X;
    Event.button.y = Y;
    return Event;
}

SDL_Event Motion(Sint32 XRel, Sint32 YRel, Sint32 X, Sint32 Y)
{
    SDL_Event Event{};
    Event.type = SDL_MOUSEMOTION;
    Event.motion.xrel = XRel;
    Event.motion.yrel = YRel;
    Event.motion.x = X;
    Event.motion.y = Y;
    return Event;
}

SDL_Event Window(Uint8 What)
{
    SDL_Event Event{};
    Event.type = SDL_WINDOWEVENT;
    Event.window.event = What;
    return Event;
}

SDL_Event Typed(const char* Text)
{
    SDL_Event Event{};
    Event.type = SDL_TEXTINPUT;
    // SDL's text field is a fixed array inside the event. The copy is cut to fit and still ends in
    // a zero, so Text need not outlive the call.
    SDL_strlcpy(Event.text.text, Text, sizeof(Event.text.text));
    return Event;
}

// A source that hands out its events once, in order.
class FScriptedSource : public FInputEventSource
{
public:
    // Next moves on with each event handed out and never goes back, so once the list is used up
    // later polls return false and leave OutEvent as it was.
    bool PollEvent(FInputEvent& OutEvent) override
    {
        if (Next >= Events.size())
            return false;
        OutEvent = Events[Next++];
        return true;
    }
    std::vector<FInputEvent> Events;
    size_t Next = 0;
};

class InputTest : public testing::Test
{
protected:
    void SetUp() override { State.Reset(); }
    void TearDown() override { State.Reset(); }
    // One frame in which Events arrive.
    void Frame(std::initializer_list<FInputEvent> Events = {})
    {
        // Everything goes into the queue before the single Update, so the events share one frame.
        // With an empty list the Update still runs and ends the previous frame's presses, deltas
        // and text.
        for (const FInputEvent& Each : Events)
            State.QueueEvent(Each);
        State.Update();
    }

    FInputState& State = FInputState::Get();
};
} // namespace

TEST(SdlInputTest, EventsMapToTheEnginesKeyNames)
{
    struct FRow
    {
        SDL_Event Event;
        EInputEventType Type;
        const char* KeyName;
    };
    // Several codes may share a name: Return and the keypad's Enter both give Enter, while the
    // keypad's period is Decimal and stays apart from Period. Rows for motion, text and window
    // events expect None, since they carry no key.
    const FRow Rows[] = {
        {Key(SDL_KEYDOWN, SDLK_a), EInputEventType::KeyDown, "A"},
        {Key(SDL_KEYDOWN, SDLK_z), EInputEventType::KeyDown, "Z"},
        {Key(SDL_KEYUP, SDLK_w), EInputEventType::KeyUp, "W"},
        {Key(SDL_KEYDOWN, SDLK_1), EInputEventType::KeyDown, "One"},
        {Key(SDL_KEYDOWN, SDLK_4), EInputEventType::KeyDown, "Four"},
        {Key(SDL_KEYDOWN, SDLK_0), EInputEventType::KeyDown, "Zero"},
        {Key(SDL_KEYDOWN, SDLK_SPACE), EInputEventType::KeyDown, "SpaceBar"},
        {Key(SDL_KEYDOWN, SDLK_RETURN), EInputEventType::KeyDown, "Enter"},
        {Key(SDL_KEYDOWN, SDLK_KP_ENTER), EInputEventType::KeyDown, "Enter"},
        {Key(SDL_KEYDOWN, SDLK_ESCAPE), EInputEventType::KeyDown, "Escape"},
        {Key(SDL_KEYDOWN, SDLK_BACKSPACE), EInputEventType::KeyDown, "BackSpace"},
        {Key(SDL_KEYDOWN, SDLK_TAB), EInputEventType::KeyDown, "Tab"},
        {Key(SDL_KEYDOWN, SDLK_UP), EInputEventType::KeyDown, "Up"},
        {Key(SDL_KEYDOWN, SDLK_DOWN), EInputEventType::KeyDown, "Down"},
        {Key(SDL_KEYDOWN, SDLK_LEFT), EInputEventType::KeyDown, "Left"},
        {Key(SDL_KEYDOWN, SDLK_RIGHT), EInputEventType::KeyDown, "Right"},
        {Key(SDL_KEYDOWN, SDLK_LSHIFT), EInputEventType::KeyDown, "LeftShift"},
        {Key(SDL_KEYDOWN, SDLK_RSHIFT), EInputEventType::KeyDown, "RightShift"},
        {Key(SDL_KEYDOWN, SDLK_LCTRL), EInputEventType::KeyDown, "LeftControl"},
        {Key(SDL_KEYDOWN, SDLK_RCTRL), EInputEventType::KeyDown, "RightControl"},
        {Key(SDL_KEYDOWN, SDLK_LEFTBRACKET), EInputEventType::KeyDown, "LeftBracket"},
        {Key(SDL_KEYDOWN, SDLK_RIGHTBRACKET), EInputEventType::KeyDown, "RightBracket"},
        {Key(SDL_KEYDOWN, SDLK_MINUS), EInputEventType::KeyDown, "Hyphen"},
        {Key(SDL_KEYDOWN, SDLK_PERIOD), EInputEventType::KeyDown, "Period"},
        {Key(SDL_KEYDOWN, SDLK_KP_PERIOD), EInputEventType::KeyDown, "Decimal"},
        {Key(SDL_KEYDOWN, SDLK_SEMICOLON), EInputEventType::KeyDown, "Semicolon"},
        {Key(SDL_KEYDOWN, SDLK_COLON), EInputEventType::KeyDown, "Colon"},
        {Key(SDL_KEYDOWN, SDLK_F1), EInputEventType::KeyDown, "F1"},
        {Key(SDL_KEYDOWN, SDLK_F12), EInputEventType::KeyDown, "F12"},
        {Key(SDL_KEYDOWN, SDLK_KP_7), EInputEventType::KeyDown, "NumPadSeven"},
        // A Cyrillic layout's letter has no engine name: the key's place names it.
        {Key(SDL_KEYDOWN, 0x0444, SDL_SCANCODE_A), EInputEventType::KeyDown, "A"},
        {Key(SDL_KEYDOWN, 0x0439, SDL_SCANCODE_1), EInputEventType::KeyDown, "One"},
        {Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT), EInputEventType::KeyDown, "LeftMouseButton"},
        {Button(SDL_MOUSEBUTTONUP, SDL_BUTTON_RIGHT), EInputEventType::KeyUp, "RightMouseButton"},
        {Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_MIDDLE), EInputEventType::KeyDown, "MiddleMouseButton"},
        {Motion(3, 4, 10, 10), EInputEventType::MouseMotion, "None"},
        {Typed("a"), EInputEventType::TextInput, "None"},
        {Window(SDL_WINDOWEVENT_FOCUS_LOST), EInputEventType::FocusLost, "None"},
        {Window(SDL_WINDOWEVENT_LEAVE), EInputEventType::MouseLeft, "None"},
    };
    for (const FRow& Row : Rows)
    {
        SCOPED_TRACE(Row.KeyName);
        FInputEvent Out;
        ASSERT_TRUE(KXInput::TranslateSdlEvent(Row.Event, Out));
        EXPECT_EQ(Out.Type, Row.Type);
        EXPECT_EQ(Out.Key, FKey(Row.KeyName));
        EXPECT_EQ(Out.Key.ToString(), FString(Row.KeyName));
    }
    EXPECT_EQ(FKey("LeftBracket"), EKeys::LeftBracket);
    EXPECT_EQ(FKey("spacebar"), EKeys::SpaceBar); // names ignore case

    // Not input, or a key with no name at all: nothing.
    SDL_Event Quit{};
    Quit.type = SDL_QUIT;
    // The letter 0x0444 appears in the table too, but there with a scancode to fall back on. Here
    // the scancode is unknown, so neither lookup finds a name.
    const SDL_Event NotInput[] = {Quit, Window(SDL_WINDOWEVENT_RESIZED), Key(SDL_KEYDOWN, 0x0444),
                                  Button(SDL_MOUSEBUTTONDOWN, 9)};
    for (const SDL_Event& Each : NotInput)
    {
        FInputEvent Out;
        EXPECT_FALSE(KXInput::TranslateSdlEvent(Each, Out));
        EXPECT_EQ(Out.Type, EInputEventType::None);
    }
}

TEST(SdlInputTest, MouseMotionUpIsPositiveY)
{
    FInputEvent Out;
    // The movement changes sign on Y, 5 becoming -5, but the position does not: 360 down the
    // window stays 360.
    ASSERT_TRUE(KXInput::TranslateSdlEvent(Motion(7, 5, 640, 360), Out)); // SDL: 5 down
    EXPECT_EQ(Out.DeltaX, 7.0f);
    EXPECT_EQ(Out.DeltaY, -5.0f);
    EXPECT_TRUE(Out.bHasPosition);
    EXPECT_EQ(Out.X, 640.0f);
    EXPECT_EQ(Out.Y, 360.0f);
    ASSERT_TRUE(KXInput::TranslateSdlEvent(Motion(0, -9, 640, 351), Out));
    EXPECT_EQ(Out.DeltaY, 9.0f);
}

TEST_F(InputTest, MouseMotionSumsOverOneFrame)
{
    KXInput::QueueSdlEvent(Motion(3, -2, 100, 98));
    KXInput::QueueSdlEvent(Motion(4, 6, 104, 104));
    // X adds up to 3 + 4 = 7. Y is turned over before the sum, so -2 and 6 become 2 and -6 and
    // give -4.
    State.Update();
    EXPECT_EQ(State.GetMouseDeltaX(), 7.0f);
    EXPECT_EQ(State.GetMouseDeltaY(), -4.0f);
    EXPECT_EQ(State.GetKeyValue(EKeys::MouseX), 7.0f);
    EXPECT_EQ(State.GetKeyValue(EKeys::MouseY), -4.0f);
    // A frame without motion must read zero, or the last movement would go on being applied while
    // the mouse lies still.
    Frame();
    EXPECT_EQ(State.GetMouseDeltaX(), 0.0f);
    EXPECT_EQ(State.GetMouseDeltaY(), 0.0f);
}

TEST_F(InputTest, PressedIsThisFrameOnlyWhileHeldLasts)
{
    Frame({FInputEvent::KeyDown(EKeys::W)});
    EXPECT_TRUE(State.IsKeyDown(EKeys::W));
    EXPECT_TRUE(State.WasKeyJustPressed(EKeys::W));
    EXPECT_EQ(State.GetKeyValue(EKeys::W), 1.0f);

    FInputEvent Repeat = FInputEvent::KeyDown(EKeys::W);
    Repeat.bRepeat = true;
    Frame({Repeat});
    EXPECT_TRUE(State.IsKeyDown(EKeys::W));
    EXPECT_FALSE(State.WasKeyJustPressed(EKeys::W));

    Frame({FInputEvent::KeyUp(EKeys::W)});
    EXPECT_FALSE(State.IsKeyDown(EKeys::W));
    EXPECT_TRUE(State.WasKeyJustReleased(EKeys::W));
    Frame();
    EXPECT_FALSE(State.WasKeyJustReleased(EKeys::W));

    // A tap within one frame still counts as a press.
    Frame({FInputEvent::KeyDown(EKeys::SpaceBar), FInputEvent::KeyUp(EKeys::SpaceBar)});
    // Both events fall in one Update, so the press is recorded apart from the held state, which
    // already ends as up. Judged by the held state alone, the tap would be lost.
    EXPECT_TRUE(State.WasKeyJustPressed(EKeys::SpaceBar));
    EXPECT_FALSE(State.IsKeyDown(EKeys::SpaceBar));

    // A mouse button is a key like any other; the wheel presses its scroll keys.
    FInputEvent Wheel;
    // A DeltaY of 1 has to show both as a press of the scroll-up key and as the axis value 1.
    Wheel.Type = EInputEventType::MouseWheel;
    Wheel.DeltaY = 1.0f;
    Frame({FInputEvent::KeyDown(EKeys::LeftMouseButton), Wheel});
    EXPECT_TRUE(State.WasKeyJustPressed(EKeys::LeftMouseButton));
    EXPECT_TRUE(State.WasKeyJustPressed(EKeys::MouseScrollUp));
    EXPECT_FALSE(State.WasKeyJustPressed(EKeys::MouseScrollDown));
    EXPECT_EQ(State.GetKeyValue(EKeys::MouseWheelAxis), 1.0f);
}

TEST_F(InputTest, FlushedAndUnfocusedKeysStayUpUntilPressedAgain)
{
    Frame({FInputEvent::KeyDown(EKeys::W), FInputEvent::KeyDown(EKeys::LeftShift)});
    State.FlushPressedKeys();
    EXPECT_FALSE(State.IsKeyDown(EKeys::W));
    EXPECT_FALSE(State.WasKeyJustPressed(EKeys::W));
    Frame();
    EXPECT_FALSE(State.IsKeyDown(EKeys::LeftShift)); // still physically held: up all the same
    // The flush already put the key up, so the real release finds nothing to release and must not
    // be reported as one.
    Frame({FInputEvent::KeyUp(EKeys::W)});
    EXPECT_FALSE(State.WasKeyJustReleased(EKeys::W));
    Frame({FInputEvent::KeyDown(EKeys::W)});
    EXPECT_TRUE(State.WasKeyJustPressed(EKeys::W));

    // W is down again from the press above. Losing focus lifts it as a flush does, but here a
    // release is reported, so code waiting for one hears of it.
    KXInput::QueueSdlEvent(Window(SDL_WINDOWEVENT_FOCUS_LOST));
    State.Update();
    EXPECT_FALSE(State.IsKeyDown(EKeys::W));
    EXPECT_TRUE(State.WasKeyJustReleased(EKeys::W));
}

TEST_F(InputTest, TypedTextLastsOneFrame)
{
    // SDL can deliver typing in pieces; the pieces of one frame are joined in order. The last two
    // bytes are one UTF-8 letter and must come through unchanged.
    KXInput::QueueSdlEvent(Typed("Sa"));
    KXInput::QueueSdlEvent(Typed("rge\xC3\xA9"));
    State.Update();
    EXPECT_EQ(State.GetTypedText(), FString("Sarge\xC3\xA9"));
    Frame();
    EXPECT_TRUE(State.GetTypedText().IsEmpty());

    // More than a frame can hold: the rest of that frame's typing is dropped.
    for (int32 I = 0; I < 40; ++I)
        State.QueueEvent(FInputEvent::TextInput("12345678"));
    // 40 pieces of 8 characters offer 320, of which the first 32 pieces fill the 256 kept.
    State.Update();
    EXPECT_EQ(State.GetTypedText().Len(), 256);
}

TEST_F(InputTest, ThePointerHasAPositionOnlyOverTheViewport)
{
    float X = 0.0f;
    float Y = 0.0f;
    // Starting from 0 shows that the call writes -1 to both even when it returns false, so a
    // caller must check the result before using them.
    EXPECT_FALSE(State.GetMousePosition(X, Y));
    EXPECT_EQ(X, -1.0f);
    EXPECT_EQ(Y, -1.0f);
    KXInput::QueueSdlEvent(Motion(2, 2, 640, 360));
    State.Update();
    EXPECT_TRUE(State.GetMousePosition(X, Y));
    EXPECT_EQ(X, 640.0f);
    EXPECT_EQ(Y, 360.0f);
    KXInput::QueueSdlEvent(Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 700, 400));
    State.Update();
    EXPECT_TRUE(State.GetMousePosition(X, Y));
    EXPECT_EQ(X, 700.0f);
    // Leaving forgets the last position rather than keeping 700, 400, so nothing is pointed at
    // from a stale place.
    KXInput::QueueSdlEvent(Window(SDL_WINDOWEVENT_LEAVE));
    State.Update();
    EXPECT_FALSE(State.GetMousePosition(X, Y));
    EXPECT_EQ(X, -1.0f);
}

TEST_F(InputTest, GameOnlyCapturesTheMouseUnlessTheCursorIsWanted)
{
    // Captured and shown are separate answers, not opposites: in the last case the mouse is not
    // captured and no cursor is shown either.
    struct FCase
    {
        EInputMode Mode;
        bool bCursorWanted;
        bool bCaptured;
        bool bShown;
    };
    const FCase Cases[] = {{EInputMode::GameOnly, false, true, false},
                           {EInputMode::GameOnly, true, false, true},
                           {EInputMode::GameAndUI, true, false, true},
                           {EInputMode::GameAndUI, false, false, false}};
    for (const FCase& Case : Cases)
    {
        State.SetInputMode(Case.Mode);
        State.SetCursorWanted(Case.bCursorWanted);
        EXPECT_EQ(State.IsMouseCaptured(), Case.bCaptured);
        EXPECT_EQ(State.IsCursorShown(), Case.bShown);
    }
}

TEST_F(InputTest, AnInjectedSourceFeedsEachFrameBeforeTheQueue)
{
    FScriptedSource Source;
    Source.Events = {FInputEvent::KeyDown(EKeys::Escape), FInputEvent::MouseMotion(5.0f, 1.0f, 10.0f, 20.0f)};
    State.SetEventSource(&Source);
    // Queued before the Update yet handled after the source's press. In the other order Escape
    // would end the frame still down.
    State.QueueEvent(FInputEvent::KeyUp(EKeys::Escape));
    State.Update();
    EXPECT_TRUE(State.WasKeyJustPressed(EKeys::Escape));
    EXPECT_FALSE(State.IsKeyDown(EKeys::Escape)); // the queued release came after
    EXPECT_EQ(State.GetMouseDeltaX(), 5.0f);
    EXPECT_EQ(Source.Next, 2u);
    State.Update();
    EXPECT_FALSE(State.WasKeyJustPressed(EKeys::Escape));
    // Source dies when the test returns, while TearDown still uses the state afterwards, so the
    // pointer is cleared first.
    State.SetEventSource(nullptr);
}
