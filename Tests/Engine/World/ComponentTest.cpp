// Components: the root's auto-attachment, world transforms through a
// hierarchy, attach and detach rules, absolute parts of a transform,
// visibility, destroying a component, capsule sizes and collision settings.

#include "World/PrimitiveComponent.h"

#include "Engine/WorldFixture.h"
#include "World/Actor.h"
#include "World/SceneComponent.h"

using namespace KXTest;

// A primitive that counts what the physics layer would be told.
UCLASS()
class UComponentTestBody : public UPrimitiveComponent
{
    GENERATED_BODY()

public:
    // Counts every transform update since construction. Spawning may already have raised it, so
    // tests compare it with a value read beforehand.
    int32 Moves = 0;
    // Starts at zero and is compared as a running total, so an added or removed setter call in a
    // test shifts the later expected numbers.
    int32 SettingsChanges = 0;

protected:
    void OnUpdateTransform(ETeleportType Teleport) override
    {
        // The base class still does its own work, so counting does not change how the component
        // behaves.
        UPrimitiveComponent::OnUpdateTransform(Teleport);
        ++Moves;
    }
    void OnCollisionSettingsChanged() override { ++SettingsChanges; }
};
IMPLEMENT_CLASS(UComponentTestBody, UPrimitiveComponent)

// Root -> Arm (100 cm forward) -> Hand (50 cm right); Loose is made before
// the root and attached to nothing; Logic is no scene component.
UCLASS()
class AComponentTestRig : public AActor
{
    GENERATED_BODY()

public:
    // The order of creation is part of the fixture. Loose comes before any root exists and names
    // no parent, so its place below Root has to come from the actor and not from this constructor.
    AComponentTestRig()
    {
        Loose = CreateDefaultSubobject<USceneComponent>("Loose");
        Loose->SetRelativeLocation(FVector(0.0, 0.0, 10.0));
        Root = CreateDefaultSubobject<USceneComponent>("Root");
        SetRootComponent(Root);
        Arm = CreateDefaultSubobject<UComponentTestBody>("Arm");
        Arm->SetupAttachment(Root);
        Arm->SetRelativeLocation(FVector(100.0, 0.0, 0.0));
        Hand = CreateDefaultSubobject<USceneComponent>("Hand");
        // Hand names Arm as its parent, which gives the rig a second level. Tests use it to tell a
        // direct child from a deeper one.
        Hand->SetupAttachment(Arm);
        Hand->SetRelativeLocation(FVector(0.0, 50.0, 0.0));
        // It has no transform and no parent, so it takes part in registration and activation but
        // not in the hierarchy.
        Logic = CreateDefaultSubobject<UActorComponent>("Logic");
    }

    USceneComponent* Loose = nullptr;
    USceneComponent* Root = nullptr;
    UComponentTestBody* Arm = nullptr;
    USceneComponent* Hand = nullptr;
    UActorComponent* Logic = nullptr;
};
IMPLEMENT_CLASS(AComponentTestRig, AActor)

// An actor that is only its root.
UCLASS()
class AComponentTestBlock : public AActor
{
    GENERATED_BODY()

public:
    AComponentTestBlock()
    {
        Root = CreateDefaultSubobject<USceneComponent>("Root");
        SetRootComponent(Root);
    }
    USceneComponent* Root = nullptr;
};
IMPLEMENT_CLASS(AComponentTestBlock, AActor)

namespace
{
// Yaw 90 turns +X into +Y. A child's offset is first doubled, then turned, then moved by (100, 0,
// 0): the local point (0, 100, 0) becomes (0, 200, 0), then (-200, 0, 0), and ends at (-100, 0,
// 0). The attachment tests take their expected numbers from this.
const FTransform ParentPlace(FRotator(0.0, 90.0, 0.0), FVector(100.0, 0.0, 0.0), FVector(2.0));
} // namespace

class ComponentTest : public FWorldFixture
{
protected:
    // The fixture's own set-up has to run first because World is used right after it. Play begins
    // here, so actors spawned in the tests join a world that is already playing.
    void SetUp() override
    {
        FWorldFixture::SetUp();
        World->BeginPlay();
    }
};

// Hierarchy and world transforms ----------------------------------------------

