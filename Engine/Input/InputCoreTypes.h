#pragma once
// FKey: a keyboard key, mouse button or mouse axis by the engine's key name
// ("A", "SpaceBar", "LeftMouseButton", "MouseX"); EKeys holds every key the
// engine knows. Names compare without regard to case. Client side; plain
// values, safe to copy anywhere.
// - A key made from an unknown name is valid but never held or pressed.
// - The EKeys constants are ready for any static of a file that includes
//   this header (they are defined before it).

#include "Core/Name.h"

struct FKey
{
    FKey() = default;
    FKey(FName InName) : KeyName(InName) {}
    FKey(const char* InName) : KeyName(InName) {}

    bool IsValid() const { return !KeyName.IsNone(); }
    FName GetFName() const { return KeyName; }
    FString ToString() const { return KeyName.ToString(); }
    bool IsMouseButton() const;
    // A mouse axis (MouseX, MouseY, MouseWheelAxis): it has a value, never a press.
    bool IsAxis() const;

    friend bool operator==(const FKey& A, const FKey& B) { return A.KeyName == B.KeyName; }
    friend bool operator!=(const FKey& A, const FKey& B) { return !(A == B); }

private:
    FName KeyName;
};

template <> struct std::hash<FKey>
{
    size_t operator()(const FKey& Key) const { return std::hash<FName>{}(Key.GetFName()); }
};

namespace EKeys
{
// clang-format off
inline const FKey A("A"), B("B"), C("C"), D("D"), E("E"), F("F"), G("G"), H("H"), I("I"), J("J"), K("K"),
    L("L"), M("M"), N("N"), O("O"), P("P"), Q("Q"), R("R"), S("S"), T("T"), U("U"), V("V"), W("W"), X("X"),
    Y("Y"), Z("Z");
inline const FKey Zero("Zero"), One("One"), Two("Two"), Three("Three"), Four("Four"), Five("Five"),
    Six("Six"), Seven("Seven"), Eight("Eight"), Nine("Nine");
inline const FKey NumPadZero("NumPadZero"), NumPadOne("NumPadOne"), NumPadTwo("NumPadTwo"),
    NumPadThree("NumPadThree"), NumPadFour("NumPadFour"), NumPadFive("NumPadFive"), NumPadSix("NumPadSix"),
    NumPadSeven("NumPadSeven"), NumPadEight("NumPadEight"), NumPadNine("NumPadNine");
inline const FKey Multiply("Multiply"), Add("Add"), Subtract("Subtract"), Decimal("Decimal"), Divide("Divide");
inline const FKey F1("F1"), F2("F2"), F3("F3"), F4("F4"), F5("F5"), F6("F6"), F7("F7"), F8("F8"), F9("F9"),
    F10("F10"), F11("F11"), F12("F12");
inline const FKey SpaceBar("SpaceBar"), Enter("Enter"), Escape("Escape"), BackSpace("BackSpace"), Tab("Tab"),
    CapsLock("CapsLock"), Pause("Pause"), Insert("Insert"), Delete("Delete"), Home("Home"), End("End"),
    PageUp("PageUp"), PageDown("PageDown");
inline const FKey Up("Up"), Down("Down"), Left("Left"), Right("Right");
inline const FKey LeftShift("LeftShift"), RightShift("RightShift"), LeftControl("LeftControl"),
    RightControl("RightControl"), LeftAlt("LeftAlt"), RightAlt("RightAlt"), LeftCommand("LeftCommand"),
    RightCommand("RightCommand");
inline const FKey Semicolon("Semicolon"), Colon("Colon"), Equals("Equals"), Comma("Comma"), Hyphen("Hyphen"),
    Underscore("Underscore"), Period("Period"), Slash("Slash"), Backslash("Backslash"), Tilde("Tilde"),
    LeftBracket("LeftBracket"), RightBracket("RightBracket"), Apostrophe("Apostrophe");
inline const FKey LeftMouseButton("LeftMouseButton"), RightMouseButton("RightMouseButton"),
    MiddleMouseButton("MiddleMouseButton"), ThumbMouseButton("ThumbMouseButton"),
    ThumbMouseButton2("ThumbMouseButton2"), MouseScrollUp("MouseScrollUp"), MouseScrollDown("MouseScrollDown");
inline const FKey MouseX("MouseX"), MouseY("MouseY"), MouseWheelAxis("MouseWheelAxis");
// clang-format on
} // namespace EKeys
