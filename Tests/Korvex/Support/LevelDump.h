#pragma once
// A built level written out as text, for tests that compare builds or pin a
// level down by a hash: every component of the builder's host in creation
// order (hidden ones too) with its kind, parent, transform, visibility,
// shadow and collision settings, mesh (its cache key, or a digest of its
// vertices and indices when it is not cached), materials (base kind and
// every declared parameter), instances with their custom floats, box
// extents, sphere radii and hull points; then the definition, the animals
// and the generator's final state. Doubles and floats are hex floats, so a
// difference of one ulp shows.
// - FScopedShippedMaterials points the content folder at the repository's
//   (the shipped base materials) and forgets the loaded kinds on the way in
//   and out, so material parameters dump the same whatever ran before.

#include "Battle/KXHelpers.h"
#include "Core/Array.h"
#include "Core/String.h"

#include <string>

class AActor;
class AKXAnimal;
struct FKXLevelBuilder;
struct FKXLevelDef;

namespace KXTest
{
// The whole level as lines of text.
std::string DumpLevel(const AActor* Host, const FKXLevelDef& Def, const TArray<AKXAnimal*>& Animals,
                      const KX::FRng& Rng);
std::string DumpLevel(const FKXLevelBuilder& Builder);

// FNV-1a, 64 bits, of a dump.
uint64 DumpHash(const std::string& Dump);

// The first line where two dumps differ, with its number; empty when equal.
std::string FirstDifference(const std::string& A, const std::string& B);

class FScopedShippedMaterials
{
public:
    FScopedShippedMaterials();
    ~FScopedShippedMaterials();
    FScopedShippedMaterials(const FScopedShippedMaterials&) = delete;
    FScopedShippedMaterials& operator=(const FScopedShippedMaterials&) = delete;

private:
    FString OldContent;
};
} // namespace KXTest
