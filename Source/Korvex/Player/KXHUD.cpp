/*
 * Draws the battle display and, over it, the menus, straight onto the canvas anew each frame.
 * DrawHUD collects the controller, state, body, instance and scene into one frame record, sets the
 * screen size and scale that the helpers share, and then runs the panels from back to front. Most
 * positions are given in units of a 1600 by 900 layout and pass through At, FromCentre or Label,
 * so the scale must be set before anything is drawn. The menu parts also hand the rectangles they
 * draw back to the controller, after DrawMenuStart has emptied those of the frame before. Text
 * goes through TextAt, which splits and aligns it, and Button, which sizes itself by it.
 */
#include "KXHUD.h"

#include "Assets/KXBasis.h"
#include "Battle/KXHelpers.h"
#include "Canvas/Canvas.h"
#include "Canvas/CanvasItem.h"
#include "Canvas/Font.h"
#include "Core/PlatformTime.h"
#include "Combatants/KXAiWeapons.h"
#include "Framework/CameraComponent.h"
#include "Framework/GameplayStatics.h"
#include "KXGameInstance.h"
#include "KXGameState.h"
#include "KXPlayer.h"
#include "KXPlayerController.h"
#include "KXScene.h"
#include "KXSoldier.h"
#include "KXTank.h"
#include "KXTruck.h"
#include "Levels/KXLevelBuilder.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double LAYOUT_W = 1600.0; // the screen the HUD is laid out for, pixels
constexpr double LAYOUT_H = 900.0;
constexpr double LINE_SPACING = 1.3;    // lines of a text, × its size
constexpr double ESTIMATE_WIDTH = 0.55; // a character without text measuring, × the size
constexpr double ESTIMATE_HEIGHT = 1.2;
constexpr float OUTLINE_ALPHA = 0.85f; // × the text's alpha
constexpr float SHADOW_ALPHA = 0.6f;
const FVector2D SHADOW_OFFSET(1.5, 1.5); // pixels

const FLinearColor WHITE(1.0f, 1.0f, 1.0f, 1.0f);
const FLinearColor TITLE_GREEN(0.8f, 0.95f, 0.5f, 1.0f);
const FLinearColor PROMPT_CREAM(1.0f, 1.0f, 0.8f, 1.0f);
const FLinearColor SAND(1.0f, 0.88f, 0.65f, 1.0f);
const FLinearColor SHADE(0.0f, 0.0f, 0.0f, 0.55f);
const FLinearColor VEIL(0.75f, 0.0f, 0.0f, 1.0f); // alpha set per frame
const FLinearColor CROSSHAIR(1.0f, 1.0f, 1.0f, 0.85f);
const FLinearColor KILL_MARK(1.0f, 0.25f, 0.2f, 1.0f);
const FLinearColor HEALTH_TITLE(0.8f, 1.0f, 0.8f, 1.0f);
const FLinearColor HEALTH_GOOD(0.3f, 0.85f, 0.35f, 1.0f);
const FLinearColor HEALTH_LOW(0.9f, 0.25f, 0.2f, 1.0f);
const FLinearColor WEAPON_LINE(0.85f, 1.0f, 0.85f, 1.0f);
const FLinearColor LOADING(1.0f, 0.7f, 0.3f, 1.0f);
const FLinearColor GUN_MARK(1.0f, 0.85f, 0.3f, 0.95f);
const FLinearColor ORDER_LINE(0.75f, 1.0f, 0.75f, 1.0f);
const FLinearColor DEAD_GREY(0.6f, 0.6f, 0.6f, 1.0f);
const FLinearColor HIT_BAR(1.0f, 0.6f, 0.2f, 1.0f);
const FLinearColor SECOND_COLUMN(0.8f, 0.9f, 0.85f, 1.0f);
const FLinearColor OBJECTIVE_TITLE(1.0f, 0.88f, 0.65f, 0.9f);
const FLinearColor HINTS(1.0f, 1.0f, 1.0f, 0.8f);

constexpr double LOW_HEALTH = 35.0; // at or below: red fill and a standing veil
constexpr double LOW_HEALTH_VEIL = 0.18;
// Full values by which the bars and percentages divide. They are kept here as plain numbers, so a
// change of the real maximum must be repeated here or the bars fill wrongly.
constexpr double PERSON_HP = 100.0;
constexpr double SOLDIER_HP = 70.0;
constexpr double TANK_HP = 400.0;
// Persons supply their feet directly. For a soldier the actor location is taken as lying 0.9 above
// the feet, so the tag is put 2.2 - 0.9 = 1.3 above it.
constexpr double TAG_ABOVE_FEET_M = 2.2;
constexpr double SOLDIER_HALF_HEIGHT_M = 0.9;
// Nearest distance at which the gun marker is placed, so that aiming close to the hull does not
// pull it back onto the turret.
constexpr double GUN_MARK_MIN_M = 6.0;

// The names of the squad orders 0..3.
constexpr const char* ORDER_NAMES[4] = {"FOLLOW ME", "HOLD POSITION", "MOVE TO MARKER", "ATTACK!"};

// Names over heads: colour of the own side and of the enemy, the size's
// scale and cap (pixels), for AI soldiers and for persons.
struct FTagStyle
{
    FLinearColor Own;
    FLinearColor Enemy;
    // Divided by the distance times TAG_DISTANCE_SCALE, then capped by MaxSize and raised to a
    // minimum that the caller picks.
    double HeightShare; // of the screen height at 1 m, before the distance
    double MaxSize;     // pixels
};
const FTagStyle SOLDIER_TAG{FLinearColor(0.85f, 1.0f, 0.6f, 1.0f), FLinearColor(1.0f, 0.42f, 0.32f, 1.0f),
                            0.29, 34.0};
const FTagStyle PERSON_TAG{FLinearColor(0.45f, 0.9f, 1.0f, 1.0f), FLinearColor(1.0f, 0.3f, 0.55f, 1.0f), 0.34,
                           38.0};
constexpr double TAG_DISTANCE_SCALE = 1.45;
constexpr double TAG_MIN_SOLDIER = 9.0;      // pixels, on foot
constexpr double TAG_MIN_SHARE = 15.0 / 900; // of the screen height: floating, and every person

