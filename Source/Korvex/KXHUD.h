#pragma once
// AKXHUD: the battle display of a local player, drawn every frame on every
// machine with a local player, on top of the 3-D view: the joining text, the
// damage veil, names over heads, crosshair and hit marker, health, weapon or
// tank state, the squad order, the roster, the enemies left, the note, the
// objective, prompts, key hints and the banner. It reads the controller, the
// body, the game state, the game instance and the scene, and writes nothing
// into the battle. Client side.
// - Laid out for 1600 × 900 and scaled uniformly by Scale = min(W / 1600,
//   H / 900); positions run from the top left corner, y down, in pixels.
// - Without a canvas nothing is drawn and the frame's size is not taken.
// - Colours go to the canvas as they stand; tiles and lines are translucent.
// - Measure estimates (characters × 0.55 × size by 1.2 × size) while no text
//   measuring exists (a headless run); characters, not UTF-8 bytes, count.

#include "Core/Box2D.h"
#include "Core/Color.h"
#include "Core/CoreTypes.h"
#include "Core/String.h"
#include "Core/Vector2D.h"
#include "Framework/HUD.h"

class AKXGameState;
class AKXPlayer;
class AKXPlayerController;
class AKXTank;
class UKXGameInstance;
class UKXScene;

UCLASS()
class AKXHUD : public AHUD
{
    GENERATED_BODY()

public:
    // Where a text's position lies on each of its lines.
    enum class EAlign : uint8
    {
        Left = 0,
        Centre = 1,
        Right = 2,
    };

    AKXHUD();

    void DrawHUD() override;

    // Width and height in pixels of Text in the HUD's text style at Size pixels; lines are not split.
    FVector2D Measure(const FString& Text, double Size) const;
    // Text with its first line's top at Position (pixels), each line placed
    // by Align, lines 1.3 × Size apart; "\n" starts a line, empty lines count.
    void TextAt(const FString& Text, const FVector2D& Position, double Size, const FLinearColor& Color,
                EAlign Align);
    // Text in a box at W·FracX + S·OffX, H·FracY + S·OffY, BoxW wide (layout
    // units), aligned in it, at Size layout units. BoxH is not used.
    void Label(const FString& Text, float FracX, float FracY, float OffX, float OffY, float BoxW, float BoxH,
               int32 Size, const FLinearColor& Color, EAlign Align);

    float Scale = 1.0f;      // the layout unit of the frame
    double ScreenW = 1600.0; // the canvas of the frame, pixels
    double ScreenH = 900.0;

private:
    // What one frame draws from.
    struct FFrame
    {
        AKXPlayerController* Controller = nullptr;
        AKXPlayer* Body = nullptr;
        AKXGameState* State = nullptr;
        const UKXGameInstance* Instance = nullptr;
        const UKXScene* Scene = nullptr;
        int32 Side = 0;              // the body's side, 0 or 1
        bool bPaused = false;        // a menu is up or the engine is paused
        FVector2D Mouse{-1.0, -1.0}; // the pointer in pixels, (-1, -1) without a viewport
    };

    void DrawVeil(const FFrame& F);
    void DrawNameTags(const FFrame& F);
    void DrawCrosshair();
    void DrawHitMarker(const FFrame& F);
    void DrawHealth(const FFrame& F);
    void DrawWeapon(const FFrame& F);
    void DrawTank(const FFrame& F, const AKXTank& Tank);
    void DrawGunMarker(const FFrame& F, const AKXTank& Tank);
    void DrawOrder(const FFrame& F);
    void DrawRoster(const FFrame& F);
    void DrawEnemies(const FFrame& F);
    void DrawObjective(const FFrame& F);
    void DrawPrompts(const FFrame& F);
    void DrawHints(const FFrame& F);
    void DrawBanner(const FFrame& F);

    // The menu layer: the click rectangles emptied and the pointer read,
    // then the options page when it is open (true: the frame ends there).
    bool DrawMenuStart(FFrame& F);
    void DrawOptions(const FFrame& F);
    // After the banner, while paused: the options button, the question line,
    // and the join page or the row of choices or levels.
    void DrawMenus(const FFrame& F);
    void DrawQuestion(const FFrame& F);
    void DrawJoinPage(const FFrame& F);
    void DrawChoiceRow(const FFrame& F);
    // A button centred on X with its top at Top, text size Size (pixels); its rectangle.
    FBox2D Button(const FFrame& F, const FString& Text, double X, double Top, double Size);

    // A point S·(X, Y) from the top left, or from the centre (W/2, H/2) plus S·(X, Y).
    FVector2D At(double X, double Y) const;
    FVector2D FromCentre(double X, double Y) const;
    // A translucent tile and line, in pixels.
    void Tile(const FVector2D& Position, const FVector2D& Size, const FLinearColor& Color);
    void Line(const FVector2D& From, const FVector2D& To, double Thickness, const FLinearColor& Color);
    // One line of text at its left end, in the HUD's text style.
    void DrawLine(const FString& Text, const FVector2D& Position, double Size, const FLinearColor& Color);
};
