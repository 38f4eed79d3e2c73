// Instanced meshes, lights, the view's projection, screenshot requests and a
// renderer with no window: everything the game reads CPU-side. Headless.

#include "RenderTestSupport.h"

#include <cmath>
#include <limits>

namespace
{
using KXTest::Near;

// Fixture for the tests that need a world. Tests that only build a component, a projection or a
// request use plain TEST and clean up after themselves.
class FHeadlessRenderTest : public KXTest::FWorldFixture
{
protected:
    void TearDown() override
    {
        // The request is static state that outlives the world. The test without a window ends with
        // its request still pending, and the Screenshot test starts by expecting none, so it has
        // to be dropped here.
        FScreenshotRequest::Reset();
        KXTest::FWorldFixture::TearDown();
    }

    // The pool becomes its actor's root, so its world location is exactly At and instance offsets
    // can be worked out by hand. It is placed before it is registered.
    UInstancedStaticMeshComponent* SpawnPool(const FVector& At)
    {
        AActor* Host = Spawn<AActor>("Host");
        auto* Pool = NewObject<UInstancedStaticMeshComponent>(Host);
        Host->SetRootComponent(Pool);
        Pool->SetWorldLocation(At);
        Pool->RegisterComponent();
        return Pool;
    }
};
} // namespace

TEST_F(FHeadlessRenderTest, InstancesAreKeptRelativeToTheComponent)
{
    UInstancedStaticMeshComponent* Pool = SpawnPool(FVector(100, 0, 0));
    // The flag says the transform is in world space: 150 less the component's 100 is stored as 50.
    // The next call passes the same 150 as local, which reads back in world space as 100 + 150 =
    // 250.
    const int32 FromWorld = Pool->AddInstance(FTransform(FVector(150, 0, 0)), true);
    const int32 FromLocal = Pool->AddInstance(FTransform(FVector(150, 0, 0)));
    EXPECT_EQ(Pool->GetInstanceCount(), 2);

    FTransform Out;
    ASSERT_TRUE(Pool->GetInstanceTransform(FromWorld, Out));
    EXPECT_TRUE(Near(Out.GetLocation(), FVector(50, 0, 0)));
    ASSERT_TRUE(Pool->GetInstanceTransform(FromLocal, Out, true));
    EXPECT_TRUE(Near(Out.GetLocation(), FVector(250, 0, 0)));
    // Two instances have indices 0 and 1, so 2 is the first index past the end.
    EXPECT_FALSE(Pool->GetInstanceTransform(2, Out));

    // Moving the component carries its instances.
    Pool->SetWorldLocation(FVector(0, 0, 0));
    // The stored offset of 50 is untouched by the move; with the component at 0 its world place
    // becomes 50 instead of 150.
    ASSERT_TRUE(Pool->GetInstanceTransform(FromWorld, Out, true));
    EXPECT_TRUE(Near(Out.GetLocation(), FVector(50, 0, 0)));
}

TEST_F(FHeadlessRenderTest, UpdatesWithoutARefreshWaitForMarkRenderStateDirty)
{
    UInstancedStaticMeshComponent* Pool = SpawnPool(FVector::ZeroVector);
    Pool->AddInstances({FTransform(FVector(1, 0, 0)), FTransform(FVector(2, 0, 0))}, false, true);
    // Read after the instances are added, so that only the two updates below can account for a
    // change.
    const uint32 Added = Pool->GetRenderRevision();

    EXPECT_TRUE(Pool->UpdateInstanceTransform(0, FTransform(FVector(5, 0, 0)), true, false, true));
    EXPECT_TRUE(Pool->BatchUpdateInstancesTransforms(0, {FTransform(FVector(6, 0, 0))}, true));
    EXPECT_EQ(Pool->GetRenderRevision(), Added);
    Pool->MarkRenderStateDirty();
    EXPECT_NE(Pool->GetRenderRevision(), Added);

    FTransform Out;
    // Skipping the refresh delays only the revision. Both writes were stored at once, and the
    // later one, 6, replaced the 5.
    ASSERT_TRUE(Pool->GetInstanceTransform(0, Out, true));
    EXPECT_TRUE(Near(Out.GetLocation(), FVector(6, 0, 0)));
    EXPECT_FALSE(Pool->UpdateInstanceTransform(2, FTransform::Identity));
    // Two transforms starting at 1 would need slots 1 and 2, but the pool ends at 1; a batch that
    // doesn't fit as a whole is refused.
    EXPECT_FALSE(Pool->BatchUpdateInstancesTransforms(1, {FTransform::Identity, FTransform::Identity}));
    EXPECT_FALSE(Pool->BatchUpdateInstancesTransforms(-1, {FTransform::Identity}));
}