const char* const HINT_TEXT =
    "Mouse aim \xC2\xB7 WASD move \xC2\xB7 Shift sprint \xC2\xB7 Space jump \xC2\xB7 C crouch "
    "\xC2\xB7 LMB fire \xC2\xB7 RMB aim \xC2\xB7 R reload \xC2\xB7 G grenade \xC2\xB7 E pick "
    "up weapon      Orders:  1 Follow   2 Hold   3 Move to crosshair   4 Attack      F "
    "fullscreen \xC2\xB7 Esc pause and options";
const char* const DRIVING_HELP = "W S drive \xC2\xB7 A D turn \xC2\xB7 LMB main gun \xC2\xB7 RMB machine gun "
                                 "\xC2\xB7 E climb out";
const char* const NEXT_BATTLE = "The next battle starts in a few seconds";

// The menu layer.
const FLinearColor BUTTON(0.1f, 0.12f, 0.1f, 0.85f);
const FLinearColor BUTTON_HOVER(0.32f, 0.4f, 0.2f, 0.95f);
const FLinearColor DIM(0.0f, 0.0f, 0.0f, 0.45f);
const FLinearColor PANEL(0.05f, 0.07f, 0.05f, 0.9f);
const FLinearColor OPTIONS_HINT(1.0f, 1.0f, 1.0f, 0.7f);
const FLinearColor ROW_SELECTED(0.32f, 0.4f, 0.2f, 0.95f);
const FLinearColor ROW_HOVER(0.2f, 0.25f, 0.15f, 0.9f);
const FLinearColor ROW(0.12f, 0.14f, 0.12f, 0.75f);
const FLinearColor OPTION_VALUE(0.85f, 1.0f, 0.6f, 1.0f);
const FLinearColor STRIP(0.4f, 0.45f, 0.4f, 1.0f);
const FLinearColor BOX_FOCUS(0.2f, 0.26f, 0.14f, 0.95f);
constexpr int32 SINGLE_ROWS = 11;
// The number of entries read from MULTI_OPTIONS, which must hold at least this many.
constexpr int32 MULTI_ROWS = 6;
// The value of MenuPage on which the name and address boxes take the place of the row of choices.
constexpr int32 JOIN_PAGE = 5;
constexpr double ROW_FIT = 0.96; // of the screen width, for the row of choices

// The font size of a text size in pixels.
int32 FontSize(double Size)
{
    // Three quarters of the pixel size, rounded half up and never below 6: 46 gives 35, 24 gives
    // 18, and 4 gives 6. Very small text therefore stops shrinking with the screen.
    return std::max(6, static_cast<int32>(std::floor(0.75 * Size + 0.5)));
}

// Characters of UTF-8 text: every byte but the continuation bytes.
int32 CountCharacters(const FString& Text)
{
    int32 Count = 0;
    for (char Each : Text.Std())
        if ((static_cast<unsigned char>(Each) & 0xC0) != 0x80)
            ++Count;
    return Count;
}

// Half up: round(x) of the HUD's percentages.
int32 Percent(double Hp, double Full)
{
    // 300 of 400 gives 75. There is no clamp, and a value under half a percent, such as 1 of 400,
    // shows as 0 although something is left.
    return static_cast<int32>(std::floor(Hp / Full * 100.0 + 0.5));
}

// The side colour lightened 45 % toward white.
FLinearColor RosterBar(int32 Side)
{
    const FLinearColor& C = Side == 1 ? KX::TAN : KX::GREEN;
    // Moves a channel 45 % of its way to 1: 0.2 becomes 0.2 + 0.8 * 0.45 = 0.56, and 1 stays 1.
    const auto Lift = [](float V) { return V + (1.0f - V) * 0.45f; };
    return FLinearColor(Lift(C.R), Lift(C.G), Lift(C.B), 1.0f);
}

FLinearColor WithAlpha(const FLinearColor& C, float A)
{
    return FLinearColor(C.R, C.G, C.B, A);
}

// A plain pointer to a tank, truck or soldier counts only while the actor lives.
template <typename T> const T* Live(const T* Actor)
{
    // Both a null pointer and an actor being destroyed come back as null, so callers can test the
    // result in a plain if.
    return IsValid(Actor) ? Actor : nullptr;
}
} // namespace

AKXHUD::AKXHUD() = default;

void AKXHUD::DrawHUD()
{
    AHUD::DrawHUD();
    FFrame F;
    F.Controller = Cast<AKXPlayerController>(GetOwningPlayerController());
    // Everything below uses these two without asking again.
    if (!F.Controller || !Canvas)
        return;
    F.State = Cast<AKXGameState>(UGameplayStatics::GetGameState(this));
    F.Body = Cast<AKXPlayer>(F.Controller->GetPawn());
    F.Instance = Cast<UKXGameInstance>(UGameplayStatics::GetGameInstance(this));
    F.Scene = KX::Sc(this);

    ScreenW = Canvas->ClipX;
    ScreenH = Canvas->ClipY;
    // The smaller ratio wins, so the layout fits in both directions: 1920 by 1080 gives 1.2, and
    // 2560 by 1080 also gives 1.2, the spare width staying empty between the edges and the centre.
    Scale = static_cast<float>(std::min(ScreenW / LAYOUT_W, ScreenH / LAYOUT_H));

    // A client may have no body, or one not set up yet. Until then this line stands alone, as the
    // panels below would read an unfinished body.
    if (GetNetMode() == NM_Client && (!F.Body || !F.Body->bSetUp))
    {
        TextAt("Joining the battle\xE2\x80\xA6", FromCentre(0.0, -40.0), 40.0 * Scale, TITLE_GREEN,
               EAlign::Centre);
        return;
    }
    if (!F.State || !F.State->bStarted || !F.Body)
        return;
    // Any team but 1 counts as side 0, which keeps Side a valid index into the two-sided arrays
    // and makes 1 - Side the enemy.
    F.Side = F.Body->Team == 1 ? 1 : 0;

    DrawVeil(F);
    DrawNameTags(F);
    if (F.Body->bAlive)
        DrawCrosshair();
    DrawHitMarker(F);
    DrawHealth(F);
    // The tank panel takes the same corner as the weapon lines, so exactly one of them is drawn.
    if (const AKXTank* Tank = Live(F.Body->Tank))
        DrawTank(F, *Tank);
    else
        DrawWeapon(F);
    DrawOrder(F);
    DrawRoster(F);
    DrawEnemies(F);
    TextAt(F.Controller->NoteText, FVector2D(ScreenW / 2.0, 64.0 * Scale), 24.0 * Scale,
           F.Controller->NoteColor, EAlign::Centre);
    DrawObjective(F);
    DrawPrompts(F);
    DrawHints(F);
    // Must come before DrawMenus: it fills in the mouse position and bPaused, which are read from
    // there on. When it has drawn the options, banner and menus are left out.
    if (DrawMenuStart(F))
        return;
    DrawBanner(F);
    if (F.bPaused)
        DrawMenus(F);
}

