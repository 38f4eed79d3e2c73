/*
 * Assembles GLSL text for meshes, shadows and the canvas from constant pieces. The mesh stages
 * start with the version line, then #define switches taken from the material definition, then the
 * frame block and the shared bodies. The fragment stage also splices the material's parameters and
 * surface code between the declarations they use and the main function that calls them. Shadow and
 * canvas text does not depend on a material. Variables handed from vertex to fragment text, such
 * as KX_Normal, must agree in name and type on both sides or the program will not link.
 */
#include "Render/ShaderSource.h"

#include "Render/Material.h"

namespace
{
// Member order and types must match FFrameBlock, since std140 fixes the offsets the CPU copy has
// to hit. The members are built from four-component vectors, so no padding creeps in: the first
// matrix fills bytes 0 to 63 and KX_CameraPosition starts at 64. The sizes 4 and 32 repeat
// MaxCascades and MaxPointLights as literals, so a change to either constant must be made here
// too.
constexpr const char* FrameBlock = R"(
layout(std140) uniform KX_FrameBlock
{
    mat4 KX_ViewProjection;
    vec4 KX_CameraPosition;
    vec4 KX_SunDirection;
    vec4 KX_SunColor;
    vec4 KX_Ambient;
    vec4 KX_Tone;
    ivec4 KX_Counts;
    vec4 KX_CameraForward;
    vec4 KX_SkyGradient[3];
    vec4 KX_Fog;
    vec4 KX_FogColor;
    vec4 KX_Saturation;
    vec4 KX_Contrast;
    mat4 KX_ShadowMatrix[4];
    vec4 KX_CascadeFar;
    vec4 KX_CascadeTexel;
    vec4 KX_PointPosition[32];
    vec4 KX_PointColor[32];
};
)";

// Places a vertex by the instance rows, then the component rows. Normals use the cofactor matrix,
// which keeps them perpendicular to the surface under uneven scale and needs no division, so a
// flattened instance is no special case. Side corrects mirrored transforms: scale (-1, 1, 1) has
// cofactors (1, -1, -1), and times Side = -1 that is (-1, 1, 1), the mirrored normal. The
// tangent's w takes the same sign so that the bitangent follows. Lengths are not restored here;
// the fragment shader normalizes.
constexpr const char* VertexBody = R"(
uniform vec4 KX_Component[3];

layout(location = 0) in vec3 KX_InPosition;
layout(location = 1) in vec3 KX_InNormal;
layout(location = 2) in vec4 KX_InTangent;
layout(location = 3) in vec2 KX_InUV0;
layout(location = 4) in vec2 KX_InUV1;
layout(location = 5) in vec4 KX_InColor;
layout(location = 6) in vec4 KX_InCustom;
layout(location = 7) in vec4 KX_InRow0;
layout(location = 8) in vec4 KX_InRow1;
layout(location = 9) in vec4 KX_InRow2;

out vec3 KX_WorldPosition;
out vec3 KX_MeshPosition;
out vec3 KX_Normal;
out vec4 KX_Tangent;
out vec2 KX_UV0;
out vec2 KX_UV1;
out vec4 KX_Color;
out vec4 KX_Custom;

vec3 KX_Place(vec4 R0, vec4 R1, vec4 R2, vec3 P)
{
    vec4 H = vec4(P, 1.0);
    return vec3(dot(R0, H), dot(R1, H), dot(R2, H));
}

void main()
{
    vec3 Local = KX_Place(KX_InRow0, KX_InRow1, KX_InRow2, KX_InPosition);
    KX_WorldPosition = KX_Place(KX_Component[0], KX_Component[1], KX_Component[2], Local);
    KX_MeshPosition = KX_InPosition;
    gl_Position = KX_ViewProjection * vec4(KX_WorldPosition, 1.0);
#ifdef KX_FAR_DEPTH
    gl_Position.z = gl_Position.w; // at the far depth, never past the far plane
#endif

    // Linear part, instance then component; normals take its cofactor matrix.
    mat3 Lin = transpose(mat3(KX_Component[0].xyz, KX_Component[1].xyz, KX_Component[2].xyz)) *
               transpose(mat3(KX_InRow0.xyz, KX_InRow1.xyz, KX_InRow2.xyz));
    float Det = dot(Lin[0], cross(Lin[1], Lin[2]));
    float Side = Det < 0.0 ? -1.0 : 1.0;
    mat3 Cof = mat3(cross(Lin[1], Lin[2]), cross(Lin[2], Lin[0]), cross(Lin[0], Lin[1]));
    KX_Normal = Side * (Cof * KX_InNormal);
    KX_Tangent = vec4(Lin * KX_InTangent.xyz, KX_InTangent.w * Side);
    KX_UV0 = KX_InUV0;
    KX_UV1 = KX_InUV1;
    KX_Color = KX_InColor;
    KX_Custom = KX_InCustom;
}
)";