TEST_F(ComponentTest, DefaultSceneComponentsHangBelowTheRoot)
{
    AComponentTestRig* Rig = Spawn<AComponentTestRig>("Rig", FTransform(FVector(0.0, 0.0, 100.0)));
    EXPECT_EQ(Rig->Root->GetAttachParent(), nullptr);
    EXPECT_EQ(Rig->Loose->GetAttachParent(), Rig->Root); // made before the root, still below it
    EXPECT_EQ(Rig->Arm->GetAttachParent(), Rig->Root);
    EXPECT_EQ(Rig->Hand->GetAttachParent(), Rig->Arm); // an attachment of its own is kept
    EXPECT_EQ(Names(Rig->Root->GetAttachChildren()), (FLines{"Arm", "Loose"}));
    EXPECT_TRUE(Near(Rig->Loose->GetComponentLocation(), FVector(0.0, 0.0, 110.0)));
    // The offsets add up along the chain: 100 up from the actor, 100 forward from Arm, 50 right
    // from Hand.
    EXPECT_TRUE(Near(Rig->Hand->GetComponentLocation(), FVector(100.0, 50.0, 100.0)));
    for (UActorComponent* Each : Rig->GetComponents())
        EXPECT_TRUE(Each->IsRegistered()) << NameOf(Each);
    EXPECT_TRUE(Rig->Logic->IsActive());

    // The recursive call finds Arm, Hand and Loose. The second call reuses the filled array and
    // must leave 2 entries, not 5, so the function empties its output first.
    TArray<USceneComponent*> Below;
    Rig->Root->GetChildrenComponents(true, Below);
    EXPECT_EQ(Below.Num(), 3);
    Rig->Root->GetChildrenComponents(false, Below);
    EXPECT_EQ(Below.Num(), 2);

    // An actor without a root stands at the origin and cannot be moved.
    AActor* Bare = World->SpawnActor(AActor::StaticClass(), FTransform(FVector(5.0, 5.0, 5.0)));
    // The spawn transform (5, 5, 5) is lost, since there is no root component to hold it.
    ASSERT_NE(Bare, nullptr);
    EXPECT_TRUE(Near(Bare->GetActorLocation(), FVector::ZeroVector));
    EXPECT_FALSE(Bare->SetActorLocation(FVector(1.0, 2.0, 3.0)));
}

TEST_F(ComponentTest, MovingAParentMovesEveryChildAtOnce)
{
    AComponentTestRig* Rig = Spawn<AComponentTestRig>("Rig");
    // A baseline, because building and spawning the rig may already have reported moves.
    const int32 MovesBefore = Rig->Arm->Moves;
    Rig->SetActorLocationAndRotation(FVector(10.0, 20.0, 30.0), FRotator(0.0, 90.0, 0.0));
    // The turn takes Arm's offset (100, 0, 0) to (0, 100, 0), and adding (10, 20, 30) gives (10,
    // 120, 30). Hand's (0, 50, 0) turns into (-50, 0, 0) from there, which gives (-40, 120, 30).
    EXPECT_TRUE(Near(Rig->Arm->GetComponentLocation(), FVector(10.0, 120.0, 30.0)));
    EXPECT_TRUE(Near(Rig->Arm->GetComponentRotation(), FRotator(0.0, 90.0, 0.0)));
    EXPECT_TRUE(Near(Rig->Hand->GetComponentLocation(), FVector(-40.0, 120.0, 30.0)));
    EXPECT_TRUE(Near(Rig->Hand->GetForwardVector(), FVector(0.0, 1.0, 0.0)));
    // Location and rotation change in one call, so a second report would mean the two parts were
    // applied separately.
    EXPECT_EQ(Rig->Arm->Moves, MovesBefore + 1); // the body hears of it once

    // Scaling the root stretches the offsets below it: Arm is now 200 from the root and Hand 100
    // from Arm. Hand's own relative location stays at 50, because scale is applied when the world
    // transform is worked out.
    Rig->SetActorScale3D(FVector(2.0));
    EXPECT_TRUE(Near(Rig->Arm->GetComponentLocation(), FVector(10.0, 220.0, 30.0)));
    EXPECT_TRUE(Near(Rig->Hand->GetComponentLocation(), FVector(-90.0, 220.0, 30.0)));
    EXPECT_TRUE(Near(Rig->Hand->GetComponentScale(), FVector(2.0)));
    EXPECT_TRUE(Near(Rig->Hand->GetRelativeLocation(), FVector(0.0, 50.0, 0.0)));

    // Arm now coincides with the root at (10, 20, 30), and Hand keeps its scaled and turned offset
    // of -100 along X.
    Rig->Arm->SetRelativeLocation(FVector(0.0));
    EXPECT_TRUE(Near(Rig->Hand->GetComponentLocation(), FVector(-90.0, 20.0, 30.0)));

    // Setting a child's world place works back to its relative one.
    Rig->Hand->SetWorldLocation(FVector(10.0, 20.0, 130.0));
    EXPECT_TRUE(Near(Rig->Hand->GetComponentLocation(), FVector(10.0, 20.0, 130.0)));
    // The target is 100 above Arm. The yaw leaves Z alone and the inherited scale of 2 is divided
    // out, so 50 is stored.
    EXPECT_TRUE(Near(Rig->Hand->GetRelativeLocation(), FVector(0.0, 0.0, 50.0)));
}

