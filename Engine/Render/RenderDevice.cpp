/*
 * Draws whole frames with OpenGL 3.3: shadow cascades, opaque meshes, sky, translucent meshes,
 * then a 2D canvas on top. Get hands out the one device a window keeps; per frame BeginFrame comes
 * first, because it clears the targets and stores the size that DrawShadows restores, then
 * DrawScene, then DrawCanvas, and ReadPixels copies the result out. Meshes, textures and instance
 * buffers are uploaded at their first draw and again when the source's revision changes, through
 * the lookup methods that the draw loops call. Programs are built once per base material, and a
 * failed one is replaced by the default material's. The window's context must be current in every
 * call, and GL state left by one pass is what the next starts from.
 */
#include "Render/RenderDevice.h"

#include "Canvas/CanvasDrawList.h"
#include "Core/Log.h"
#include "Render/Material.h"
#include "Render/Renderer.h"
#include "Render/StaticMesh.h"
#include "Render/StaticMeshComponent.h"
#include "Render/Texture2D.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include <epoxy/gl.h>

namespace
{
// Serves twice: as the number of frames between sweeps, and as the age past which SweepGoneObjects
// drops an unused canvas texture.
constexpr uint64 SweepEveryFrames = 120;
constexpr int32 InstanceFloats = 16; // three rows of the local transform, then four custom floats
// Two floats of position, two of texture coordinates and four of colour; a static_assert in Init
// holds FCanvasVertex to this size.
constexpr int32 CanvasVertexFloats = 8;

// Makes an opaque 1x1 texture and leaves it bound on the active unit. The arguments come in blue,
// green, red order, as the GL_BGRA upload reads them.
GLuint MakeSolidTexture(uint8 B, uint8 G, uint8 R)
{
    const uint8 Texel[4] = {B, G, R, 255};
    GLuint Id = 0;
    glGenTextures(1, &Id);
    glBindTexture(GL_TEXTURE_2D, Id);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_BGRA, GL_UNSIGNED_BYTE, Texel);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    return Id;
}

// Compiles one stage; 0 with the compiler's message in OutLog on failure.
GLuint CompileStage(GLenum Stage, const FString& Source, FString& OutLog)
{
    // The null length array tells GL that the source ends at its terminating zero.
    const GLuint Id = glCreateShader(Stage);
    const char* Text = *Source;
    glShaderSource(Id, 1, &Text, nullptr);
    glCompileShader(Id);
    GLint Ok = GL_FALSE;
    glGetShaderiv(Id, GL_COMPILE_STATUS, &Ok);
    if (Ok == GL_TRUE)
        return Id;
    GLint Length = 0;
    glGetShaderiv(Id, GL_INFO_LOG_LENGTH, &Length);
    // The length GL reports includes the terminating zero, and it can be 0 when there is no log,
    // so at least one byte is kept. Going through c_str() drops the terminator from the message.
    std::string Log(size_t(std::max(Length, 1)), '\0');
    glGetShaderInfoLog(Id, GLsizei(Log.size()), nullptr, Log.data());
    OutLog = FString(Log.c_str());
    glDeleteShader(Id);
    return 0;
}

// Links a vertex and a fragment stage; 0 with the message in OutLog on failure.
GLuint LinkProgram(const FString& Vertex, const FString& Fragment, FString& OutLog)
{
    const GLuint Vs = CompileStage(GL_VERTEX_SHADER, Vertex, OutLog);
    if (!Vs)
        return 0;
    const GLuint Fs = CompileStage(GL_FRAGMENT_SHADER, Fragment, OutLog);
    if (!Fs)
    {
        // The vertex stage has already compiled and has no program to own it yet, so it is
        // released by hand.
        glDeleteShader(Vs);
        return 0;
    }
    const GLuint Program = glCreateProgram();
    glAttachShader(Program, Vs);
    glAttachShader(Program, Fs);
    glLinkProgram(Program);
    // Deleting an attached shader merely marks it: it lives on until the program is deleted. From
    // here the program is the one object to release, also when the link fails.
    glDeleteShader(Vs);
    glDeleteShader(Fs);
    GLint Ok = GL_FALSE;
    glGetProgramiv(Program, GL_LINK_STATUS, &Ok);
    if (Ok == GL_TRUE)
        return Program;
    GLint Length = 0;
    glGetProgramiv(Program, GL_INFO_LOG_LENGTH, &Length);
    std::string Log(size_t(std::max(Length, 1)), '\0');
    glGetProgramInfoLog(Program, GLsizei(Log.size()), nullptr, Log.data());
    OutLog = FString(Log.c_str());
    glDeleteProgram(Program);
    return 0;
}

// TA_Wrap, and a value outside the listed cases, ends up as GL_REPEAT.
GLint WrapMode(TextureAddress Address)
{
    switch (Address)
    {
    case TA_Clamp:
        return GL_CLAMP_TO_EDGE;
    case TA_Mirror:
        return GL_MIRRORED_REPEAT;
    case TA_Wrap:
        break;
    }
    return GL_REPEAT;
}

// Records one float attribute in the vertex array bound now, reading from the buffer bound to
// GL_ARRAY_BUFFER now. Both must be bound before the call; Offset is in bytes from the start of a
// vertex.
void SetMeshAttribute(GLuint Slot, GLint Size, size_t Offset)
{
    glEnableVertexAttribArray(Slot);
    glVertexAttribPointer(Slot, Size, GL_FLOAT, GL_FALSE, sizeof(FPackedMeshVertex),
                          reinterpret_cast<const void*>(Offset));
}