FVector2D AKXHUD::Measure(const FString& Text, double Size) const
{
    // Uses the same bold font and rounded size as DrawLine, so centred and right-aligned text
    // lands where its measured width says. Without Slate the size is estimated: 3 characters at 20
    // pixels make 33 by 24.
    if (FSlateApplication::IsInitialized())
        return FSlateApplication::Get().GetRenderer()->GetFontMeasureService()->Measure(
            Text, FCoreStyle::GetDefaultFontStyle("Bold", FontSize(Size)));
    return FVector2D(CountCharacters(Text) * Size * ESTIMATE_WIDTH, Size * ESTIMATE_HEIGHT);
}

// Position.X is the left edge, the middle or the right edge, depending on Align; Position.Y is the
// top of the first line. An empty text draws nothing, so callers pass optional texts without a
// check.
void AKXHUD::TextAt(const FString& Text, const FVector2D& Position, double Size, const FLinearColor& Color,
                    EAlign Align)
{
    if (!Canvas || Text.IsEmpty())
        return;
    const std::string& All = Text.Std();
    const bool bOneLine = All.find('\n') == std::string::npos;
    size_t Start = 0;
    for (int32 Line = 0;; ++Line)
    {
        // Without a further line break find returns npos, and the minimum turns that into the end
        // of the text.
        const size_t End = bOneLine ? All.size() : std::min(All.find('\n', Start), All.size());
        const FString Part = bOneLine ? Text : FString(std::string_view(All).substr(Start, End - Start));
        // An empty part is not drawn but still counts as a line, so two breaks in a row leave a
        // blank line.
        if (!Part.IsEmpty())
        {
            FVector2D Left(Position.X, Position.Y + Line * LINE_SPACING * Size);
            // Each line is measured by itself, so lines of different length are centred or
            // right-aligned one by one. A width of 200 moves the start 100 left when centred and
            // 200 when right-aligned.
            if (Align != EAlign::Left)
                Left.X -= Measure(Part, Size).X * (Align == EAlign::Centre ? 0.5 : 1.0);
            DrawLine(Part, Left, Size, Color);
        }
        if (End >= All.size())
            break;
        Start = End + 1;
    }
}

// FracX and FracY choose an anchor as a share of the screen, 1 being the right or bottom edge, and
// the offsets are layout units from there. BoxW merely sets where the text aligns; long text is
// neither wrapped nor cut.
void AKXHUD::Label(const FString& Text, float FracX, float FracY, float OffX, float OffY, float BoxW,
                   float BoxH, int32 Size, const FLinearColor& Color, EAlign Align)
{
    (void)BoxH;
    FVector2D Position(ScreenW * FracX + Scale * OffX, ScreenH * FracY + Scale * OffY);
    if (Align == EAlign::Centre)
        Position.X += Scale * BoxW / 2.0;
    else if (Align == EAlign::Right)
        Position.X += Scale * BoxW;
    TextAt(Text, Position, double(Scale) * Size, Color, Align);
}

void AKXHUD::DrawVeil(const FFrame& F)
{
    const AKXPlayer& Body = *F.Body;
    double Alpha = 0.0;
    // The stronger of the two counts, so a hit flash shows over the standing veil but does not add
    // to it.
    if (Body.bAlive)
        Alpha = std::max(F.Controller->RedFlash, Body.Hp <= LOW_HEALTH ? LOW_HEALTH_VEIL : 0.0);
    else
    {
        // The veil fades over 0.8 .. 2.5 s after death: to nothing in a team battle, to 0.08 otherwise.
        const double K = std::clamp((Body.DeadTime - 0.8) / 1.7, 0.0, 1.0);
        // Eases in and out instead of fading evenly. At 1.65 s K is 0.5 and so is Smooth, which
        // leaves 0.45 - 0.225 = 0.225 in a team battle and 0.265 otherwise.
        const double Smooth = K * K * (3.0 - 2.0 * K);
        Alpha = 0.45 - (F.State->bTeamBattle ? 0.45 : 0.37) * Smooth;
    }
    if (Alpha > 0.0)
        Tile(FVector2D(0.0, 0.0), FVector2D(ScreenW, ScreenH), WithAlpha(VEIL, static_cast<float>(Alpha)));
}