TEST_F(ComponentTest, AttachKeepsTheWorldOrTheRelativeTransformByRule)
{
    struct FCase
    {
        // Names the row in the failure trace, since the rows share the same checks.
        const char* What;
        FAttachmentTransformRules Rules;
        // Where the child ends up after attaching. With the relative transform kept, its old
        // location (0, 100, 0) is read as an offset from the parent and lands at (-100, 0, 0).
        FVector WorldLocation;
        double WorldYaw;
        double WorldScale;
        // What the attachment has to store. To keep the world place, the difference (-100, 100, 0)
        // is turned back by 90 degrees to (100, 100, 0) and halved to (50, 50, 0).
        FVector RelativeLocation;
    };
    // The parent stands at (100, 0, 0), turned 90 degrees, scaled 2; the
    // child stands at (0, 100, 0), unturned, unscaled.
    const FCase Cases[] = {
        {"keep relative", FAttachmentTransformRules::KeepRelativeTransform, FVector(-100.0, 0.0, 0.0), 90.0,
         2.0, FVector(0.0, 100.0, 0.0)},
        {"keep world", FAttachmentTransformRules::KeepWorldTransform, FVector(0.0, 100.0, 0.0), 0.0, 1.0,
         FVector(50.0, 50.0, 0.0)},
        {"snap, keep scale", FAttachmentTransformRules::SnapToTargetNotIncludingScale,
         FVector(100.0, 0.0, 0.0), 90.0, 1.0, FVector(0.0)},
        {"snap with scale", FAttachmentTransformRules::SnapToTargetIncludingScale, FVector(100.0, 0.0, 0.0),
         90.0, 2.0, FVector(0.0)},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.What);
        // A new pair is spawned for every rule, so no relative transform or attachment carries
        // over from the previous row.
        AComponentTestBlock* Parent = Spawn<AComponentTestBlock>("Parent", ParentPlace);
        AComponentTestBlock* Child =
            Spawn<AComponentTestBlock>("Child", FTransform(FVector(0.0, 100.0, 0.0)));
        ASSERT_TRUE(Child->AttachToActor(Parent, Case.Rules));
        EXPECT_EQ(Child->GetAttachParentActor(), Parent);
        // The link is checked from both ends: the child names its parent, and the parent's root
        // lists the child's root.
        EXPECT_TRUE(Parent->Root->GetAttachChildren().Contains(Child->Root));
        EXPECT_TRUE(Near(Child->GetActorLocation(), Case.WorldLocation));
        EXPECT_TRUE(Near(Child->GetActorRotation(), FRotator(0.0, Case.WorldYaw, 0.0)));
        EXPECT_TRUE(Near(Child->GetActorScale3D(), FVector(Case.WorldScale)));
        EXPECT_TRUE(Near(Child->Root->GetRelativeLocation(), Case.RelativeLocation));

        // The child now rides with its parent.
        const FVector Before = Child->GetActorLocation();
        // The parent is lifted in world space, so the child rises by the same 40 and neither the
        // parent's scale nor its turn affects the amount.
        Parent->SetActorLocation(ParentPlace.GetLocation() + FVector(0.0, 0.0, 40.0));
        EXPECT_TRUE(Near(Child->GetActorLocation(), Before + FVector(0.0, 0.0, 40.0)));

        // A loop is refused.
        EXPECT_FALSE(Parent->AttachToActor(Child, FAttachmentTransformRules::KeepWorldTransform));
        EXPECT_FALSE(Parent->AttachToActor(Parent, FAttachmentTransformRules::KeepWorldTransform));
        // Destroying the parent leaves its riders alive, so the child has to be destroyed as well.
        Parent->Destroy();
        Child->Destroy();
    }
}