// The instance attributes of a draw without instances: the identity place and
// custom floats of 1.
void UseNoInstance()
{
    // Walks the slots from AttrCustom to AttrInstanceRow2 as one run, so the four instance slots
    // must stay adjacent with no mesh attribute among them. The enable flags belong to the bound
    // vertex array but the constant values belong to the context, so both are set again for each
    // plain draw.
    for (GLuint Slot = KXShader::AttrCustom; Slot <= KXShader::AttrInstanceRow2; ++Slot)
        glDisableVertexAttribArray(Slot);
    glVertexAttrib4f(KXShader::AttrCustom, 1.0f, 1.0f, 1.0f, 1.0f);
    glVertexAttrib4f(KXShader::AttrInstanceRow0, 1.0f, 0.0f, 0.0f, 0.0f);
    glVertexAttrib4f(KXShader::AttrInstanceRow1, 0.0f, 1.0f, 0.0f, 0.0f);
    glVertexAttrib4f(KXShader::AttrInstanceRow2, 0.0f, 0.0f, 1.0f, 0.0f);
}

// The instance attributes from the instance at place First of the buffer on.
void UseInstances(GLuint Buffer, int32 First = 0)
{
    glBindBuffer(GL_ARRAY_BUFFER, Buffer);
    const GLsizei Stride = InstanceFloats * sizeof(float);
    // The stride is 64 bytes, so First = 10 starts at byte 640; the rows are then read at 640, 656
    // and 672 and the custom floats at 688.
    const size_t Start = size_t(First) * size_t(Stride);
    // This order must match the packing in InstancesFor: three transform rows, then the custom
    // floats.
    const GLuint Slots[4] = {KXShader::AttrInstanceRow0, KXShader::AttrInstanceRow1,
                             KXShader::AttrInstanceRow2, KXShader::AttrCustom};
    for (int32 I = 0; I < 4; ++I)
    {
        glEnableVertexAttribArray(Slots[I]);
        glVertexAttribPointer(Slots[I], 4, GL_FLOAT, GL_FALSE, Stride,
                              reinterpret_cast<const void*>(Start + size_t(I) * 4 * sizeof(float)));
        // A divisor of 1 advances the attribute once per instance instead of once per vertex.
        glVertexAttribDivisor(Slots[I], 1);
    }
}
} // namespace

// Makes the window's context current and returns its device, creating it at the first call. Null
// means no usable context or a device whose Init failed.
FRenderDevice* FRenderDevice::Get(FPlatformWindow& Window)
{
    if (!Window.HasContext() || !Window.MakeCurrent())
        return nullptr;
    // A device that failed is kept by the window too, so later calls return null at once rather
    // than running Init and logging again.
    if (FRenderDevice* Existing = dynamic_cast<FRenderDevice*>(Window.GetGpuResources()))
        return Existing->bReady ? Existing : nullptr;
    auto Device = std::make_unique<FRenderDevice>();
    Device->bReady = Device->Init();
    // Taken before the move, since Device is empty once the window owns the object.
    FRenderDevice* Raw = Device.get();
    Window.SetGpuResources(std::move(Device));
    return Raw->bReady ? Raw : nullptr;
}

// Needs the context in which the objects were made to be current. GL ignores the name 0 in these
// delete calls, so names that were never generated can be passed as they are.
FRenderDevice::~FRenderDevice()
{
    for (auto& [Material, Program] : Programs)
        if (Program.Id)
            glDeleteProgram(Program.Id);
    for (auto& [Key, Mesh] : Meshes)
    {
        glDeleteVertexArrays(1, &Mesh.Vao);
        glDeleteBuffers(1, &Mesh.Vertices);
        glDeleteBuffers(1, &Mesh.Indices);
    }
    for (auto& [Key, Texture] : Textures)
        glDeleteTextures(1, &Texture.Id);
    for (auto& [Key, Instances] : InstanceBuffers)
        glDeleteBuffers(1, &Instances.Buffer);
    for (auto& [Key, Texture] : CanvasTextures)
        glDeleteTextures(1, &Texture.Id);
    const GLuint Solid[3] = {WhiteTexture, BlackTexture, NormalTexture};
    glDeleteTextures(3, Solid);
    glDeleteBuffers(1, &FrameBuffer);
    glDeleteProgram(CanvasProgram);
    glDeleteProgram(ShadowProgram);
    glDeleteTextures(1, &ShadowTexture);
    glDeleteFramebuffers(1, &ShadowFrameBuffer);
    glDeleteVertexArrays(1, &CanvasVao);
    glDeleteBuffers(1, &CanvasVertices);
    glDeleteBuffers(1, &CanvasIndices);
}