TEST_F(FHeadlessRenderTest, CustomFloatsBelongToTheirInstance)
{
    UInstancedStaticMeshComponent* Pool = SpawnPool(FVector::ZeroVector);
    Pool->SetNumCustomDataFloats(3);
    for (int32 I = 0; I < 3; ++I)
        Pool->AddInstance(FTransform::Identity);
    EXPECT_TRUE(Pool->SetCustomDataValue(1, 2, 0.75f));
    // Four values for three floats is accepted; the third lands in slot 2, as read back below.
    EXPECT_TRUE(Pool->SetCustomData(2, {1.0f, 2.0f, 3.0f, 4.0f}));
    // With three instances of three floats both indices run from 0 to 2. These calls step just
    // past each end and below zero.
    EXPECT_FALSE(Pool->SetCustomDataValue(1, 3, 1.0f));
    EXPECT_FALSE(Pool->SetCustomDataValue(3, 0, 1.0f));
    EXPECT_FALSE(Pool->SetCustomDataValue(0, -1, 1.0f));
    EXPECT_FLOAT_EQ(Pool->GetCustomDataValue(0, 2), 0.0f);
    EXPECT_FLOAT_EQ(Pool->GetCustomDataValue(1, 2), 0.75f);
    EXPECT_FLOAT_EQ(Pool->GetCustomDataValue(2, 2), 3.0f);

    // Removing an instance takes its floats with it.
    ASSERT_TRUE(Pool->RemoveInstance(0));
    // The later instances move down by one: old instance 1 is now 0 and brings its 0.75, old
    // instance 2 is now 1 and brings its 1.0.
    EXPECT_FLOAT_EQ(Pool->GetCustomDataValue(0, 2), 0.75f);
    EXPECT_FLOAT_EQ(Pool->GetCustomDataValue(1, 0), 1.0f);

    // A count written straight into the member is followed, floats reset.
    Pool->NumCustomDataFloats = 4;
    // Float 3 exists only under the new count, so this write succeeds only if the component
    // notices the changed member. The array is then 2 instances x 4 floats = 8, and the 1.0 that
    // instance 1 held in float 0 is gone.
    EXPECT_TRUE(Pool->SetCustomDataValue(1, 3, 9.0f));
    EXPECT_EQ(Pool->GetCustomData().Num(), 8);
    EXPECT_FLOAT_EQ(Pool->GetCustomDataValue(1, 0), 0.0f);
}

TEST(LightComponent, KeepsItsColourAsEightBitSRGB)
{
    auto* Light = NewObject<UPointLightComponent>();
    // Linear 0.21586 encodes to about 0.502 in sRGB, and 0.502 x 255 rounds to 128. Alpha and the
    // end values 0 and 1 map straight to 0 and 255.
    Light->SetLightColor(FLinearColor(0.21586f, 1.0f, 0.0f, 1.0f));
    EXPECT_EQ(Light->LightColor, FColor(128, 255, 0, 255));
    // The getter decodes the stored byte, so the value comes back only as closely as eight bits
    // allow; this input was chosen to lie almost exactly on a step.
    EXPECT_NEAR(Light->GetLightColor().R, 0.21586f, 1e-4f);

    Light->SetIntensity(2.0f * 3.1415927f);
    Light->SetAttenuationRadius(300.0f);
    EXPECT_FLOAT_EQ(Light->GetIntensity(), 6.2831854f);
    EXPECT_FLOAT_EQ(Light->AttenuationRadius, 300.0f);
    Light->SetIntensity(-1.0f);
    EXPECT_FLOAT_EQ(Light->GetIntensity(), 0.0f);
    // NaN compares false with everything, so a check for negative values alone would let it
    // through; it has to end up as 0 like the negative intensity above.
    Light->SetAttenuationRadius(std::numeric_limits<float>::quiet_NaN());
    EXPECT_FLOAT_EQ(Light->AttenuationRadius, 0.0f);
}