void AKXHUD::DrawNameTags(const FFrame& F)
{
    // Without a game instance the tags are shown, as if the option were on.
    if ((F.Instance && !F.Instance->NameTags) || !F.Scene)
        return;
    const AKXPlayer& Body = *F.Body;
    const FVector Eye = Body.Cam ? KX::GamePoint(Body.Cam->GetComponentLocation()) : Body.Feet();
    const auto Tag =
        [&](const FString& Name, const FVector& HeadG, const FTagStyle& Style, double MinSize, bool bOwn)
    {
        FVector2D Screen;
        // A head that cannot be projected to the screen gets no tag.
        if (!F.Controller->ProjectWorldLocationToScreen(KX::UEPoint(HeadG), Screen))
            return;
        // The floor of 1 keeps the division below from blowing up when the eye is at the head
        // itself.
        const double D = std::max(FVector::Dist(Eye, HeadG), 1.0);
        // On a screen 900 high a soldier's tag is 261 / (D * 1.45): 18 pixels at 10 m, capped to
        // 34 at 3 m, and at 30 m raised from 6 to the minimum of 9 for a viewer on foot.
        const double Size = std::max(
            MinSize, std::min(ScreenH * Style.HeightShare / (D * TAG_DISTANCE_SCALE), Style.MaxSize));
        // Moved up by its own size, so the text stands above the head point instead of hanging
        // down over the face.
        TextAt(Name, FVector2D(Screen.X, Screen.Y - Size), Size, bOwn ? Style.Own : Style.Enemy,
               EAlign::Centre);
    };
    const double MinShared = ScreenH * TAG_MIN_SHARE;
    for (const AKXSoldier* Soldier : F.Scene->Soldiers)
    {
        // On foot just the own side is named, so tags do not give away enemies. A floating viewer
        // sees both sides, told apart by colour.
        if (!IsValid(Soldier) || !Soldier->bAlive || (Soldier->Team != Body.Team && !Body.bFloating))
            continue;
        const FVector Head = KX::GamePoint(Soldier->GetActorLocation()) +
                             FVector(0.0, TAG_ABOVE_FEET_M - SOLDIER_HALF_HEIGHT_M, 0.0);
        Tag(Soldier->SoldierName, Head, SOLDIER_TAG, Body.bFloating ? MinShared : TAG_MIN_SOLDIER,
            Soldier->Team == Body.Team);
    }
    for (const AKXPlayer* Person : F.Scene->Players)
    {
        // The player's own body is skipped; its tag would hang right at the camera.
        if (Person == &Body || !IsValid(Person) || !Person->bAlive ||
            (Person->Team != Body.Team && !Body.bFloating))
            continue;
        Tag(Person->Nick, Person->Feet() + FVector(0.0, TAG_ABOVE_FEET_M, 0.0), PERSON_TAG, MinShared,
            Person->Team == Body.Team);
    }
}

void AKXHUD::DrawCrosshair()
{
    // Four bars, each 8 long and 2 wide, leave 5 units free on every side of the centre, so the
    // aimed point itself stays uncovered.
    Tile(FromCentre(-13.0, -1.0), At(8.0, 2.0), CROSSHAIR);
    Tile(FromCentre(5.0, -1.0), At(8.0, 2.0), CROSSHAIR);
    Tile(FromCentre(-1.0, -13.0), At(2.0, 8.0), CROSSHAIR);
    Tile(FromCentre(-1.0, 5.0), At(2.0, 8.0), CROSSHAIR);
}

void AKXHUD::DrawHitMarker(const FFrame& F)
{
    if (!(F.Controller->HitTime > 0.0))
        return;
    const FLinearColor& Color = F.Controller->bHitKill ? KILL_MARK : WHITE;
    Line(FromCentre(-11.0, -11.0), FromCentre(11.0, 11.0), 2.5 * Scale, Color);
    Line(FromCentre(-11.0, 11.0), FromCentre(11.0, -11.0), 2.5 * Scale, Color);
}

void AKXHUD::DrawHealth(const FFrame& F)
{
    const double Hp = F.Body->Hp;
    TextAt("HEALTH", FVector2D(30.0 * Scale, ScreenH - 88.0 * Scale), 16.0 * Scale, HEALTH_TITLE,
           EAlign::Left);
    Tile(FVector2D(30.0 * Scale, ScreenH - 62.0 * Scale), At(264.0, 26.0), SHADE);
    // The fill lies 2 units inside the shade on all sides. At 35 health it is 260 * 0.35 = 91
    // units long and already red, since the limit itself counts as low.
    Tile(FVector2D(32.0 * Scale, ScreenH - 60.0 * Scale),
         At(260.0 * std::clamp(Hp / PERSON_HP, 0.0, 1.0), 22.0), Hp > LOW_HEALTH ? HEALTH_GOOD : HEALTH_LOW);
}

void AKXHUD::DrawWeapon(const FFrame& F)
{
    const AKXPlayer& Body = *F.Body;
    // While reloading, the word replaces the counts altogether.
    const FString Rounds =
        Body.ReloadLeft > 0.0 ? FString("RELOADING") : FString::Printf("%d / %d", Body.Mag, Body.Reserve);
    TextAt(Rounds, FVector2D(ScreenW - 30.0 * Scale, ScreenH - 104.0 * Scale), 46.0 * Scale, WHITE,
           EAlign::Right);
    TextAt(FString::Printf("%s   \xC2\xB7   GRENADES  %d", *KX::PlayerWeapon(Body.Weapon).Display,
                           Body.Grenades),
           FVector2D(ScreenW - 30.0 * Scale, ScreenH - 46.0 * Scale), 20.0 * Scale, WEAPON_LINE,
           EAlign::Right);
}

void AKXHUD::DrawTank(const FFrame& F, const AKXTank& Tank)
{
    // A reload time that has run below zero counts as ready.
    const double Loading = std::max(0.0, Tank.Reload);
    const FVector2D Upper(ScreenW - 30.0 * Scale, ScreenH - 104.0 * Scale);
    if (Loading <= 0.0)
        TextAt("GUN READY", Upper, 46.0 * Scale, WHITE, EAlign::Right);
    else
        TextAt(FString::Printf("LOADING  %.1f", Loading), Upper, 46.0 * Scale, LOADING, EAlign::Right);
    TextAt(
        FString::Printf("%s   \xC2\xB7   ARMOUR  %d%%", *Tank.TankName.ToUpper(), Percent(Tank.Hp, TANK_HP)),
        FVector2D(ScreenW - 30.0 * Scale, ScreenH - 46.0 * Scale), 20.0 * Scale, WEAPON_LINE, EAlign::Right);
    TextAt(DRIVING_HELP, FVector2D(ScreenW / 2.0, ScreenH - 58.0 * Scale), 17.0 * Scale, PROMPT_CREAM,
           EAlign::Centre);
    DrawGunMarker(F, Tank);
}