bool FRenderDevice::Init()
{
    // The version comes as major times ten plus minor: 3.3 is 33, and 32 fails here and is logged
    // as 3.2.
    if (epoxy_gl_version() < 33)
    {
        KXLog::Note("Render", FString::Printf("OpenGL %d.%d is below 3.3", epoxy_gl_version() / 10,
                                              epoxy_gl_version() % 10));
        return false;
    }
    glGenBuffers(1, &FrameBuffer);
    glBindBuffer(GL_UNIFORM_BUFFER, FrameBuffer);
    // Only the storage is allocated here; DrawScene overwrites the contents each frame. The
    // binding point is the one BuildProgram ties each material's uniform block to.
    glBufferData(GL_UNIFORM_BUFFER, sizeof(KXShader::FFrameBlock), nullptr, GL_DYNAMIC_DRAW);
    glBindBufferBase(GL_UNIFORM_BUFFER, KXShader::FrameBlockBinding, FrameBuffer);

    WhiteTexture = MakeSolidTexture(255, 255, 255);
    BlackTexture = MakeSolidTexture(0, 0, 0);
    // Blue 255 with green and red 128 is about (0.5, 0.5, 1), a normal pointing straight out of
    // the surface.
    NormalTexture = MakeSolidTexture(255, 128, 128);

    FString Log;
    CanvasProgram = LinkProgram(KXShader::CanvasVertexShader(), KXShader::CanvasFragmentShader(), Log);
    if (!CanvasProgram)
    {
        KXLog::Note("Render", "canvas shader: " + Log);
        return false;
    }
    CanvasViewportLocation = glGetUniformLocation(CanvasProgram, "KX_ViewportSize");

    ShadowProgram = LinkProgram(KXShader::ShadowVertexShader(), KXShader::ShadowFragmentShader(), Log);
    if (!ShadowProgram)
    {
        KXLog::Note("Render", "shadow shader: " + Log);
        return false;
    }
    ShadowComponentLocation = glGetUniformLocation(ShadowProgram, KXShader::ComponentUniform);
    ShadowMatrixLocation = glGetUniformLocation(ShadowProgram, "KX_LightViewProjection");
    glGenTextures(1, &ShadowTexture);
    // One depth layer per cascade, allocated for the maximum so that DrawShadows can attach any
    // layer without reallocating.
    glBindTexture(GL_TEXTURE_2D_ARRAY, ShadowTexture);
    glTexImage3D(GL_TEXTURE_2D_ARRAY, 0, GL_DEPTH_COMPONENT24, ShadowMapSize, ShadowMapSize,
                 KXShader::MaxCascades, 0, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, nullptr);
    glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // With comparison on, a lookup returns whether the reference depth is at or before the stored
    // depth, not the depth itself. Together with the linear filter this blends neighbouring
    // comparison results, which softens shadow edges.
    glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
    glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
    glGenFramebuffers(1, &ShadowFrameBuffer);
    // glUniform1i writes to the program in use, so the program is selected first. It stays
    // selected for the warm-up draw below.
    glUseProgram(CanvasProgram);
    glUniform1i(glGetUniformLocation(CanvasProgram, "KX_Image"), 0);
    glGenVertexArrays(1, &CanvasVao);
    glGenBuffers(1, &CanvasVertices);
    glGenBuffers(1, &CanvasIndices);
    // The vertex array remembers the attribute layout, the vertex buffer behind each attribute and
    // the index buffer, so DrawCanvas only has to bind it and refill the buffers. The
    // GL_ARRAY_BUFFER binding itself is not remembered and is made again before each vertex
    // upload.
    glBindVertexArray(CanvasVao);
    glBindBuffer(GL_ARRAY_BUFFER, CanvasVertices);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, CanvasIndices);
    const GLsizei Stride = sizeof(FCanvasVertex);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, Stride,
                          reinterpret_cast<const void*>(offsetof(FCanvasVertex, X)));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, Stride,
                          reinterpret_cast<const void*>(offsetof(FCanvasVertex, U)));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, Stride,
                          reinterpret_cast<const void*>(offsetof(FCanvasVertex, R)));
    glBindVertexArray(0);
    static_assert(sizeof(FCanvasVertex) == CanvasVertexFloats * sizeof(float));

    // The driver sets its code generator up at the first draw, once for the
    // process: one invisible triangle does it here.
    {
        FScopedDriverAllocations DriverStartUp;
        // All three corners are the same point, so the triangle has no area and covers no pixel,
        // yet it goes through a complete draw call.
        const FCanvasVertex Nothing[3] = {};
        const uint32 Corners[3] = {0, 1, 2};
        glBindVertexArray(CanvasVao);
        glBindBuffer(GL_ARRAY_BUFFER, CanvasVertices);
        glBufferData(GL_ARRAY_BUFFER, sizeof(Nothing), Nothing, GL_STREAM_DRAW);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof(Corners), Corners, GL_STREAM_DRAW);
        glUniform2f(CanvasViewportLocation, 1.0f, 1.0f);
        glBindTexture(GL_TEXTURE_2D, WhiteTexture);
        glDrawElements(GL_TRIANGLES, 3, GL_UNSIGNED_INT, nullptr);
        // Waits until the driver has finished, so that its start-up work falls inside this scope
        // and not in the first real frame.
        glFinish();
        glBindVertexArray(0);
    }

    // The default material must draw: everything that fails falls back to it.
    return !ProgramFor(UMaterial::GetDefaultMaterial()).bFailed;
}

