#pragma once
// The test fixture level: a small battlefield that tests build through the
// level builder's seam in place of a real level. Three posts, two fall-back
// spots, one tank spot per side, the default start, a fixed truck route, two
// landmarks, a ground slab and three boxes (each also a collision hull, so
// rays hit them and a picture has shadows). Game metres, Y up.
// - FScopedFixtureLevel puts the fixture (clear, or under a light height
//   fog) into the seam for its scope and puts back what was there before.

#include "Core/CoreMath.h"
#include "Levels/KXLevelBuilder.h"

namespace KXTest
{
// Where the fixture puts things, for tests to check against.
namespace Fixture
{
inline const FVector Posts[3] = {FVector(-6.0, 0.0, 22.0), FVector(0.0, 0.0, 18.0), FVector(6.0, 0.0, 22.0)};
inline const FVector FallBack[2] = {FVector(-4.0, 0.0, 8.0), FVector(4.0, 0.0, 8.0)};
inline const FVector TankUs(-10.0, 0.0, 40.0);
inline const FVector TankDe(10.0, 0.0, 6.0);
inline const FVector TowerCentre(0.0, 1.5, 14.0); // the 3 m box behind the middle post
inline const FVector TowerSize(3.0, 3.0, 3.0);
inline constexpr double GroundTopY = 0.0; // the slab's top face
} // namespace Fixture

void BuildFixtureLevel(FKXLevelBuilder& B);
// The same level under a light height fog, with a sky panorama named (the
// white fallback where none ships) and visual-only fields around the slab
// out to the horizon.
void BuildFoggyFixtureLevel(FKXLevelBuilder& B);

enum class EFixtureWeather
{
    Clear,
    Fog,
};

class FScopedFixtureLevel
{
public:
    explicit FScopedFixtureLevel(EFixtureWeather Weather = EFixtureWeather::Clear)
        : Previous(FKXLevelBuilder::LevelOverride)
    {
        FKXLevelBuilder::LevelOverride =
            Weather == EFixtureWeather::Fog ? &BuildFoggyFixtureLevel : &BuildFixtureLevel;
    }
    ~FScopedFixtureLevel() { FKXLevelBuilder::LevelOverride = Previous; }
    FScopedFixtureLevel(const FScopedFixtureLevel&) = delete;
    FScopedFixtureLevel& operator=(const FScopedFixtureLevel&) = delete;

private:
    FKXLevelBuilder::FLevelOverride Previous = nullptr;
};
} // namespace KXTest