TEST_F(ComponentTest, DetachKeepsTheWorldTransformAndRidersOfADestroyedActorStay)
{
    AComponentTestBlock* Parent = Spawn<AComponentTestBlock>("Parent", ParentPlace);
    AComponentTestBlock* Child = Spawn<AComponentTestBlock>("Child");
    Child->Root->SetRelativeLocation(FVector(0.0, 100.0, 0.0));
    ASSERT_TRUE(Child->AttachToActor(Parent, FAttachmentTransformRules::KeepRelativeTransform));
    // The offset (0, 100, 0) under this parent gives the world place (-100, 0, 0), turned 90
    // degrees and scaled by 2. It is saved as the reference for both kinds of detaching.
    const FTransform Attached = Child->GetActorTransform();

    Child->DetachFromActor(FDetachmentTransformRules::KeepWorldTransform);
    EXPECT_EQ(Child->GetAttachParentActor(), nullptr);
    EXPECT_FALSE(Parent->Root->GetAttachChildren().Contains(Child->Root));
    EXPECT_TRUE(Child->GetActorTransform().Equals(Attached));
    // Without a parent the relative transform is the world transform, so the inherited turn and
    // scale must have been written into it.
    EXPECT_TRUE(Child->Root->GetRelativeTransform().Equals(Attached));
    // Moving the former parent shows that the link is really cut and not just missing from the
    // lists.
    Parent->SetActorLocation(FVector(0.0, 0.0, 500.0));
    EXPECT_TRUE(Child->GetActorTransform().Equals(Attached));

    // Keeping the relative transform makes it the world one.
    ASSERT_TRUE(Child->AttachToActor(Parent, FAttachmentTransformRules::KeepRelativeTransform));
    // While attached, the child stands at (0, -200, 500), because its kept location (-100, 0, 0)
    // is scaled, turned and added to the moved parent. Letting go with the relative values kept
    // makes it jump back to (-100, 0, 0).
    Child->DetachFromActor(FDetachmentTransformRules::KeepRelativeTransform);
    EXPECT_TRUE(Near(Child->GetActorLocation(), Attached.GetLocation()));

    // The riders of a destroyed actor are let go where they stand.
    ASSERT_TRUE(Child->AttachToActor(Parent, FAttachmentTransformRules::KeepRelativeTransform));
    // Read before the parent goes, as there is nothing to work it out from afterwards.
    const FTransform Riding = Child->GetActorTransform();
    Parent->Destroy();
    EXPECT_EQ(Child->GetAttachParentActor(), nullptr);
    EXPECT_TRUE(Child->GetActorTransform().Equals(Riding));
}