// Starts a frame on the window's own framebuffer. Must come before DrawScene, which relies on the
// cleared depth and on the stored size.
void FRenderDevice::BeginFrame(int32 Width, int32 Height, const FLinearColor& ClearColor)
{
    // The counter is raised before the test, so the first sweep falls on frame 120 and not on the
    // very first frame. CanvasTextureFor stamps its textures with this same counter.
    if (++Frames % SweepEveryFrames == 0)
        SweepGoneObjects();
    FrameWidth = Width;
    FrameHeight = Height;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, Width, Height);
    glDisable(GL_FRAMEBUFFER_SRGB);
    // glClear obeys the depth mask: with writes off, the depth clear below would do nothing.
    glDepthMask(GL_TRUE);
    // Framebuffer sRGB conversion is off, so the clear value is stored as given; the conversion to
    // the stored 8-bit colour is done here instead.
    const FColor Clear = ClearColor.ToFColor(true);
    glClearColor(Clear.R / 255.0f, Clear.G / 255.0f, Clear.B / 255.0f, 1.0f);
    glClearDepth(1.0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

void FRenderDevice::DrawScene(const FSceneFrame& Frame, FRenderStats& Stats)
{
    // The frame block is uploaded once, ahead of the passes, and the material programs read it
    // through the shared binding point.
    glBindBuffer(GL_UNIFORM_BUFFER, FrameBuffer);
    glBufferSubData(GL_UNIFORM_BUFFER, 0, sizeof(Frame.Block), &Frame.Block);
    glBindBufferBase(GL_UNIFORM_BUFFER, KXShader::FrameBlockBinding, FrameBuffer);
    glEnable(GL_DEPTH_TEST);
    // Shadows come first because the lit passes sample the map. The call leaves the window's
    // framebuffer and the full viewport in place again.
    DrawShadows(Frame, Stats);
    // The shadow map keeps a unit of its own for all three passes. Unit 0 is made active again so
    // that later binds do not replace it.
    glActiveTexture(GL_TEXTURE0 + KXShader::ShadowTextureUnit);
    glBindTexture(GL_TEXTURE_2D_ARRAY, ShadowTexture);
    glActiveTexture(GL_TEXTURE0);

    glDepthFunc(GL_LESS);
    glDisable(GL_BLEND);
    glDepthMask(GL_TRUE);
    DrawItems(Frame.Opaque, Frame.Ranges, Stats);

    // The sky at the far depth, only where nothing was drawn.
    glDepthFunc(GL_LEQUAL);
    // The cleared depth is exactly 1.0, so a sky at the far depth passes GL_LEQUAL but would fail
    // GL_LESS. Depth writes are off because the sky has nothing to hide.
    glDepthMask(GL_FALSE);
    DrawItems(Frame.Sky, Frame.Ranges, Stats);
    glDepthFunc(GL_LESS);

    glEnable(GL_BLEND);
    // Alpha has its own source factor of one so that coverage adds up: 0.5 drawn over 0.5 gives
    // 0.5 + 0.5 * 0.5 = 0.75, where the colour factors would give 0.5.
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    // Translucent surfaces are still tested against the opaque depth, but do not hide one another.
    glDepthMask(GL_FALSE);
    DrawItems(Frame.Translucent, Frame.Ranges, Stats);

    // The mask is switched back on so that depth writes and depth clears work for whatever draws
    // next.
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
    glBindVertexArray(0);
}

// Draws one pass in the order given, with the depth and blend state DrawScene has set. Program and
// parameters are bound only when they differ from the previous item's, so lists with equal
// materials side by side cost fewer state changes.
void FRenderDevice::DrawItems(const TArray<FDrawItem>& Items, const TArray<FInstanceRange>& Ranges,
                              FRenderStats& Stats)
{
    // Points into the Programs map while later ProgramFor calls may add entries, so that container
    // must not move its entries when it grows.
    const FProgram* Current = nullptr;
    const UMaterialInterface* CurrentValues = nullptr;
    UMaterial* Default = UMaterial::GetDefaultMaterial();
    for (const FDrawItem& Item : Items)
    {
        const FMeshBuffers* Buffers = MeshFor(*Item.Mesh);
        const FStaticMeshSection& Section = Item.Mesh->GetSections()[Item.Section];
        const FInstanceBuffer* Instances =
            Item.Instances ? InstancesFor(*Item.Instances, Item.Clusters) : nullptr;
        // An item that names an instance component but has no instances must be skipped here:
        // DrawCopies takes null instances to mean one plain draw.
        if (!Buffers || (Item.Instances && (!Instances || Instances->Count == 0)))
            continue;

        const UMaterial* Declared = Item.Base;
        const UMaterialInterface* Values = Item.Material;
        const FProgram* Program = &ProgramFor(Declared);
        if (Program->bFailed)
        {
            // Declarations and values are swapped along with the program, because BindParameters
            // pairs the program's uniform locations with the declared parameters by index.
            Declared = Default;
            Values = Default;
            Program = &ProgramFor(Default);
        }
        if (Program != Current)
        {
            glUseProgram(Program->Id);
            Current = Program;
            // Uniform values belong to a program, so the same material has to be bound again after
            // a switch.
            CurrentValues = nullptr;
        }
        if (Values != CurrentValues)
        {
            BindParameters(*Program, *Declared, *Values);
            CurrentValues = Values;
        }
        if (Declared->IsTwoSided())
            glDisable(GL_CULL_FACE);
        else
        {
            glEnable(GL_CULL_FACE);
            glCullFace(GL_BACK);
        }
        // Chooses which winding counts as the front. An item whose winding is reversed needs the
        // opposite setting, or culling would remove its visible side.
        glFrontFace(Item.bReversedWinding ? GL_CW : GL_CCW);
        // Three vec4 values, so Component must supply twelve floats.
        glUniform4fv(Program->ComponentLocation, 3, Item.Component);

        glBindVertexArray(Buffers->Vao);
        // Counts the copies really drawn: a section of 200 triangles drawn 30 times adds 6000.
        Stats.Triangles +=
            Section.NumTriangles * DrawCopies(Section.NumTriangles * 3, Section.FirstIndex, Instances,
                                              Item.Clusters, Item.Ranges, Ranges, Stats.SceneDraws);
    }
}

// Draws an index range in one of three ways: once without instances, once for the whole instance
// buffer when there are no clusters, or once per range in Span. Returns the number of copies and
// raises InOutDraws per GL draw call. The caller must have bound the mesh's vertex array and the
// program.
int32 FRenderDevice::DrawCopies(int32 IndexCount, int32 FirstIndex, const FInstanceBuffer* Instances,
                                const FInstanceClusters* Clusters, const FRangeSpan& Span,
                                const TArray<FInstanceRange>& Ranges, int32& InOutDraws)
{
    // With an index buffer bound, GL reads this pointer as a byte offset: FirstIndex 300 becomes
    // 1200.
    const void* First = reinterpret_cast<const void*>(size_t(FirstIndex) * sizeof(uint32));
    if (!Instances)
    {
        UseNoInstance();
        glDrawElements(GL_TRIANGLES, IndexCount, GL_UNSIGNED_INT, First);
        ++InOutDraws;
        return 1;
    }
    if (!Clusters)
    {
        UseInstances(Instances->Buffer);
        glDrawElementsInstanced(GL_TRIANGLES, IndexCount, GL_UNSIGNED_INT, First, Instances->Count);
        ++InOutDraws;
        return Instances->Count;
    }
    int32 Copies = 0;
    // Span selects a run of entries in the frame's shared range list; the second test stops a run
    // that reaches past its end.
    for (int32 R = Span.First; R < Span.First + Span.Count && R < Ranges.Num(); ++R)
    {
        const FInstanceRange& Range = Ranges[R];
        // Cuts the range to what the buffer holds: with 100 instances, a range of 20 from 90 draws
        // 10, and one starting at 100 gives 0 and is skipped.
        const int32 Count = std::min(Range.Count, Instances->Count - Range.First);
        if (Range.First < 0 || Count <= 0)
            continue;
        // OpenGL 3.3 has no draw call with a first instance, so the attributes are pointed at the
        // range's start instead.
        UseInstances(Instances->Buffer, Range.First);
        glDrawElementsInstanced(GL_TRIANGLES, IndexCount, GL_UNSIGNED_INT, First, Count);
        ++InOutDraws;
        Copies += Count;
    }
    return Copies;
}

// Fills one layer of the shadow map per cascade with the casters' depth. Without cascades it
// returns before changing any state, so the framebuffer and viewport from BeginFrame stay.
void FRenderDevice::DrawShadows(const FSceneFrame& Frame, FRenderStats& Stats)
{
    if (Frame.Cascades <= 0)
        return;
    glBindFramebuffer(GL_FRAMEBUFFER, ShadowFrameBuffer);
    glViewport(0, 0, ShadowMapSize, ShadowMapSize);
    // The framebuffer has a depth attachment and no colour, so drawing to and reading from colour
    // are turned off.
    glDrawBuffer(GL_NONE);
    glReadBuffer(GL_NONE);
    glUseProgram(ShadowProgram);
    glDisable(GL_CULL_FACE);  // thin and two-sided casters shadow from both sides
    glEnable(GL_DEPTH_CLAMP); // casters nearer the sun than the cascade flatten onto its near side
    glEnable(GL_POLYGON_OFFSET_FILL);
    // Pushes stored depths away from the light, more on steep slopes, to keep lit surfaces from
    // shadowing themselves.
    glPolygonOffset(1.5f, 2.0f);
    glDepthMask(GL_TRUE);
    glDepthFunc(GL_LESS);
    for (int32 Cascade = 0; Cascade < std::min(Frame.Cascades, KXShader::MaxCascades); ++Cascade)
    {
        // Attaches a single layer, so the clear that follows wipes this cascade and leaves the
        // others alone.
        glFramebufferTextureLayer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, ShadowTexture, 0, Cascade);
        glClear(GL_DEPTH_BUFFER_BIT);
        glUniformMatrix4fv(ShadowMatrixLocation, 1, GL_FALSE, Frame.LightViewProjection[Cascade]);
        for (const FShadowCaster& Caster : Frame.Casters)
        {
            // One bit per cascade: a mask of 5 casts into cascades 0 and 2.
            if (!(Caster.CascadeMask & (1u << Cascade)))
                continue;
            const FMeshBuffers* Buffers = MeshFor(*Caster.Mesh);
            const FInstanceBuffer* Instances =
                Caster.Instances ? InstancesFor(*Caster.Instances, Caster.Clusters) : nullptr;
            if (!Buffers || (Caster.Instances && (!Instances || Instances->Count == 0)))
                continue;
            glUniform4fv(ShadowComponentLocation, 3, Caster.Component);
            glBindVertexArray(Buffers->Vao);
            // The whole mesh goes out in one draw from index 0, not section by section, since the
            // depth program uses no material values.
            const int32 Triangles = Caster.Mesh->GetNumTriangles();
            Stats.CascadeTriangles[Cascade] +=
                Triangles * DrawCopies(Triangles * 3, 0, Instances, Caster.Clusters, Caster.Ranges[Cascade],
                                       Frame.Ranges, Stats.ShadowDraws);
        }
    }
    // Offset and clamping would also change the scene's depths, so both are turned off before the
    // opaque pass. Culling needs no restoring, because DrawItems sets it per item.
    glDisable(GL_POLYGON_OFFSET_FILL);
    glDisable(GL_DEPTH_CLAMP);
    glBindVertexArray(0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, FrameWidth, FrameHeight);
}