// Must place vertices exactly as VertexBody does, or shadows drift away from their meshes. It
// keeps attribute slots 0 and 7 to 9, so the same vertex and instance layout feeds both passes,
// and takes the light's matrix as a plain uniform, without the frame block.
constexpr const char* ShadowVertexBody = R"(
uniform vec4 KX_Component[3];
uniform mat4 KX_LightViewProjection;
layout(location = 0) in vec3 KX_InPosition;
layout(location = 7) in vec4 KX_InRow0;
layout(location = 8) in vec4 KX_InRow1;
layout(location = 9) in vec4 KX_InRow2;

vec3 KX_Place(vec4 R0, vec4 R1, vec4 R2, vec3 P)
{
    vec4 H = vec4(P, 1.0);
    return vec3(dot(R0, H), dot(R1, H), dot(R2, H));
}

void main()
{
    vec3 Local = KX_Place(KX_InRow0, KX_InRow1, KX_InRow2, KX_InPosition);
    vec3 World = KX_Place(KX_Component[0], KX_Component[1], KX_Component[2], Local);
    gl_Position = KX_LightViewProjection * vec4(World, 1.0);
}
)";

// Empty on purpose: the depth write happens without any fragment output.
constexpr const char* ShadowFragment = R"(#version 330 core
void main()
{
}
)";

// Comes before the material's code, which needs FSurface declared. The main function fills the
// geometry fields and defaults (grey 0.5 base colour, roughness 0.5, opacity 1) before it calls
// Surface, so a material writes just the fields it changes.
constexpr const char* SurfaceStruct = R"(
uniform sampler2DArrayShadow KX_ShadowMap;

in vec3 KX_WorldPosition;
in vec3 KX_MeshPosition;
in vec3 KX_Normal;
in vec4 KX_Tangent;
in vec2 KX_UV0;
in vec2 KX_UV1;
in vec4 KX_Color;
in vec4 KX_Custom;

layout(location = 0) out vec4 KX_OutColor;

const float KX_PI = 3.14159265;

struct FSurface
{
    vec3 WorldPosition;
    vec3 MeshPosition;
    vec3 Normal;
    vec3 Tangent;
    vec3 Bitangent;
    vec2 UV0;
    vec2 UV1;
    vec4 VertexColor;
    vec4 Custom;
    vec3 ViewDirection;
    float Time;
    vec3 BaseColor;
    float Metallic;
    float Roughness;
    float Specular;
    vec3 Emissive;
    float Opacity;
};
)";

// Fog is mixed into linear colour before exposure, grading, tone curve and sRGB encoding, so it is
// graded with the scene. Roughness 0.5 gives a highlight exponent of 2^7 = 128, roughness 1 gives
// 2; (Power + 8) / 8 brightens tight highlights to balance their smaller size. A light with
// exponent 2 at half its radius keeps (1 - 0.25)^2 = 0.5625. Inverse-squared lights are scaled to
// 1 at 100 cm, and their window fades them to zero at the radius. Fog switches to a series for
// near-level rays, where dividing by Falloff would break down. Contrast pivots on 0.18, which it
// leaves unchanged.
constexpr const char* FragmentMain = R"(
vec3 KX_Shade(FSurface S, vec3 L, vec3 Radiance)
{
    float NdotL = dot(S.Normal, L);
    if (NdotL <= 0.0)
        return vec3(0.0);
    vec3 H = normalize(L + S.ViewDirection);
    float Power = exp2(12.0 * (1.0 - clamp(S.Roughness, 0.0, 1.0)) + 1.0);
    float Highlight = pow(max(dot(S.Normal, H), 0.0), Power) * (Power + 8.0) / 8.0;
    vec3 F0 = mix(vec3(0.08 * S.Specular), S.BaseColor, S.Metallic);
    vec3 Diffuse = S.BaseColor * (1.0 - S.Metallic);
    return Radiance * NdotL * (Diffuse + F0 * Highlight) / KX_PI;
}