TEST_F(ComponentTest, AbsolutePartsOfATransformIgnoreTheParent)
{
    struct FCase
    {
        const char* What;
        // Each flag takes one part of the transform out of the parent's influence. The other parts
        // are still inherited.
        bool bLocation, bRotation, bScale;
        // The 10 cm offset is doubled and turned to (0, 20, 0), then added to the parent's place:
        // (100, 20, 0). With an absolute location the stored (10, 0, 0) is itself the world place.
        // Absolute rotation or scale changes how the child is turned or sized, not where its
        // offset leads.
        FVector WorldLocation; // before the parent moves
        double WorldYaw;
        double WorldScale;
    };
    // Parent at (100, 0, 0), turned 90, scaled 2; child 10 cm forward of it.
    const FCase Cases[] = {
        {"none", false, false, false, FVector(100.0, 20.0, 0.0), 90.0, 2.0},
        {"location", true, false, false, FVector(10.0, 0.0, 0.0), 90.0, 2.0},
        {"rotation", false, true, false, FVector(100.0, 20.0, 0.0), 0.0, 2.0},
        {"scale", false, false, true, FVector(100.0, 20.0, 0.0), 90.0, 1.0},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.What);
        AComponentTestBlock* Parent = Spawn<AComponentTestBlock>("Parent", ParentPlace);
        AComponentTestBlock* Holder = Spawn<AComponentTestBlock>("Holder");
        // The component is owned by Holder but attached to Parent's root, so ownership and
        // attachment belong to different actors here.
        USceneComponent* Child = NewObject<USceneComponent>(Holder, nullptr, "Child");
        // The flags are set before the location and the attachment, so the first world transform
        // under the parent already respects them.
        Child->SetAbsolute(Case.bLocation, Case.bRotation, Case.bScale);
        Child->SetRelativeLocation(FVector(10.0, 0.0, 0.0));
        ASSERT_TRUE(Child->AttachToComponent(Parent->Root, FAttachmentTransformRules::KeepRelativeTransform));
        EXPECT_EQ(Child->IsUsingAbsoluteLocation(), Case.bLocation);
        EXPECT_TRUE(Near(Child->GetComponentLocation(), Case.WorldLocation));
        EXPECT_TRUE(Near(Child->GetComponentRotation(), FRotator(0.0, Case.WorldYaw, 0.0)));
        EXPECT_TRUE(Near(Child->GetComponentScale(), FVector(Case.WorldScale)));

        Parent->SetActorLocation(FVector(0.0, 0.0, 500.0));
        // The parent goes from (100, 0, 0) to (0, 0, 500), a shift of (-100, 0, 500). A child with
        // an inherited location takes that shift, while an absolute one stays put.
        const FVector Moved =
            Case.bLocation ? Case.WorldLocation : Case.WorldLocation + FVector(-100.0, 0.0, 500.0);
        EXPECT_TRUE(Near(Child->GetComponentLocation(), Moved));

        // A world move of an absolute part lands exactly there.
        Child->SetWorldLocation(FVector(1.0, 2.0, 3.0));
        EXPECT_TRUE(Near(Child->GetComponentLocation(), FVector(1.0, 2.0, 3.0)));

        // Attached again keeping the world transform, nothing moves.
        const FTransform Before = Child->GetComponentTransform();
        Child->DetachFromComponent(FDetachmentTransformRules::KeepWorldTransform);
        ASSERT_TRUE(Child->AttachToComponent(Parent->Root, FAttachmentTransformRules::KeepWorldTransform));
        EXPECT_TRUE(Child->GetComponentTransform().Equals(Before));

        // Snapped, it takes the parent's place whatever is absolute.
        ASSERT_TRUE(
            Child->AttachToComponent(Parent->Root, FAttachmentTransformRules::SnapToTargetIncludingScale));
        EXPECT_TRUE(Child->GetComponentTransform().Equals(Parent->GetActorTransform()));
        Parent->Destroy();
        // Child belongs to Holder, so destroying Parent alone would leave the component behind for
        // the next row.
        Holder->Destroy();
    }
}

TEST_F(ComponentTest, VisibilityAndHiddenInGamePropagateOnlyWhenAsked)
{
    AComponentTestRig* Rig = Spawn<AComponentTestRig>("Rig");
    // Reads the current state at each call. A dash holds the place of an invisible component, so
    // one comparison covers all four and shows which one differs.
    const auto Visible = [Rig]()
    {
        return FLines{Rig->Root->IsVisible() ? "Root" : "-", Rig->Arm->IsVisible() ? "Arm" : "-",
                      Rig->Hand->IsVisible() ? "Hand" : "-", Rig->Loose->IsVisible() ? "Loose" : "-"};
    };
    EXPECT_EQ(Visible(), (FLines{"Root", "Arm", "Hand", "Loose"}));

    Rig->Root->SetVisibility(false, true);
    EXPECT_EQ(Visible(), (FLines{"-", "-", "-", "-"}));
    // Propagation writes the child's own flag; the child is not merely hidden through its parent.
    EXPECT_FALSE(Rig->Hand->GetVisibleFlag());
    // Without the second argument the change stays with the root. The children keep the false
    // written earlier, so a visible parent does not make them visible.
    Rig->Root->SetVisibility(true);
    EXPECT_EQ(Visible(), (FLines{"Root", "-", "-", "-"}));
    Rig->Root->SetVisibility(true, true);
    EXPECT_EQ(Visible(), (FLines{"Root", "Arm", "Hand", "Loose"}));

    // Propagation runs down from Arm to Hand. Loose is Arm's sibling and is not touched.
    Rig->Arm->SetHiddenInGame(true, true);
    EXPECT_EQ(Visible(), (FLines{"Root", "-", "-", "Loose"}));
    EXPECT_TRUE(Rig->Hand->IsHiddenInGame());
    EXPECT_TRUE(Rig->Hand->GetVisibleFlag()); // hidden in game is a flag of its own
    // Arm is shown again without its children, so Hand keeps the hidden flag it was given above.
    Rig->Arm->SetHiddenInGame(false);
    EXPECT_EQ(Visible(), (FLines{"Root", "Arm", "-", "Loose"}));

    EXPECT_TRUE(Rig->Loose->ShouldRender());
    // Hiding the actor stops its components from rendering without touching their flags. IsVisible
    // therefore stays true while ShouldRender turns false.
    Rig->SetActorHiddenInGame(true);
    EXPECT_TRUE(Rig->IsHidden());
    EXPECT_FALSE(Rig->Loose->ShouldRender());
    EXPECT_TRUE(Rig->Loose->IsVisible());
}