// Draws the batches in list order over the scene, without depth test, so later batches cover
// earlier ones. Width and Height are what the shader gets as the viewport size; the GL viewport
// itself is left as it was.
void FRenderDevice::DrawCanvas(const FCanvasDrawList& List, int32 Width, int32 Height, FRenderStats& Stats)
{
    if (List.Batches.IsEmpty())
        return;
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glUseProgram(CanvasProgram);
    glUniform2f(CanvasViewportLocation, float(Width), float(Height));
    glBindVertexArray(CanvasVao);
    glActiveTexture(GL_TEXTURE0);
    for (const FCanvasBatch& Batch : List.Batches)
    {
        // Compared as unsigned, like the indices, so that one test against the vertex count covers
        // the full range.
        const uint32 VertexCount = uint32(Batch.Vertices.Num());
        if (Batch.Indices.IsEmpty() || VertexCount == 0)
            continue;
        if (Batch.Indices.ContainsByPredicate([VertexCount](uint32 Index) { return Index >= VertexCount; }))
            continue; // a malformed batch draws nothing
        glBindTexture(GL_TEXTURE_2D, CanvasTextureFor(Batch.Image));
        glBindBuffer(GL_ARRAY_BUFFER, CanvasVertices);
        // Giving the buffer new storage for each batch lets the GPU finish the previous draw from
        // the old contents instead of making this upload wait.
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(Batch.Vertices.Num() * sizeof(FCanvasVertex)),
                     Batch.Vertices.GetData(), GL_STREAM_DRAW);
        // Goes to the index buffer recorded in CanvasVao, which therefore has to stay bound
        // through the loop.
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(Batch.Indices.Num() * sizeof(uint32)),
                     Batch.Indices.GetData(), GL_STREAM_DRAW);
        glDrawElements(GL_TRIANGLES, GLsizei(Batch.Indices.Num()), GL_UNSIGNED_INT, nullptr);
        ++Stats.CanvasDraws;
    }
    glBindVertexArray(0);
    glDisable(GL_BLEND);
}