// 1 where the sun reaches the surface, 0 in its shadow.
float KX_SunVisibility(FSurface S)
{
    float Depth = dot(S.WorldPosition - KX_CameraPosition.xyz, KX_CameraForward.xyz);
    int Cascade = 0;
    while (Cascade < KX_Counts.y && Depth > KX_CascadeFar[Cascade])
        ++Cascade;
    if (Cascade >= KX_Counts.y)
        return 1.0;
    // Pushed off the surface by a texel or two against acne.
    vec3 Offset = S.Normal * (KX_CascadeTexel[Cascade] * 1.5);
    vec4 P = KX_ShadowMatrix[Cascade] * vec4(S.WorldPosition + Offset, 1.0);
    if (any(lessThan(P.xy, vec2(0.0))) || any(greaterThan(P.xy, vec2(1.0))))
        return 1.0;
    return texture(KX_ShadowMap, vec4(P.xy, float(Cascade), min(P.z, 1.0)));
}

vec3 KX_Lighting(FSurface S)
{
    vec3 N = S.Normal;
    vec3 Sky = max(KX_Ambient.rgb + KX_SkyGradient[0].rgb * N.x + KX_SkyGradient[1].rgb * N.y +
                   KX_SkyGradient[2].rgb * N.z, vec3(0.0));
    vec3 Sum = Sky * S.BaseColor;
    if (KX_SunDirection.w > 0.0 && dot(S.Normal, -KX_SunDirection.xyz) > 0.0)
        Sum += KX_Shade(S, -KX_SunDirection.xyz, KX_SunColor.rgb) * KX_SunVisibility(S);
    for (int I = 0; I < KX_Counts.x; ++I)
    {
        vec3 ToLight = KX_PointPosition[I].xyz - S.WorldPosition;
        float D2 = dot(ToLight, ToLight);
        float R2 = KX_PointPosition[I].w * KX_PointPosition[I].w;
        if (D2 >= R2 || D2 <= 0.0)
            continue;
        float Ratio = D2 / R2;
        float Falloff;
        if (KX_PointColor[I].w >= 0.0)
            Falloff = pow(1.0 - Ratio, KX_PointColor[I].w);
        else
        {
            float Window = 1.0 - Ratio * Ratio;
            Falloff = Window * Window * 10000.0 / max(D2, 1.0);
        }
        Sum += KX_Shade(S, ToLight * inversesqrt(D2), KX_PointColor[I].rgb * Falloff);
    }
    return Sum;
}

// How much of the height fog lies between the camera and a point.
float KX_FogAmount(vec3 WorldPosition)
{
    if (KX_FogColor.a <= 0.0)
        return 0.0;
    vec3 Ray = WorldPosition - KX_CameraPosition.xyz;
    float Length = length(Ray);
    float Inside = max(Length - KX_Fog.w, 0.0);
    float Falloff = KX_Fog.y * Ray.z;
    float Shape = abs(Falloff) > 0.01 ? (1.0 - exp2(-Falloff)) / Falloff : 0.693147 - 0.240227 * Falloff;
    float Integral = KX_Fog.x * Shape * Inside;
    return min(1.0 - exp2(-Integral), KX_Fog.z);
}

vec3 KX_Grade(vec3 C)
{
    float Luma = dot(C, vec3(0.2126, 0.7152, 0.0722));
    C = max(mix(vec3(Luma), C, KX_Saturation.rgb), vec3(0.0));
    return pow(C / 0.18, KX_Contrast.rgb) * 0.18;
}

vec3 KX_ToneCurve(vec3 X)
{
    X = max(X, vec3(0.0));
    return clamp((X * (2.51 * X + 0.03)) / (X * (2.43 * X + 0.59) + 0.14), 0.0, 1.0);
}

vec3 KX_EncodeSRGB(vec3 C)
{
    vec3 Low = C * 12.92;
    vec3 High = 1.055 * pow(C, vec3(1.0 / 2.4)) - 0.055;
    return mix(High, Low, vec3(lessThanEqual(C, vec3(0.0031308))));
}

void main()
{
    FSurface S;
    S.WorldPosition = KX_WorldPosition;
    S.MeshPosition = KX_MeshPosition;
    S.Normal = normalize(KX_Normal);
    S.Tangent = normalize(KX_Tangent.xyz);
#ifdef KX_TWO_SIDED
    if (!gl_FrontFacing)
        S.Normal = -S.Normal;
#endif
    S.Bitangent = KX_Tangent.w * cross(S.Normal, S.Tangent);
    S.UV0 = KX_UV0;
    S.UV1 = KX_UV1;
    S.VertexColor = KX_Color;
    S.Custom = KX_Custom;
    S.ViewDirection = normalize(KX_CameraPosition.xyz - KX_WorldPosition);
    S.Time = KX_Tone.y;
    S.BaseColor = vec3(0.5);
    S.Metallic = 0.0;
    S.Roughness = 0.5;
    S.Specular = 0.5;
    S.Emissive = vec3(0.0);
    S.Opacity = 1.0;

    Surface(S);

#ifdef KX_UNLIT
    vec3 Color = S.Emissive;
#else
    S.Normal = normalize(S.Normal);
    vec3 Color = KX_Lighting(S) + S.Emissive;
#endif
    Color = mix(Color, KX_FogColor.rgb, KX_FogAmount(S.WorldPosition));
    Color = KX_ToneCurve(KX_Grade(Color * KX_Tone.x));
#ifdef KX_TRANSLUCENT
    float Alpha = clamp(S.Opacity, 0.0, 1.0);
#else
    float Alpha = 1.0;
#endif
    KX_OutColor = vec4(KX_EncodeSRGB(Color), Alpha);
}
)";

