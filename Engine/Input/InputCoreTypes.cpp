/*
 * Sorts keys into mouse buttons and mouse axes by comparing them with EKeys; scroll up and down
 * count as buttons, MouseWheelAxis as an axis.
 */
#include "Input/InputCoreTypes.h"

bool FKey::IsMouseButton() const
{
    return *this == EKeys::LeftMouseButton || *this == EKeys::RightMouseButton ||
           *this == EKeys::MiddleMouseButton || *this == EKeys::ThumbMouseButton ||
           *this == EKeys::ThumbMouseButton2 || *this == EKeys::MouseScrollUp ||
           *this == EKeys::MouseScrollDown;
}

bool FKey::IsAxis() const
{
    return *this == EKeys::MouseX || *this == EKeys::MouseY || *this == EKeys::MouseWheelAxis;
}
