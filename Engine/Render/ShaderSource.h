#pragma once
// The engine's GLSL, internal to the renderer: the one vertex shader every
// material shares, the fragment shader built around a base material's
// surface function (shared lighting and tone curve around it), and the
// canvas shaders. Plain text, no GL: the device compiles it.
// - Vertex attributes and the frame's uniform block have fixed slots,
//   named below, that the device binds.

#include "Core/String.h"

struct FMaterialDefinition;

namespace KXShader
{
constexpr int32 MaxPointLights = 32;
constexpr int32 MaxCascades = 4;
constexpr int32 ShadowTextureUnit = 8; // after the material's own textures

// Attribute slots.
enum EAttribute : int32
{
    AttrPosition = 0,
    AttrNormal = 1,
    AttrTangent = 2,
    AttrUV0 = 3,
    AttrUV1 = 4,
    AttrColor = 5,
    AttrCustom = 6,       // per instance: custom floats 0..3
    AttrInstanceRow0 = 7, // per instance: rows of the 3x4 local transform
    AttrInstanceRow1 = 8,
    AttrInstanceRow2 = 9,
};

// The frame's uniform block (std140), mirrored by FFrameBlock on the CPU.
constexpr const char* FrameBlockName = "KX_FrameBlock";
constexpr int32 FrameBlockBinding = 0;

struct alignas(16) FFrameBlock
{
    float ViewProjection[16]; // column-major
    float CameraPosition[4];  // xyz centimetres
    float SunDirection[4];    // xyz: the way the light travels; w: 1 when a sun shines
    float SunColor[4];        // linear colour x intensity
    float Ambient[4];         // linear
    float Tone[4];            // x: exposure scale, y: game time (seconds)
    int32 Counts[4];          // x: point lights, y: shadow cascades
    float CameraForward[4];   // xyz unit
    float SkyGradient[3][4];  // ambient light per unit of the normal's X, Y, Z
    float Fog[4];        // x: density per cm at the camera, y: falloff per cm, z: max opacity, w: start cm
    float FogColor[4];   // rgb linear, a: 1 when there is fog
    float Saturation[4]; // rgb
    float Contrast[4];   // rgb
    float ShadowMatrix[MaxCascades][16]; // column-major, world to shadow-map space (0..1)
    float CascadeFar[4];                 // view depth where each cascade ends, cm
    float CascadeTexel[4];               // a shadow texel's size in each cascade, cm
    // Per point light: xyz centimetres and w the radius; then the linear
    // colour times intensity and w the falloff exponent (< 0: inverse squared).
    float PointPosition[MaxPointLights][4];
    float PointColor[MaxPointLights][4];
};

// The uniform that places a component: rows of its 3x4 world transform.
constexpr const char* ComponentUniform = "KX_Component";

// The vertex shader of a base material (far-depth materials are drawn at
// the far depth).
FString MeshVertexShader(const FMaterialDefinition& Definition);
// The depth-only shadow pass: the mesh vertex shader's placement, then the
// light's matrix (uniform KX_LightViewProjection).
FString ShadowVertexShader();
FString ShadowFragmentShader();
// The fragment shader of a base material; its surface code keeps the
// file's line numbers in the compiler's messages.
FString MeshFragmentShader(const FMaterialDefinition& Definition);
FString CanvasVertexShader();
FString CanvasFragmentShader();
} // namespace KXShader