void AKXHUD::DrawGunMarker(const FFrame& F, const AKXTank& Tank)
{
    // The turret pivot in the world: the hull frame turned by the hull yaw.
    const double C = std::cos(Tank.Yaw);
    const double S = std::sin(Tank.Yaw);
    const FVector& P = Tank.Pivot;
    // The pivot is stored in the hull's own frame and is turned about the vertical axis. At a yaw
    // of a quarter turn a pivot lying forward, along -Z, ends up along -X, matching the barrel
    // direction below.
    const FVector Pivot = Tank.Pos + FVector(P.X * C + P.Z * S, P.Y, P.Z * C - P.X * S);
    const double Heading = Tank.Yaw + Tank.TurretYaw;
    const FVector Barrel(-std::sin(Heading), 0.0, -std::cos(Heading));
    const FVector& Aim = F.Body->AimPoint;
    // Horizontal distance to the aim point, so the marker shows where the barrel points at the
    // range the player is looking at. It meets the crosshair once the turret has swung round.
    const double Reach = std::max(GUN_MARK_MIN_M, std::hypot(Aim.X - Pivot.X, Aim.Z - Pivot.Z));
    FVector Marked = Pivot + Barrel * Reach;
    // The height comes from the aim point, not from the gun: the marker shows the error in heading
    // alone.
    Marked.Y = Aim.Y;
    FVector2D Screen;
    if (!F.Controller->ProjectWorldLocationToScreen(KX::UEPoint(Marked), Screen))
        return;
    // Four corner brackets at P ± (16, 16), each arm 8 long pointing inward.
    for (const double Sx : {-1.0, 1.0})
        for (const double Sy : {-1.0, 1.0})
        {
            // Sx and Sy pick the corner. For (1, 1) it lies at (16, 16), with arms to (8, 16) and
            // (16, 8); the signs mirror that for the other three.
            const FVector2D Corner = Screen + At(16.0 * Sx, 16.0 * Sy);
            Line(Corner, Corner - At(8.0 * Sx, 0.0), 2.5 * Scale, GUN_MARK);
            Line(Corner, Corner - At(0.0, 8.0 * Sy), 2.5 * Scale, GUN_MARK);
        }
}

void AKXHUD::DrawOrder(const FFrame& F)
{
    const int32 Order = F.State->Order[F.Side];
    // Side 1 has its own wording for order 1. The clamp keeps an order out of range from reading
    // past the four names.
    const char* Name = F.Side == 1 && Order == 1 ? "HOLD THE LINE" : ORDER_NAMES[std::clamp(Order, 0, 3)];
    TextAt(FString("SQUAD ORDER:  ") + Name, At(30.0, 24.0), 20.0 * Scale, ORDER_LINE, EAlign::Left);
}

void AKXHUD::DrawRoster(const FFrame& F)
{
    if (!F.Scene)
        return;
    const FLinearColor OwnBar = RosterBar(F.Side);
    double Y = 58.0;
    // Draws one line and moves Y down by 26 units through the captured reference, so the three
    // loops below stack their rows without counting them. Second is the small text to the right of
    // the bar.
    const auto Row = [&](const FString& Name, const FString& Second, double Fraction, bool bHit, bool bAlive)
    {
        if (bAlive)
            TextAt(bHit ? Name + " (hit)" : Name, At(30.0, Y), 18.0 * Scale, WHITE, EAlign::Left);
        else
            TextAt(Name + " \xE2\x80\xA0", At(30.0, Y), 18.0 * Scale, DEAD_GREY, EAlign::Left);
        Tile(At(158.0, Y + 6.0), At(124.0, 14.0), SHADE);
        // The fraction is clamped because a dead body may be below zero and a value over full
        // would run out of the 124-unit shade.
        Tile(At(160.0, Y + 8.0), At(120.0 * std::clamp(Fraction, 0.0, 1.0), 10.0), bHit ? HIT_BAR : OwnBar);
        TextAt(Second, At(292.0, Y + 3.0), 14.0 * Scale, SECOND_COLUMN, EAlign::Left);
        Y += 26.0;
    };
    for (const AKXPlayer* Person : F.Scene->Players)
        if (Person != F.Body && IsValid(Person) && Person->Team == F.Body->Team)
            Row(Person->Nick, KX::PlayerWeapon(Person->Weapon).Display, Person->Hp / PERSON_HP, false,
                Person->bAlive);
    for (const AKXSoldier* Soldier : F.Scene->TeamSoldiers[F.Side])
        if (IsValid(Soldier))
            Row(Soldier->SoldierName,
                Soldier->WeaponRow ? FString(Soldier->WeaponRow->DisplayName) : FString(),
                Soldier->Hp / SOLDIER_HP, Soldier->bWounded, Soldier->bAlive);
    for (const AKXTank* Tank : F.Scene->Tanks)
        if (IsValid(Tank) && Tank->Team == F.Body->Team)
            Row(Tank->TankName, Tank->TankLabel, Tank->Hp / TANK_HP, Tank->bHit, Tank->bAlive);
}

void AKXHUD::DrawEnemies(const FFrame& F)
{
    if (!F.Scene)
        return;
    const int32 Other = 1 - F.Side;
    int32 Left = 0;
    // Counts living AI soldiers; enemy persons are not part of the number.
    for (const AKXSoldier* Soldier : F.Scene->TeamSoldiers[Other])
        if (IsValid(Soldier) && Soldier->bAlive)
            ++Left;
    FString Text = FString::Printf("%s SOLDIERS REMAINING:  %d", F.Side == 0 ? "GERMAN" : "AMERICAN", Left);
    for (const AKXTank* Tank : F.Scene->Tanks)
        if (IsValid(Tank) && Tank->bAlive && Tank->Team == Other)
        {
            Text += FString::Printf("   \xC2\xB7   PANZER IV  %d%%", Percent(Tank->Hp, TANK_HP));
            // The line has room for one tank, so the first living one in the list is shown.
            break;
        }
    TextAt(Text, FVector2D(ScreenW / 2.0, 24.0 * Scale), 22.0 * Scale, SAND, EAlign::Centre);
}

void AKXHUD::DrawObjective(const FFrame& F)
{
    const FString& Objective = F.State->Objective[F.Side];
    if (Objective.IsEmpty() || F.State->bOver || F.Controller->bInMenu)
        return;
    // The box starts 524 units left of the right edge and is 500 wide, so right-aligned text ends
    // 24 units short of the edge, the same margin as the top.
    Label("OBJECTIVE", 1.0f, 0.0f, -524.0f, 24.0f, 500.0f, 0.0f, 14, OBJECTIVE_TITLE, EAlign::Right);
    Label(Objective, 1.0f, 0.0f, -524.0f, 44.0f, 500.0f, 0.0f, 20, WHITE, EAlign::Right);
}

