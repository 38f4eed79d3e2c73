#pragma once
// Model files: one small binary mesh per model ("models/<name>.mesh" under the
// data folder, game space, positions, normals and triangles only) and the pose
// table "models/poses.json", which gives per-model values such as the muzzle
// point of guns and turrets. Both are read once per run on the game thread,
// on every machine that builds a scene, and kept for the whole process.
// - A missing or short model file becomes a 0.4 m box centred on the model's
//   origin; a missing or malformed pose table answers zeros for every model.
// - Names are compared without regard to letter case.
// - Nothing is reported: every failure takes its fallback.

#include "Core/CoreMath.h"
#include "Core/Map.h"
#include "Core/String.h"

struct FKXMesh;
class UStaticMesh;

// The pose-table values of one model; all zero when the table lacks it.
struct FKXModelInfo
{
    FVector Muzzle = FVector::ZeroVector; // "muzzle": the model's own frame, game metres
    double Head = 0.0;                    // "head": carried with the record, read by no game rule
};

namespace KX
{
// Pose records by model name, in the table's order; a later name in another
// letter case replaces the earlier record in its place.
using FModelInfoTable = TMap<FString, FKXModelInfo, FStringNoCaseKey>;

// The cached engine mesh "model_" + Name: the model file, or its box.
// - Read at most once per run per name (any letter case); a missing file
//   stays a box for the rest of the run.
UStaticMesh* ModelMesh(const FString& Name);

// The model's pose record, or a shared all-zero one for a name the table
// lacks. The table is read on the very first call of the process and never
// again (a failed read is not retried), so the reference stays valid for the
// whole run.
const FKXModelInfo& ModelInfo(const FString& Name);

// The loader behind ModelMesh: the whole file "models/<Name>.mesh", or the
// 0.4 m box when it cannot be read, is shorter than its two counts say, or
// declares more than a model may hold (524,288 vertices, 1,572,864 indices;
// a file longer than the largest such model is refused unread).
FKXMesh LoadModelFile(const FString& Name);

// The pose records of a pose table's text; empty when the text is not a
// JSON object. Members whose values are not objects are skipped.
FModelInfoTable ReadPoseTable(const FString& Text);
} // namespace KX