// Copies the framebuffer out top row first and opaque. It waits for the GPU to finish the drawing
// it reads.
void FRenderDevice::ReadPixels(int32 Width, int32 Height, TArray<FColor>& Out)
{
    TArray<FColor> Rows;
    Rows.SetNum(Width * Height);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    // Four bytes per pixel in blue, green, red, alpha order go straight into FColor; rows are
    // always a multiple of four bytes, so the pack alignment adds no padding.
    glReadPixels(0, 0, Width, Height, GL_BGRA, GL_UNSIGNED_BYTE, Rows.GetData());
    static_assert(sizeof(FColor) == 4);
    Out.SetNum(Width * Height);
    // Turns the rows over: with Height 3, output row 0 comes from row 2 as read, and row 2 from
    // row 0.
    for (int32 Y = 0; Y < Height; ++Y)
    {
        // GL reads bottom row first.
        std::memcpy(&Out[Y * Width], &Rows[(Height - 1 - Y) * Width], size_t(Width) * sizeof(FColor));
    }
    for (FColor& Pixel : Out)
        Pixel.A = 255;
}

// Returns the program of a base material, building it at the first request. The key is a plain
// pointer and SweepGoneObjects leaves this map alone, which relies on base materials living as
// long as the process.
FRenderDevice::FProgram& FRenderDevice::ProgramFor(const UMaterial* Base)
{
    auto Found = Programs.find(Base);
    if (Found != Programs.end())
        return Found->second;
    FProgram& Program = Programs[Base];
    // A failure is remembered in the entry, so the material is compiled and its error logged once,
    // not at every draw.
    if (!BuildProgram(*Base, Program))
        Program.bFailed = true;
    return Program;
}

bool FRenderDevice::BuildProgram(const UMaterial& Base, FProgram& Out)
{
    // There is no surface code to compile for a material that did not parse; failing here makes
    // DrawItems use the default material.
    if (Base.IsBroken())
        return false;
    const FMaterialDefinition& Definition = Base.GetDefinition();
    FString Log;
    Out.Id =
        LinkProgram(KXShader::MeshVertexShader(Definition), KXShader::MeshFragmentShader(Definition), Log);
    if (!Out.Id)
    {
        KXLog::Note("Render", "material " + Base.GetName() + ": shader did not compile: " + Log);
        return false;
    }
    const GLuint Block = glGetUniformBlockIndex(Out.Id, KXShader::FrameBlockName);
    // The index is invalid when the linked program does not use the block, and there is then
    // nothing to tie.
    if (Block != GL_INVALID_INDEX)
        glUniformBlockBinding(Out.Id, Block, KXShader::FrameBlockBinding);
    Out.ComponentLocation = glGetUniformLocation(Out.Id, KXShader::ComponentUniform);
    // Needed for the glUniform1i calls below, and it changes the program in use. DrawItems sees a
    // new program pointer afterwards and selects the program itself.
    glUseProgram(Out.Id);
    glUniform1i(glGetUniformLocation(Out.Id, "KX_ShadowMap"), KXShader::ShadowTextureUnit);
    int32 Unit = 0;
    for (const FMaterialParameter& Each : Definition.Parameters)
    {
        const GLint Location = glGetUniformLocation(Out.Id, *Each.Name.ToString());
        Out.ParameterLocations.Add(Location);
        // Texture units are numbered by counting texture parameters in declared order: scalar,
        // texture, vector, texture gives units 0 and 1. BindParameters must count the same way.
        if (Each.Type == EMaterialParameterType::Texture)
            glUniform1i(Location, Unit++);
    }
    return true;
}

// Writes the parameters into Program, which must already be in use. Declared supplies names, types
// and defaults, and Values what is drawn; each value starts as the declared default, so the
// getters' results can be ignored.
void FRenderDevice::BindParameters(const FProgram& Program, const UMaterial& Declared,
                                   const UMaterialInterface& Values)
{
    const TArray<FMaterialParameter>& Parameters = Declared.GetDefinition().Parameters;
    int32 Unit = 0;
    for (int32 I = 0; I < Parameters.Num(); ++I)
    {
        const FMaterialParameter& Each = Parameters[I];
        const GLint Location = Program.ParameterLocations[I];
        switch (Each.Type)
        {
        case EMaterialParameterType::Scalar:
        {
            float Value = Each.Scalar;
            (void)Values.GetScalarParameterValue(Each.Name, Value);
            glUniform1f(Location, Value);
            break;
        }
        case EMaterialParameterType::Vector:
        {
            FLinearColor Value = Each.Vector;
            (void)Values.GetVectorParameterValue(Each.Name, Value);
            glUniform4f(Location, Value.R, Value.G, Value.B, Value.A);
            break;
        }
        case EMaterialParameterType::Texture:
        {
            UTexture* Texture = nullptr;
            (void)Values.GetTextureParameterValue(Each.Name, Texture);
            // What is sampled when the texture is null or cannot be uploaded.
            const uint32 Fallback = Each.Texture == EDefaultTexture::Black        ? BlackTexture
                                    : Each.Texture == EDefaultTexture::FlatNormal ? NormalTexture
                                                                                  : WhiteTexture;
            // The unit is made active before TextureFor runs, because an upload in there binds its
            // texture on the active unit and must not disturb another parameter's.
            glActiveTexture(GL_TEXTURE0 + Unit++);
            glBindTexture(GL_TEXTURE_2D, TextureFor(Texture, Fallback));
            break;
        }
        }
    }
    glActiveTexture(GL_TEXTURE0);
}