TEST_F(FHeadlessRenderTest, TheSunShinesAlongItsActorsForwardAxis)
{
    // The rotator is pitch, yaw, roll. Yaw 90 turns forward from +X to +Y and pitch -30 tips it
    // down: (0, cos 30, -sin 30) = (0, 0.866, -0.5).
    ADirectionalLight* Sun = World->SpawnActor<ADirectionalLight>(FVector::ZeroVector, FRotator(-30, 90, 0));
    ASSERT_NE(Sun, nullptr);
    auto* Light = Cast<UDirectionalLightComponent>(Sun->GetLightComponent());
    ASSERT_NE(Light, nullptr);
    EXPECT_TRUE(Near(Light->GetDirection(), FVector(0, 0.8660254, -0.5)));
}

TEST(ViewProjection, MirrorsEngineSpaceOntoTheScreen)
{
    FRenderView View;
    View.Location = FVector(100, 0, 0);
    View.FOV = 90.0f;
    // A 90 degree horizontal view has a half-width slope of 1, so on 200 x 100 pixels one unit of
    // slope is 100 pixels on both axes.
    const FViewProjection Matrices = FViewProjection::Make(View, 200, 100);
    struct FCase
    {
        FVector Point;
        FVector2D Pixel;
        const char* Where;
    };
    // Every point lies 100 ahead of the view. Y = -50 gives slope -0.5 and pixel 100 - 50 = 50; Z
    // = 50 gives 50 - 50 = 0, since pixel rows count downwards.
    const FCase Cases[] = {
        {{200, 0, 0}, {100, 50}, "straight ahead: the centre"},
        {{200, 100, 0}, {200, 50}, "right (+Y) at 45 degrees: the right edge"},
        {{200, -50, 0}, {50, 50}, "left: the left half"},
        {{200, 0, 50}, {100, 0}, "up (+Z): the top edge at half the width's angle"},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Where);
        FVector2D Pixel;
        ASSERT_TRUE(Matrices.ProjectWorldToPixel(Case.Point, Pixel));
        EXPECT_NEAR(Pixel.X, Case.Pixel.X, 1e-6);
        EXPECT_NEAR(Pixel.Y, Case.Pixel.Y, 1e-6);
    }
    FVector2D Pixel;
    // This point is 100 behind the view. The next is in front but at half the near plane's
    // distance, and it is refused too.
    EXPECT_FALSE(Matrices.ProjectWorldToPixel(FVector(0, 0, 0), Pixel));
    EXPECT_FALSE(Matrices.ProjectWorldToPixel(FVector(100 + GNearClippingPlane * 0.5, 0, 0), Pixel));
}

TEST(Screenshot, ARequestKeepsItsNameAndCanNumberIt)
{
    EXPECT_FALSE(FScreenshotRequest::IsScreenshotRequested());
    EXPECT_TRUE(FScreenshotRequest::GetFilename().IsEmpty());
    FScreenshotRequest::RequestScreenshot("shots/shot1.png", false, false);
    EXPECT_TRUE(FScreenshotRequest::IsScreenshotRequested());
    EXPECT_EQ(FScreenshotRequest::GetFilename(), "shots/shot1.png");
    EXPECT_FALSE(FScreenshotRequest::ShouldShowUI());

    // The second argument asks for the UI and the third for a numbered name. Asking twice for one
    // name must give two files, with the suffix between the stem and the extension.
    FScreenshotRequest::RequestScreenshot("shots/menu.png", true, true);
    const FString First = FScreenshotRequest::GetFilename();
    FScreenshotRequest::RequestScreenshot("shots/menu.png", true, true);
    EXPECT_TRUE(First.StartsWith("shots/menu_") && First.EndsWith(".png")) << First.Std();
    EXPECT_NE(FScreenshotRequest::GetFilename(), First);
    EXPECT_TRUE(FScreenshotRequest::ShouldShowUI());
    FScreenshotRequest::Reset();
    EXPECT_FALSE(FScreenshotRequest::IsScreenshotRequested());
}