TEST_F(ComponentTest, ADestroyedComponentLeavesItsActorAndItsHierarchy)
{
    struct FCase
    {
        bool bPromoteChildren;
        // The name expected for Hand's parent. NameOf has to give the text null for a missing
        // parent, so both outcomes are compared as text.
        const char* HandParent; // after the arm is gone
    };
    for (const FCase& Case : {FCase{false, "null"}, FCase{true, "Root"}})
    {
        SCOPED_TRACE(Case.bPromoteChildren ? "promote children" : "detach children");
        AComponentTestRig* Rig = Spawn<AComponentTestRig>("Rig", FTransform(FVector(0.0, 0.0, 100.0)));
        // A separate pointer to the component, used after it is destroyed. The checks rely on the
        // object staying readable for a while although it is no longer valid.
        UComponentTestBody* Arm = Rig->Arm;
        // Hand must keep this world place, (100, 50, 100), whether it loses its parent or moves up
        // to Root.
        const FVector HandAt = Rig->Hand->GetComponentLocation();
        Arm->DestroyComponent(Case.bPromoteChildren);

        EXPECT_FALSE(IsValid(Arm));
        EXPECT_FALSE(Arm->IsRegistered());
        // The component has to leave the actor's list, the class lookup and both ends of the
        // attachment, since a leftover entry in one of them would still lead to it.
        EXPECT_FALSE(Rig->GetComponents().Contains(Arm));
        EXPECT_EQ(Rig->FindComponentByClass<UComponentTestBody>(), nullptr);
        EXPECT_EQ(Arm->GetAttachParent(), nullptr);
        EXPECT_FALSE(Rig->Root->GetAttachChildren().Contains(Arm));
        EXPECT_EQ(NameOf(Rig->Hand->GetAttachParent()), Case.HandParent);
        EXPECT_TRUE(Near(Rig->Hand->GetComponentLocation(), HandAt));

        // The dead body hears of no more moves.
        const int32 Moves = Arm->Moves;
        Rig->SetActorLocation(FVector(0.0, 0.0, 300.0));
        EXPECT_EQ(Arm->Moves, Moves);
        Arm->DestroyComponent(); // twice is harmless
        Rig->Destroy();
    }
}

TEST_F(ComponentTest, ADestroyedRootHandsTheActorToItsFirstChildWhenPromoting)
{
    AComponentTestRig* Rig = Spawn<AComponentTestRig>("Rig", FTransform(FVector(0.0, 0.0, 100.0)));
    // Arm is the root's first child, so it becomes the new root and loses its parent. Loose, the
    // other child, is hung below it.
    Rig->Root->DestroyComponent(true);
    EXPECT_EQ(Rig->GetRootComponent(), Rig->Arm);
    EXPECT_EQ(Rig->Arm->GetAttachParent(), nullptr);
    EXPECT_EQ(Rig->Loose->GetAttachParent(), Rig->Arm);
    // The actor's location is that of its root, so it jumps to Arm's place at (100, 0, 100)
    // although no component has moved. Loose stays at height 110.
    EXPECT_TRUE(Near(Rig->GetActorLocation(), FVector(100.0, 0.0, 100.0)));
    EXPECT_TRUE(Near(Rig->Loose->GetComponentLocation(), FVector(0.0, 0.0, 110.0)));

    AComponentTestRig* Other = Spawn<AComponentTestRig>("Other");
    // Without promotion no child takes over. The actor is left without a root and reports the
    // origin.
    Other->Root->DestroyComponent();
    EXPECT_EQ(Other->GetRootComponent(), nullptr);
    EXPECT_EQ(Other->Arm->GetAttachParent(), nullptr);
    EXPECT_TRUE(Near(Other->GetActorLocation(), FVector::ZeroVector));
}

// Shapes and collision --------------------------------------------------------