// Returns the mesh's GL buffers, uploading when the mesh is new or its render revision has
// changed. The weak key lets SweepGoneObjects notice when the mesh is gone.
const FRenderDevice::FMeshBuffers* FRenderDevice::MeshFor(const UStaticMesh& Mesh)
{
    FMeshBuffers& Buffers = Meshes[FWeakObjectPtr(&Mesh)];
    if (Buffers.Vao && Buffers.Revision == Mesh.GetRenderRevision())
        return &Buffers;
    // Done once per mesh: later uploads refill the same buffers, so the attribute layout recorded
    // here stays valid.
    if (!Buffers.Vao)
    {
        glGenVertexArrays(1, &Buffers.Vao);
        glGenBuffers(1, &Buffers.Vertices);
        glGenBuffers(1, &Buffers.Indices);
        glBindVertexArray(Buffers.Vao);
        glBindBuffer(GL_ARRAY_BUFFER, Buffers.Vertices);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, Buffers.Indices);
        SetMeshAttribute(KXShader::AttrPosition, 3, offsetof(FPackedMeshVertex, Position));
        SetMeshAttribute(KXShader::AttrNormal, 3, offsetof(FPackedMeshVertex, Normal));
        SetMeshAttribute(KXShader::AttrTangent, 4, offsetof(FPackedMeshVertex, Tangent));
        SetMeshAttribute(KXShader::AttrUV0, 2, offsetof(FPackedMeshVertex, UV0));
        SetMeshAttribute(KXShader::AttrUV1, 2, offsetof(FPackedMeshVertex, UV1));
        SetMeshAttribute(KXShader::AttrColor, 4, offsetof(FPackedMeshVertex, Color));
    }
    // The index buffer binding is part of the vertex array, so without this the index upload below
    // would go to whichever mesh was bound last.
    glBindVertexArray(Buffers.Vao);
    glBindBuffer(GL_ARRAY_BUFFER, Buffers.Vertices);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(Mesh.GetRenderVertices().Num() * sizeof(FPackedMeshVertex)),
                 Mesh.GetRenderVertices().GetData(), GL_STATIC_DRAW);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(Mesh.GetRenderIndices().Num() * sizeof(uint32)),
                 Mesh.GetRenderIndices().GetData(), GL_STATIC_DRAW);
    Buffers.Revision = Mesh.GetRenderRevision();
    return &Buffers;
}

// Returns the GL texture for a 2D texture with at least one mip, or Fallback for anything else. An
// upload binds the texture but a cached hit does not, so the caller binds the result itself.
uint32 FRenderDevice::TextureFor(const UTexture* Texture, uint32 Fallback)
{
    const UTexture2D* Texture2D = Cast<UTexture2D>(Texture);
    if (!Texture2D || Texture2D->GetNumMips() == 0)
        return Fallback;
    FTextureObject& Object = Textures[FWeakObjectPtr(Texture2D)];
    if (Object.Id && Object.Revision == Texture2D->GetRenderRevision())
        return Object.Id;
    if (!Object.Id)
        glGenTextures(1, &Object.Id);
    glBindTexture(GL_TEXTURE_2D, Object.Id);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // With an sRGB format the GPU turns colours to linear when sampling; the plain format returns
    // the stored values.
    const GLint Internal = Texture2D->SRGB ? GL_SRGB8_ALPHA8 : GL_RGBA8;
    int32 Levels = 0;
    TArray<uint8> Zeros;
    for (int32 Mip = 0; Mip < Texture2D->GetNumMips(); ++Mip)
    {
        const TArray<uint8>* Data = Texture2D->GetMipData(Mip);
        // A missing smaller mip ends the chain, while a missing first mip is filled with zeros so
        // that the texture has at least one level.
        if (!Data && Mip > 0)
            break;
        if (!Data)
        {
            Zeros.SetNum(int32(Texture2D->GetMipDataSize(0)));
            Data = &Zeros;
        }
        glTexImage2D(GL_TEXTURE_2D, Mip, Internal, Texture2D->GetMipSizeX(Mip), Texture2D->GetMipSizeY(Mip),
                     0, GL_BGRA, GL_UNSIGNED_BYTE, Data->GetData());
        ++Levels;
    }
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
    // GL treats a mipmapped texture as incomplete when a level up to the maximum is missing. If
    // mip 4 is the first without data, Levels is 4 and the maximum becomes 3.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, Levels - 1);
    const bool bNearest = Texture2D->Filter == TF_Nearest;
    const GLint MinFilter = bNearest                           ? GL_NEAREST_MIPMAP_NEAREST
                            : Texture2D->Filter == TF_Bilinear ? GL_LINEAR_MIPMAP_NEAREST
                                                               : GL_LINEAR_MIPMAP_LINEAR;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, MinFilter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, bNearest ? GL_NEAREST : GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, WrapMode(Texture2D->AddressX));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, WrapMode(Texture2D->AddressY));
    // Filter and address modes are applied in this same path, so a change to them reaches GL
    // together with a new revision.
    Object.Revision = Texture2D->GetRenderRevision();
    return Object.Id;
}