TEST_F(FHeadlessRenderTest, WithoutAWindowTheRendererDrawsAndCapturesNothing)
{
    FPlatformWindowSettings Settings;
    Settings.Mode = EWindowMode::Headless;
    FPlatformWindow Headless(Settings);

    FWorldRenderer* Renderer = KXRender::Install(*World, &Headless);
    // A second install on the same world returns the renderer already there, even with a different
    // window argument.
    EXPECT_EQ(KXRender::Install(*World, nullptr), Renderer);
    EXPECT_EQ(KXRender::FindRenderer(*World), Renderer);
    EXPECT_FALSE(Renderer->IsReady());

    int32 Captured = 0;
    FScreenshotRequest::OnScreenshotCaptured().AddLambda([&Captured](int32, int32, const TArray<FColor>&)
                                                         { ++Captured; });
    FScreenshotRequest::RequestScreenshot("never.png", false, false);
    AActor* Host = Spawn<AActor>("Host");
    auto* Mesh = NewObject<UStaticMeshComponent>(Host);
    Mesh->SetStaticMesh(KXRenderTest::BoxMesh(50.0));
    Mesh->RegisterComponent();
    Step(3);
    EXPECT_EQ(Captured, 0);
    // Nothing was captured, so the request stays pending instead of being used up; TearDown drops
    // it.
    EXPECT_TRUE(FScreenshotRequest::IsScreenshotRequested());
    EXPECT_EQ(Renderer->GetStats().SceneDraws, 0);
    // The delegate is static and the lambda holds a reference to the local Captured, so it must be
    // unbound before this test returns.
    FScreenshotRequest::OnScreenshotCaptured().Clear();
}