void AKXHUD::DrawPrompts(const FFrame& F)
{
    const AKXPlayer& Body = *F.Body;
    if (!Body.bAlive || F.State->bOver)
        return;
    // All prompts share this one place below the crosshair, which is why the conditions below rank
    // them against each other.
    const auto Prompt = [&](const FString& Text)
    { Label(Text, 0.5f, 0.5f, -400.0f, 70.0f, 800.0f, 0.0f, 22, PROMPT_CREAM, EAlign::Centre); };
    const bool bDriving = Live(Body.Tank) != nullptr;
    const bool bRiding = Live(Body.Truck) != nullptr;
    const AKXSoldier* Loot = Live(Body.LootTarget);
    if (Body.bNearTruck && !bRiding && !bDriving)
        Prompt("E \xE2\x80\x94 climb aboard the truck");
    // Yields to a body that can be looted and to a truck nearby, as they are all offered on E.
    if (const AKXTank* Reach = Live(Body.TankInReach);
        Reach && !Loot && !bDriving && !Body.bNearTruck && !bRiding)
        Prompt(FString::Printf("E \xE2\x80\x94 climb into the %s", *Reach->TankName));
    if (Loot && Loot->Drop.bValid)
        Prompt(FString::Printf("E \xE2\x80\x94 swap your %s for the %s",
                               *KX::PlayerWeapon(Body.Weapon).Display,
                               *KX::PlayerWeapon(Loot->Drop.Weapon).Display));
}

void AKXHUD::DrawHints(const FFrame& F)
{
    // Without an instance the hints are drawn. In multiplayer they stay hidden whatever the option
    // says.
    if (F.Instance && (!F.Instance->Hints || F.Instance->bMultiplayer))
        return;
    TextAt(HINT_TEXT, FVector2D(ScreenW / 2.0, ScreenH - 28.0 * Scale), 14.0 * Scale, HINTS, EAlign::Centre);
}

void AKXHUD::DrawBanner(const FFrame& F)
{
    const AKXPlayerController& Controller = *F.Controller;
    TextAt(Controller.BannerTitle, FromCentre(0.0, -190.0), 68.0 * Scale, Controller.BannerColor,
           EAlign::Centre);
    FString Sub = Controller.BannerSub;
    // The controller's text is copied and the fixed sentence in the copy is replaced by a
    // countdown. The search needs the exact wording of NEXT_BATTLE, so a change on one side alone
    // stops the countdown.
    if (F.State->bOver && Sub.Contains(NEXT_BATTLE))
    {
        // Counts down from 5 after the end: at 1.2 s the rest of 3.8 shows as 4, at 4.9 s it shows
        // as 1, and from 5 s on the other text appears instead of a zero.
        const double Left = std::ceil(5.0 - F.State->OverTime);
        Sub = Sub.Replace(NEXT_BATTLE, Left < 1.0 ? FString("Getting the next battle ready...")
                                                  : FString::Printf("The next battle starts in %d",
                                                                    static_cast<int32>(Left)));
    }
    TextAt(Sub, FromCentre(0.0, -96.0), 24.0 * Scale, WHITE, EAlign::Centre);
}

// Serves both as a position from the top left corner and as a size, since neither has an offset to
// add.
FVector2D AKXHUD::At(double X, double Y) const
{
    return FVector2D(X * Scale, Y * Scale);
}

FVector2D AKXHUD::FromCentre(double X, double Y) const
{
    return FVector2D(ScreenW / 2.0 + X * Scale, ScreenH / 2.0 + Y * Scale);
}

void AKXHUD::Tile(const FVector2D& Position, const FVector2D& Size, const FLinearColor& Color)
{
    FCanvasTileItem Item(Position, Size, Color);
    // The shades, veil and buttons rely on their alpha; this blend mode is what lets the battle
    // show through them.
    Item.BlendMode = SE_BLEND_Translucent;
    Canvas->DrawItem(Item);
}

void AKXHUD::Line(const FVector2D& From, const FVector2D& To, double Thickness, const FLinearColor& Color)
{
    FCanvasLineItem Item(From, To);
    Item.SetColor(Color);
    Item.LineThickness = static_cast<float>(Thickness);
    Item.BlendMode = SE_BLEND_Translucent;
    Canvas->DrawItem(Item);
}

void AKXHUD::DrawLine(const FString& Text, const FVector2D& Position, double Size, const FLinearColor& Color)
{
    FCanvasTextItem Item(Position, Text, FCoreStyle::GetDefaultFontStyle("Bold", FontSize(Size)), Color,
                         KXCanvas::GetLargeFont());
    Item.bOutlined = true;
    // Outline and shadow follow the alpha of the text, so a text that fades out does not leave a
    // dark ghost behind.
    Item.OutlineColor = FLinearColor(0.0f, 0.0f, 0.0f, OUTLINE_ALPHA * Color.A);
    Item.EnableShadow(FLinearColor(0.0f, 0.0f, 0.0f, SHADOW_ALPHA * Color.A), SHADOW_OFFSET);
    Canvas->DrawItem(Item);
}

bool AKXHUD::DrawMenuStart(FFrame& F)
{
    AKXPlayerController& Controller = *F.Controller;
    // Emptied before the test for a pause, so no rectangle of a menu drawn earlier stays behind
    // once that menu is gone. The pages below add theirs again each frame.
    Controller.MenuRects.Reset();
    Controller.OptionRects.Reset();
    Controller.OptionsButton = FBox2D();
    Controller.BackButton = FBox2D();
    float X = -1.0f;
    float Y = -1.0f;
    // Without a mouse both coordinates are set to -1, a point off the screen, so nothing on it is
    // drawn as hovered.
    if (!Controller.GetMousePosition(X, Y))
        X = Y = -1.0f;
    F.Mouse = FVector2D(X, Y);
    // The start menu counts as a pause too, even if the game itself is running.
    F.bPaused = Controller.bInMenu || Controller.bPaused || UGameplayStatics::IsGamePaused(this);
    if (!F.bPaused || !F.Instance || !Controller.bOptions)
        return false;
    DrawOptions(F);
    return true;
}