const FRenderDevice::FInstanceBuffer*
FRenderDevice::InstancesFor(const UInstancedStaticMeshComponent& Component, const FInstanceClusters* Clusters)
{
    // Places gives each instance its slot in the buffer, which puts a cluster's instances side by
    // side for the ranges in DrawCopies. Without it the component's own order is kept and Layout
    // counts as 0.
    const TArray<int32>* Places = Clusters && !Clusters->Places.IsEmpty() ? &Clusters->Places : nullptr;
    const uint32 Layout = Places ? Clusters->Layout : 0;
    FInstanceBuffer& Buffer = InstanceBuffers[FWeakObjectPtr(&Component)];
    // The layout is compared as well as the revision, because the same instances in another order
    // need another upload.
    if (Buffer.Buffer && Buffer.Revision == Component.GetRenderRevision() && Buffer.Layout == Layout)
        return &Buffer;
    if (!Buffer.Buffer)
        glGenBuffers(1, &Buffer.Buffer);
    const TArray<FTransform>& Transforms = Component.GetInstanceTransforms();
    const TArray<float>& Custom = Component.GetCustomData();
    const int32 Stride = Component.GetCustomDataStride();
    if (Places && Places->Num() != Transforms.Num())
        Places = nullptr; // NOTE: clusters are built from the same revision; a mismatch is our bug
    // A member array reused between calls, so its contents last only until the next upload.
    TArray<float>& Packed = PackScratch;
    Packed.SetNum(Transforms.Num() * InstanceFloats);
    // In the instances' order: the writes run on in one stream per cluster.
    for (int32 I = 0; I < Transforms.Num(); ++I)
    {
        const int32 Place = Places ? (*Places)[I] : I;
        float* Out = &Packed[Place * InstanceFloats];
        const FMatrix M = Transforms[I].ToMatrixWithScale();
        // Swaps rows and columns, so the matrix's fourth row, the translation, becomes the last
        // float of each packed row: a move by (10, 20, 30) gives (1, 0, 0, 10) as the first row.
        for (int32 Row = 0; Row < 3; ++Row)
            for (int32 Column = 0; Column < 4; ++Column)
                Out[Row * 4 + Column] = float(M.M[Column][Row]);
        // Custom floats the component does not have become 1, as in UseNoInstance. With a stride
        // of 2, instance 3 takes Custom[6] and Custom[7], then 1 and 1.
        for (int32 C = 0; C < 4; ++C)
            Out[12 + C] = C < Stride && Custom.IsValidIndex(I * Stride + C) ? Custom[I * Stride + C] : 1.0f;
    }
    glBindBuffer(GL_ARRAY_BUFFER, Buffer.Buffer);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(Packed.Num() * sizeof(float)), Packed.GetData(),
                 GL_DYNAMIC_DRAW);
    // Zero for an empty component, which makes the draw loops skip it.
    Buffer.Count = Transforms.Num();
    Buffer.Revision = Component.GetRenderRevision();
    Buffer.Layout = Layout;
    return &Buffer;
}

// Returns the texture of a canvas image, or the white one when there is no image or its byte count
// does not fit its size. The product is taken in 64 bits, since 30000 * 30000 * 4 is beyond int32.
uint32 FRenderDevice::CanvasTextureFor(const FCanvasImage* Image)
{
    if (!Image || Image->Width <= 0 || Image->Height <= 0 ||
        int64(Image->Bgra.Num()) != int64(Image->Width) * Image->Height * 4)
        return WhiteTexture;
    FCanvasTexture& Texture = CanvasTextures[Image];
    // Stamped before the cache test, so that an unchanged image in use is kept by the sweep as
    // well.
    Texture.LastFrame = Frames;
    if (Texture.Id && Texture.Revision == Image->Revision && Texture.Width == Image->Width &&
        Texture.Height == Image->Height)
        return Texture.Id;
    if (!Texture.Id)
        glGenTextures(1, &Texture.Id);
    glBindTexture(GL_TEXTURE_2D, Texture.Id);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, Image->Width, Image->Height, 0, GL_BGRA, GL_UNSIGNED_BYTE,
                 Image->Bgra.GetData());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    Texture.Revision = Image->Revision;
    Texture.Width = Image->Width;
    Texture.Height = Image->Height;
    return Texture.Id;
}

// Frees GL objects whose source is gone. Meshes, textures and instance buffers have weak keys that
// show this; canvas images are keyed by plain pointer, so their textures go by age instead.
void FRenderDevice::SweepGoneObjects()
{
    for (auto It = Meshes.begin(); It != Meshes.end();)
        if (!It->first.IsValid())
        {
            glDeleteVertexArrays(1, &It->second.Vao);
            glDeleteBuffers(1, &It->second.Vertices);
            glDeleteBuffers(1, &It->second.Indices);
            // erase returns the next entry, so the iterator is advanced by hand only when nothing
            // was removed.
            It = Meshes.erase(It);
        }
        else
            ++It;
    for (auto It = Textures.begin(); It != Textures.end();)
        if (!It->first.IsValid())
        {
            glDeleteTextures(1, &It->second.Id);
            It = Textures.erase(It);
        }
        else
            ++It;
    for (auto It = InstanceBuffers.begin(); It != InstanceBuffers.end();)
        if (!It->first.IsValid())
        {
            glDeleteBuffers(1, &It->second.Buffer);
            It = InstanceBuffers.erase(It);
        }
        else
            ++It;
    for (auto It = CanvasTextures.begin(); It != CanvasTextures.end();)
        if (It->second.LastFrame + SweepEveryFrames < Frames)
        {
            glDeleteTextures(1, &It->second.Id);
            It = CanvasTextures.erase(It);
        }
        else
            ++It;
}