TEST_F(FHeadlessRenderTest, ClustersHoldEveryInstanceOnceWithinTheirBoxes)
{
    // Live instances over 20 m, dense enough for the finest cells, parked
    // pool slots and one placed nowhere, mixed together; a mesh box 10 cm
    // across.
    UInstancedStaticMeshComponent* Pool = SpawnPool(FVector::ZeroVector);
    // The tiny scale is also the mark by which the loop below recognises a parked slot (under
    // 0.001); live instances have scale 1 or 2.
    const FTransform Parked(FQuat::Identity, FVector(0, 0, -100000), FVector(0.0001));
    const double Nowhere = std::numeric_limits<double>::quiet_NaN();
    // The parked case is tested first and takes 300 of the 3000. Index 17 ends in 7, so it falls
    // through to the NaN position.
    for (int32 I = 0; I < 3000; ++I)
        Pool->AddInstance(I % 10 == 3 ? Parked
                          : I == 17   ? FTransform(FVector(Nowhere, 0, 0))
                                      : FTransform(FRotator(0, I * 7.0, 0),
                                                   FVector((I * 37) % 2000, (I * 53) % 1999, (I % 3) * 50.0),
                                                   FVector(1.0 + I % 2)));
    const FVector MeshMin(-5, -5, 0), MeshMax(5, 5, 10);
    // Half the diagonal of a 10 cm cube, about 8.66: the radius of a sphere round the box, which
    // holds whatever the instance's yaw.
    const double MeshRadius = (MeshMax - MeshMin).Size() * 0.5;
    for (const bool bKeepOrder : {false, true})
    {
        SCOPED_TRACE(bKeepOrder ? "runs in order" : "cells");
        const FInstanceClusters& Split = Pool->GetInstanceClusters(MeshMin, MeshMax, bKeepOrder);
        // With the order kept, an instance's place is its own index, so no table is needed.
        EXPECT_EQ(Split.Places.IsEmpty(), bKeepOrder);
        // Places maps instance to place, while clusters are ranges of places, so the table is
        // inverted here. A place nobody claims stays -1 and fails the index check below.
        TArray<int32> InstanceAt; // each place's instance
        InstanceAt.Init(-1, Pool->GetInstanceCount());
        for (int32 I = 0; I < Split.Places.Num(); ++I)
            if (Split.Places.IsValidIndex(I) && InstanceAt.IsValidIndex(Split.Places[I]))
                InstanceAt[Split.Places[I]] = I;
        TArray<int32> Seen;
        Seen.SetNum(Pool->GetInstanceCount());
        int32 Next = 0;
        for (const FInstanceCluster& Cluster : Split.Clusters)
        {
            // Clusters must follow one another without gap or overlap, and the sum of their counts
            // must come to the instance count at the end.
            EXPECT_EQ(Cluster.First, Next);
            Next += Cluster.Count;
            int32 ParkedHere = 0;
            for (int32 Place = Cluster.First; Place < Cluster.First + Cluster.Count; ++Place)
            {
                const int32 I = bKeepOrder ? Place : InstanceAt[Place];
                ASSERT_TRUE(Seen.IsValidIndex(I));
                ++Seen[I];
                FTransform Each;
                ASSERT_TRUE(Pool->GetInstanceTransform(I, Each));
                ParkedHere += Each.GetScale3D().X < 0.001 ? 1 : 0;
                if (I == 17)
                {
                    EXPECT_GT(Cluster.Extent.GetMin(), 1e20); // never culled
                    // A NaN centre would fail every comparison below, so this instance is checked
                    // only for its huge box.
                    continue;
                }
                const FVector Centre = Each.TransformPosition((MeshMin + MeshMax) * 0.5);
                const double Radius = MeshRadius * Each.GetScale3D().GetMax();
                for (int32 A = 0; A < 3; ++A)
                    EXPECT_LE(std::abs(Centre[A] - Cluster.Centre[A]) + Radius, Cluster.Extent[A] + 1e-6);
            }
            // One parked slot among live ones would stretch their box a kilometre down.
            EXPECT_TRUE(ParkedHere == 0 || ParkedHere == Cluster.Count); // the parked keep to themselves
            // Only cells promise a width. Runs in order may span the whole field, and the parked
            // and unplaced clusters are left out.
            if (!bKeepOrder && ParkedHere == 0 && Cluster.Extent.GetMin() < 1e20)
            {
                // a cell's width and, at the largest scale (2), a mesh reaching from its origin
                const double Reach = ((MeshMin + MeshMax) * 0.5).Size() + MeshRadius;
                // Instances are sorted by origin, so a mesh may stick out of its cell: Reach is 5
                // + 8.66 = 13.66, or 27.32 at scale 2, on top of half a cell.
                EXPECT_LE(Cluster.Extent.X, FInstanceClusters::CellSize * 0.5 + 2.0 * Reach);
            }
        }
        EXPECT_EQ(Next, Pool->GetInstanceCount());
        for (int32 I = 0; I < Seen.Num(); ++I)
            EXPECT_EQ(Seen[I], 1) << I;
    }

    // Kept until the instances, the mesh box or the order asked for change.
    const uint32 Layout = Pool->GetInstanceClusters(MeshMin, MeshMax, false).Layout;
    EXPECT_EQ(Pool->GetInstanceClusters(MeshMin, MeshMax, false).Layout, Layout);
    Pool->MarkRenderStateDirty();
    // Marking the state dirty is enough to give a new layout number, though no instance moved.
    EXPECT_NE(Pool->GetInstanceClusters(MeshMin, MeshMax, false).Layout, Layout);
}