void AKXHUD::DrawOptions(const FFrame& F)
{
    AKXPlayerController& Controller = *F.Controller;
    const UKXGameInstance& Instance = *F.Instance;
    const bool bMulti = Instance.bMultiplayer;
    const int32 Rows = bMulti ? MULTI_ROWS : SINGLE_ROWS;
    // Half the panel's height above the centre, so the panel is centred for either number of rows:
    // 11 rows make 766 high with Top at -383, 6 rows make 536 with Top at -268.
    const double Top = -(46.0 * Rows + 260.0) / 2.0; // from the centre, layout units
    Tile(FVector2D(0.0, 0.0), FVector2D(ScreenW, ScreenH), DIM);
    Tile(FromCentre(-430.0, Top), At(860.0, 46.0 * Rows + 260.0), PANEL);
    TextAt(bMulti ? "MULTIPLAYER OPTIONS" : "OPTIONS", FromCentre(0.0, Top + 22.0), 46.0 * Scale, TITLE_GREEN,
           EAlign::Centre);
    TextAt("Click a row to change it  \xC2\xB7  or use the arrow keys", FromCentre(0.0, Top + 88.0),
           17.0 * Scale, OPTIONS_HINT, EAlign::Centre);
    for (int32 I = 0; I < Rows; ++I)
    {
        // Rows begin 132 below the panel's top, under the title and the hint. Each is 40 high in
        // steps of 46, which leaves gaps of 6.
        const double RowY = Top + 132.0 + 46.0 * I;
        const FBox2D Rect(FromCentre(-400.0, RowY), FromCentre(400.0, RowY + 40.0));
        // Added in row order, so the index in OptionRects is the row number that OptionRow is
        // compared with, not the number of the option.
        Controller.OptionRects.Add(Rect);
        // The selected row keeps its colour under the mouse.
        Tile(Rect.Min, Rect.GetSize(),
             I == Controller.OptionRow ? ROW_SELECTED : (Rect.IsInside(F.Mouse) ? ROW_HOVER : ROW));
        // The multiplayer page shows a selection of the options, so the row is looked up in a
        // table; in single player row and option number are the same.
        const int32 Option = bMulti ? MULTI_OPTIONS[I] : I;
        TextAt(UKXGameInstance::OptionName(Option), FromCentre(-380.0, RowY + 6.0), 22.0 * Scale, WHITE,
               EAlign::Left);
        FString Value = Instance.OptionValue(Option);
        // These two values shape the battle when it is built. The note appears while the chosen
        // value differs from what the running battle was built with, and goes away if the player
        // changes it back.
        const bool bNextBattle = F.State && !F.State->bTeamBattle && !Controller.bInMenu &&
                                 ((Option == 1 && Instance.Tanks != F.State->bBuiltTanks) ||
                                  (Option == 3 && Instance.SquadSize != F.State->BuiltSquad));
        if (bNextBattle)
            Value += "   (from the next battle)";
        TextAt(FString::Printf("\xE2\x80\xB9  %s  \xE2\x80\xBA", *Value), FromCentre(380.0, RowY + 6.0),
               22.0 * Scale, OPTION_VALUE, EAlign::Right);
    }
    Controller.BackButton = Button(F, "Esc   Back", ScreenW / 2.0,
                                   FromCentre(0.0, Top + 132.0 + 46.0 * Rows + 22.0).Y, 24.0 * Scale);
}

void AKXHUD::DrawMenus(const FFrame& F)
{
    AKXPlayerController& Controller = *F.Controller;
    const bool bJoinPage = F.Instance && Controller.bInMenu && F.Instance->MenuPage == JOIN_PAGE;
    // The join page puts its own button at the same height. OptionsButton then stays the empty box
    // set by DrawMenuStart.
    if (!bJoinPage)
        Controller.OptionsButton =
            Button(F, "O   Options", ScreenW / 2.0, FromCentre(0.0, 76.0).Y, 24.0 * Scale);
    DrawQuestion(F);
    if (bJoinPage)
        DrawJoinPage(F);
    else
        DrawChoiceRow(F);
}

void AKXHUD::DrawQuestion(const FFrame& F)
{
    if (!F.Instance || !F.Controller->bInMenu)
        return;
    const UKXGameInstance& Instance = *F.Instance;
    // A failure text takes precedence over the question of the page, on whichever page the menu
    // stands.
    FString Question = Instance.FailText;
    if (Question.IsEmpty())
        switch (Instance.MenuPage)
        {
        case 0:
            Question = "Multiplayer is eight a side, with the AI in every place no person has taken.";
            break;
        case 1:
            if (!Instance.bMultiplayer)
                Question =
                    "Americans: lead your squad through the levels.   Germans: hold the line, eight a side.";
            break;
        case 2:
            if (Instance.bMultiplayer && !Instance.bOnline)
                Question = "Next stop, the battle: multiplayer picks the level, a different one each time.";
            break;
        case 3:
            Question = FString::Printf("%s   \xC2\xB7   %s   \xC2\xB7   %s",
                                       Instance.bMultiplayer ? "Multiplayer" : "Single player",
                                       Instance.Side == 1 ? "Germans" : "Americans",
                                       *KX::PlayerWeapon(KX::SideGun(Instance.Side, Instance.Gun)).Display);
            break;
        case 4:
        {
            FString Host = UKXGameInstance::DEFAULT_SERVER;
            // Cuts off the port for display: the part before the first colon is kept, and a name
            // without a colon stays whole.
            if (const int32 Colon = Host.Find(":"); Colon >= 0)
                Host = Host.Left(Colon);
            Question =
                FString::Printf("A server has other people on it: %s, or any other by its address.", *Host);
            break;
        }
        default:
            break;
        }
    // Pages without a question leave the text empty, and then nothing is drawn.
    Label(Question, 0.5f, 0.5f, -700.0f, 144.0f, 1400.0f, 0.0f, 19, PROMPT_CREAM, EAlign::Centre);
}