TEST_F(ComponentTest, CapsuleHalfHeightIsNeverBelowItsRadius)
{
    AComponentTestBlock* Holder = Spawn<AComponentTestBlock>("Holder");
    UCapsuleComponent* Capsule = NewObject<UCapsuleComponent>(Holder, nullptr, "Capsule");
    // Hangs the capsule below the root, so that the actor scale set further down reaches it.
    Capsule->SetupAttachment(Holder->Root);
    struct FSize
    {
        double Radius, HalfHeight, ExpectRadius, ExpectHalfHeight;
    };
    // A negative radius becomes 0, and a half height below the radius is raised to it: 50 by 20 is
    // stored as 50 by 50, and 10 by -5 as 10 by 10.
    const FSize Sizes[] = {
        {34.0, 88.0, 34.0, 88.0}, {50.0, 20.0, 50.0, 50.0}, {30.0, 30.0, 30.0, 30.0},
        {-5.0, 10.0, 0.0, 10.0},  {10.0, -5.0, 10.0, 10.0},
    };
    for (const FSize& Size : Sizes)
    {
        SCOPED_TRACE(testing::Message() << Size.Radius << " x " << Size.HalfHeight);
        Capsule->InitCapsuleSize(Size.Radius, Size.HalfHeight);
        EXPECT_EQ(Capsule->GetUnscaledCapsuleRadius(), Size.ExpectRadius);
        EXPECT_EQ(Capsule->GetUnscaledCapsuleHalfHeight(), Size.ExpectHalfHeight);
    }

    Capsule->SetCapsuleSize(34.0, 88.0);
    // A radius of 100 pushes the half height up from 88. Shrinking the radius afterwards does not
    // bring 88 back, because the raised value was stored.
    Capsule->SetCapsuleRadius(100.0);
    EXPECT_EQ(Capsule->GetUnscaledCapsuleHalfHeight(), 100.0);
    Capsule->SetCapsuleRadius(20.0);
    EXPECT_EQ(Capsule->GetUnscaledCapsuleHalfHeight(), 100.0);
    // Setting the half height obeys the same limit from the other side: 10 is below the radius of
    // 20, so 20 is kept.
    Capsule->SetCapsuleHalfHeight(10.0);
    EXPECT_EQ(Capsule->GetUnscaledCapsuleHalfHeight(), 20.0);

    struct FScaled
    {
        FVector Scale;
        double Radius, HalfHeight;
    };
    // The sign of the scale is ignored. The radius follows the smaller of X and Y, and the half
    // height follows Z: a scale of (-2, 3, -1) gives 34 · 2 = 68 and 88 · 1 = 88. In the last row
    // 88 · 0.25 = 22 falls below the scaled radius, so 68 is used.
    const FScaled Scales[] = {
        {FVector(1.0, 1.0, 2.0), 34.0, 176.0},
        {FVector(-2.0, 3.0, -1.0), 68.0, 88.0},
        {FVector(2.0, 3.0, 0.25), 68.0, 68.0}, // squashed: the half height stops at the radius
    };
    // Restores the base size, since the steps above left the capsule at 20 by 20.
    Capsule->SetCapsuleSize(34.0, 88.0);
    for (const FScaled& Scaled : Scales)
    {
        SCOPED_TRACE(testing::Message() << Scaled.Scale.X << " " << Scaled.Scale.Y << " " << Scaled.Scale.Z);
        // Replaces the previous scale, so the rows do not multiply with one another.
        Holder->SetActorScale3D(Scaled.Scale);
        EXPECT_DOUBLE_EQ(Capsule->GetScaledCapsuleRadius(), Scaled.Radius);
        EXPECT_DOUBLE_EQ(Capsule->GetScaledCapsuleHalfHeight(), Scaled.HalfHeight);
    }
}

