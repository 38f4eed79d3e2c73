#pragma once
// The engine's maths in one include: scalars, vectors, rotators, quaternions,
// matrices, transforms, 2D boxes and colours. Engine space is centimetres,
// X forward, Y right, Z up (left-handed).

#include "Core/Box2D.h"
#include "Core/Color.h"
#include "Core/MathUtility.h"
#include "Core/Matrix.h"
#include "Core/Quat.h"
#include "Core/Rotator.h"
#include "Core/Transform.h"
#include "Core/Vector.h"
#include "Core/Vector2D.h"