// Maps pixels with the origin at the top left to clip space, flipping Y: in a 1920 x 1080 viewport
// (0, 0) becomes (-1, 1) and (1920, 1080) becomes (1, -1).
constexpr const char* CanvasVertex = R"(#version 330 core
uniform vec2 KX_ViewportSize;
layout(location = 0) in vec2 KX_InPosition;
layout(location = 1) in vec2 KX_InUV;
layout(location = 2) in vec4 KX_InColor;
out vec2 KX_UV;
out vec4 KX_Color;
void main()
{
    vec2 Ndc = vec2(KX_InPosition.x / KX_ViewportSize.x * 2.0 - 1.0, 1.0 - KX_InPosition.y / KX_ViewportSize.y * 2.0);
    gl_Position = vec4(Ndc, 0.0, 1.0);
    KX_UV = KX_InUV;
    KX_Color = KX_InColor;
}
)";

// Multiplies texture by vertex colour with no tone curve or sRGB encoding, unlike the mesh shader.
constexpr const char* CanvasFragment = R"(#version 330 core
uniform sampler2D KX_Image;
in vec2 KX_UV;
in vec4 KX_Color;
layout(location = 0) out vec4 KX_OutColor;
void main()
{
    KX_OutColor = texture(KX_Image, KX_UV) * KX_Color;
}
)";

// Turns each parameter into one uniform line: a scalar called Glow yields "uniform float Glow;". A
// type that is neither scalar nor vector is declared as a sampler2D. Names go in verbatim, so they
// must be valid GLSL identifiers that the shared text does not already use.
FString ParameterUniforms(const FMaterialDefinition& Definition)
{
    FString Out;
    for (const FMaterialParameter& Each : Definition.Parameters)
    {
        const char* Type = Each.Type == EMaterialParameterType::Scalar   ? "float"
                           : Each.Type == EMaterialParameterType::Vector ? "vec4"
                                                                         : "sampler2D";
        Out += FString::Printf("uniform %s %s;\n", Type, *Each.Name.ToString());
    }
    return Out;
}
} // namespace

FString KXShader::MeshVertexShader(const FMaterialDefinition& Definition)
{
    FString Out("#version 330 core\n");
    // Setting z to w gives depth 1 after the perspective divide.
    if (Definition.bFarDepth)
        Out += "#define KX_FAR_DEPTH 1\n";
    return Out + FrameBlock + VertexBody;
}

FString KXShader::ShadowVertexShader()
{
    return FString("#version 330 core\n") + ShadowVertexBody;
}

FString KXShader::ShadowFragmentShader()
{
    return ShadowFragment;
}

FString KXShader::MeshFragmentShader(const FMaterialDefinition& Definition)
{
    FString Out("#version 330 core\n");
    // The switches must precede FragmentMain, which tests them. Without KX_TRANSLUCENT the
    // surface's opacity is ignored and alpha is 1.
    if (Definition.BlendMode == BLEND_Translucent)
        Out += "#define KX_TRANSLUCENT 1\n";
    if (Definition.bTwoSided)
        Out += "#define KX_TWO_SIDED 1\n";
    if (Definition.ShadingModel == MSM_Unlit)
        Out += "#define KX_UNLIT 1\n";
    Out += FrameBlock;
    Out += SurfaceStruct;
    Out += ParameterUniforms(Definition);
    // Labels the surface code as source 1, numbered from SurfaceFirstLine, so a compile error
    // points into the material's own file.
    Out += FString::Printf("#line %d 1\n", Definition.SurfaceFirstLine);
    Out += Definition.SurfaceCode;
    // The leading newline closes a last line that has none, as a directive must start its own
    // line; numbering then returns to source 0.
    Out += "\n#line 1 0\n";
    Out += FragmentMain;
    return Out;
}

FString KXShader::CanvasVertexShader()
{
    return CanvasVertex;
}

FString KXShader::CanvasFragmentShader()
{
    return CanvasFragment;
}