TEST_F(ComponentTest, CollisionSettingsAreKeptAsDataAndReported)
{
    AComponentTestRig* Rig = Spawn<AComponentTestRig>("Rig");
    UComponentTestBody* Body = Rig->Arm;
    EXPECT_EQ(Body->GetCollisionEnabled(), ECollisionEnabled::QueryAndPhysics);
    EXPECT_EQ(Body->GetCollisionObjectType(), ECC_WorldStatic);
    for (uint8 Channel = 0; Channel < ECC_MAX; ++Channel)
        EXPECT_EQ(Body->GetCollisionResponseToChannel(ECollisionChannel(Channel)), ECR_Block);

    struct FEnabled
    {
        ECollisionEnabled::Type Type;
        bool bQuery, bPhysics;
    };
    // The default is QueryAndPhysics, so the row order makes every step a real change, the first
    // and the last included. Four rows therefore give four reports; a reordering could turn a step
    // into a repeat that reports nothing.
    const FEnabled Kinds[] = {{ECollisionEnabled::NoCollision, false, false},
                              {ECollisionEnabled::QueryOnly, true, false},
                              {ECollisionEnabled::PhysicsOnly, false, true},
                              {ECollisionEnabled::QueryAndPhysics, true, true}};
    for (const FEnabled& Kind : Kinds)
    {
        SCOPED_TRACE(int(Kind.Type));
        Body->SetCollisionEnabled(Kind.Type);
        EXPECT_EQ(Body->GetCollisionEnabled(), Kind.Type);
        EXPECT_EQ(Body->IsQueryCollisionEnabled(), Kind.bQuery);
        EXPECT_EQ(Body->IsPhysicsCollisionEnabled(), Kind.bPhysics);
    }
    EXPECT_EQ(Body->SettingsChanges, 4);

    Body->SetCollisionEnabled(ECollisionEnabled::QueryAndPhysics); // unchanged: nothing to tell
    Body->SetCollisionObjectType(ECC_MAX);                         // no such channel: refused
    EXPECT_EQ(Body->GetCollisionObjectType(), ECC_WorldStatic);
    EXPECT_EQ(Body->SettingsChanges, 4);

    Body->SetCollisionObjectType(ECC_Pawn);
    Body->SetCollisionResponseToChannel(ECC_Camera, ECR_Overlap);
    EXPECT_EQ(Body->GetCollisionResponseToChannel(ECC_Camera), ECR_Overlap);
    // Reading a channel that does not exist answers Ignore, even though the real channels start
    // out as Block.
    EXPECT_EQ(Body->GetCollisionResponseToChannel(ECC_MAX), ECR_Ignore);
    Body->SetCollisionResponseToAllChannels(ECR_Ignore);
    EXPECT_EQ(Body->GetCollisionResponseToChannel(ECC_Visibility), ECR_Ignore);
    // Three more reports: the object type, the single response and the change to all channels. The
    // last counts once, not once per channel.
    EXPECT_EQ(Body->SettingsChanges, 7);
}

TEST_F(ComponentTest, BlocksWithNeedsBothSidesToBlockTheOthersType)
{
    struct FCase
    {
        const char* What;
        ECollisionChannel TypeA;
        // A's response to the channel named by TypeB. BToA is the same the other way round.
        ECollisionResponse AToB;
        ECollisionChannel TypeB;
        ECollisionResponse BToA;
        // Either side can have its collision switched off, which must prevent blocking even when
        // both responses say Block.
        ECollisionEnabled::Type EnabledA, EnabledB;
        bool bBlocks;
    };
    constexpr auto Full = ECollisionEnabled::QueryAndPhysics;
    const FCase Cases[] = {
        {"both block", ECC_Pawn, ECR_Block, ECC_WorldStatic, ECR_Block, Full, Full, true},
        {"one ignores", ECC_Pawn, ECR_Ignore, ECC_WorldStatic, ECR_Block, Full, Full, false},
        {"one overlaps", ECC_Pawn, ECR_Block, ECC_WorldStatic, ECR_Overlap, Full, Full, false},
        {"same type", ECC_PhysicsBody, ECR_Block, ECC_PhysicsBody, ECR_Block, Full, Full, true},
        {"one has no collision", ECC_Pawn, ECR_Block, ECC_WorldStatic, ECR_Block,
         ECollisionEnabled::NoCollision, Full, false},
        {"the other has no collision", ECC_Pawn, ECR_Block, ECC_WorldStatic, ECR_Block, Full,
         ECollisionEnabled::NoCollision, false},
    };
    AComponentTestBlock* Holder = Spawn<AComponentTestBlock>("Holder");
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.What);
        // New components for every row, so a response set for an earlier pair of types cannot
        // affect this one.
        UPrimitiveComponent* A = NewObject<UPrimitiveComponent>(Holder);
        UPrimitiveComponent* B = NewObject<UPrimitiveComponent>(Holder);
        A->SetCollisionObjectType(Case.TypeA);
        B->SetCollisionObjectType(Case.TypeB);
        // The responses are set crosswise: each side answers to the type of the other, not to its
        // own. In the same-type row both calls name the same channel.
        A->SetCollisionResponseToChannel(Case.TypeB, Case.AToB);
        B->SetCollisionResponseToChannel(Case.TypeA, Case.BToA);
        A->SetCollisionEnabled(Case.EnabledA);
        B->SetCollisionEnabled(Case.EnabledB);
        EXPECT_EQ(A->BlocksWith(*B), Case.bBlocks);
        // Asked from both sides, because the answer must not depend on which component is the
        // caller.
        EXPECT_EQ(B->BlocksWith(*A), Case.bBlocks);
    }
}