// Needs a game instance; DrawMenus calls it just when there is one.
void AKXHUD::DrawJoinPage(const FFrame& F)
{
    AKXPlayerController& Controller = *F.Controller;
    const UKXGameInstance& Instance = *F.Instance;
    // The caret shows in the first half of each second of real time, so it keeps blinking while
    // the game is paused.
    const bool bCaretOn = std::fmod(FPlatformTime::Seconds(), 1.0) < 0.5;
    const struct
    {
        double Left; // from the centre, layout units
        const char* Title;
        const FString& Text;
    } Boxes[2] = {{-420.0, "Your name", Instance.Nick}, {20.0, "Server address", Instance.Server}};
    for (int32 I = 0; I < 2; ++I)
    {
        const bool bFocus = Controller.JoinField == I;
        const FBox2D Rect(FromCentre(Boxes[I].Left, -4.0), FromCentre(Boxes[I].Left + 400.0, 44.0));
        // The order in MenuRects is fixed: 0 is the name, 1 the address, 2 the button added after
        // the loop. The first two match the values of JoinField.
        Controller.MenuRects.Add(Rect);
        Tile(Rect.Min, Rect.GetSize(), bFocus ? BOX_FOCUS : BUTTON);
        TextAt(Boxes[I].Title, FromCentre(Boxes[I].Left, -28.0), 17.0 * Scale, TITLE_GREEN, EAlign::Left);
        TextAt(bFocus && bCaretOn ? Boxes[I].Text + "|" : Boxes[I].Text,
               FromCentre(Boxes[I].Left + 14.0, 4.0), 26.0 * Scale, WHITE, EAlign::Left);
    }
    Controller.MenuRects.Add(Button(F, Instance.bJoining ? "Joining\xE2\x80\xA6" : "Enter   Join",
                                    ScreenW / 2.0, FromCentre(0.0, 76.0).Y, 24.0 * Scale));
}

void AKXHUD::DrawChoiceRow(const FFrame& F)
{
    AKXPlayerController& Controller = *F.Controller;
    TArray<FString> Labels;
    int32 Selected = -1;
    Controller.MenuChoices(Labels, Selected);
    // No choices means the row may offer the levels instead, provided the controller allows a
    // jump; otherwise nothing is drawn and MenuRects stays empty.
    if (Labels.IsEmpty())
    {
        if (!Controller.CanJump())
            return;
        for (int32 Level = 0; Level < 10; ++Level)
        {
            FString Name = FKXLevelBuilder::LevelName(Level);
            // A leading article is dropped to shorten the button and the new first letter is
            // raised: "the bridge" becomes "Bridge". Only plain a to z is raised, so a first byte
            // of a longer UTF-8 character is left alone.
            if (Name.StartsWith("the ", ESearchCase::IgnoreCase))
                Name = Name.RightChop(4);
            if (!Name.IsEmpty() && Name[0] >= 'a' && Name[0] <= 'z')
                Name[0] = static_cast<char>(Name[0] - 'a' + 'A');
            // Numbered like the digit keys: levels 0 to 8 show 1 to 9, and level 9 shows 0.
            Labels.Add(FString::Printf("%d   %s", (Level + 1) % 10, *Name));
        }
        Selected = F.State ? F.State->LevelIndex : -1;
    }

    // Widths at the factor F, and the row's total.
    TArray<double> Widths;
    double Total = 0.0;
    // Fills Widths and Total afresh, so it can be called again with another factor. Each button is
    // its text plus 44 units, with gaps of 14 between neighbours.
    const auto Fit = [&](double Factor)
    {
        Widths.Reset();
        Total = 14.0 * Factor * Scale * (Labels.Num() - 1);
        for (const FString& Text : Labels)
        {
            Widths.Add(Measure(Text, 26.0 * Factor * Scale).X + 44.0 * Factor * Scale);
            Total += Widths.Last();
        }
    };
    double Factor = 1.0;
    Fit(Factor);
    if (Total > ROW_FIT * ScreenW)
    {
        // A row of 2000 pixels on a 1600-pixel screen gets 1536 / 2000 = 0.768. The widths are
        // measured again instead of multiplied, since font sizes are rounded and text does not
        // shrink in exact proportion.
        Factor = ROW_FIT * ScreenW / Total;
        Fit(Factor);
    }

    const double Top = FromCentre(0.0, -6.0).Y;
    const double Height = 52.0 * Factor * Scale;
    const double Strip = 3.0 * Scale;
    double Left = ScreenW / 2.0 - Total / 2.0;
    for (int32 I = 0; I < Labels.Num(); ++I)
    {
        const FBox2D Rect(FVector2D(Left, Top), FVector2D(Left + Widths[I], Top + Height));
        // One rectangle per label in the same order, so its index is the number of the choice.
        Controller.MenuRects.Add(Rect);
        Tile(Rect.Min, Rect.GetSize(), Rect.IsInside(F.Mouse) ? BUTTON_HOVER : BUTTON);
        // The strip along the lower edge marks the current choice; with Selected at -1 none is
        // marked.
        Tile(FVector2D(Left, Rect.Max.Y - Strip), FVector2D(Widths[I], Strip),
             I == Selected ? TITLE_GREEN : STRIP);
        TextAt(Labels[I], FVector2D(Left + Widths[I] / 2.0, Top + 9.75 * Factor * Scale),
               26.0 * Factor * Scale, WHITE, EAlign::Centre);
        Left += Widths[I] + 14.0 * Factor * Scale;
    }
}

// X is the middle and Top the upper edge, in pixels, and Size is already scaled. The rectangle is
// returned for the caller to store with the controller, as nothing is stored here.
FBox2D AKXHUD::Button(const FFrame& F, const FString& Text, double X, double Top, double Size)
{
    // The margin and height grow with the text size: a text 100 wide at size 24 gives a button
    // 140.8 wide and 48 high, with the text starting 9 below its top.
    const double Half = (Measure(Text, Size).X + 1.7 * Size) / 2.0;
    const FBox2D Rect(FVector2D(X - Half, Top), FVector2D(X + Half, Top + 2.0 * Size));
    Tile(Rect.Min, Rect.GetSize(), Rect.IsInside(F.Mouse) ? BUTTON_HOVER : BUTTON);
    TextAt(Text, FVector2D(X, Top + 0.375 * Size), Size, WHITE, EAlign::Centre);
    return Rect;
}
