// The soldiers' voices: shouts with their cooldowns and subtitles, the clip
// of a soldier's own voice, position call-outs, the background chatter and
// the combat events that make soldiers call out. Shouts are decided where
// the battle is simulated; Voice also plays a client's shown shouts.
// Game metres, seconds.

#include "KXGameMode.h"

#include "Audio/AudioComponent.h"
#include "Battle/KXHelpers.h"
#include "Core/Map.h"
#include "KXGameInstance.h"
#include "KXGameState.h"
#include "KXPlayer.h"
#include "KXScene.h"
#include "KXSoldier.h"
#include "KXTank.h"
#include "World/World.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double US_SHOUT_GAP = 1.8; // seconds between unforced American shouts
constexpr double SUBTITLE_SECONDS = 2.6;
constexpr FLinearColor SUBTITLE_COLOUR = FLinearColor(0.85f, 1.0f, 0.6f, 1.0f);
constexpr double CHATTER_AFTER_COMBAT = 7.0; // seconds of chatter after the last shot or throw
constexpr double MG_CALL_GAP = 18.0;         // seconds
constexpr double PINNED_HINT_SECONDS = 6.0;
constexpr double FAR_VOICE = 20.0;   // metres: an enemy's German line beyond this is the distant clip
constexpr double SIDE_CALL_DX = 4.0; // metres across before a German calls left or right
constexpr double FRIENDLY_RADIUS = 14.0;
constexpr double ENEMY_RADIUS = 6.0;

// The American idle chatter keys.
constexpr const char* Idle[3] = {"cover", "moving", "reload"};

// Subtitles of the German lines, in English.
const TMap<FString, FString>& GermanLines()
{
    static const TMap<FString, FString> Lines = []
    {
        TMap<FString, FString> Map;
        Map.Add("feuer", "Fire! Fire!");
        Map.Add("ami", "Americans! Look out!");
        Map.Add("deckung", "Take cover!");
        Map.Add("vorne", "Enemy to the front!");
        Map.Add("links", "They're coming from the left!");
        Map.Add("rechts", "They're coming from the right!");
        Map.Add("mg", "Machine gun, open fire!");
        Map.Add("nachladen", "Reloading!");
        Map.Add("vor", "Forward! Go, go!");
        Map.Add("getroffen", "I'm hit!");
        Map.Add("sani", "Medic!");
        Map.Add("schreck", "Panzerschreck, firing!");
        Map.Add("granate", "Grenade!");
        Map.Add("panzer_spot", "Enemy tank! A Sherman!");
        Map.Add("panzer_lost", "Our tank is burning!");
        Map.Add("halten", "Hold the position!");
        Map.Add("schnell", "Faster! Faster!");
        Map.Add("gefallen", "Man down!");
        return Map;
    }();
    return Lines;
}

// A soldier counts as speaking while the component kept in VoiceSound is still listed in
// Audio.Playing. A live component is not enough, so a line that has left the list no longer blocks
// the next one.
bool IsStillSpeaking(const FKXAudio& Audio, const AKXSoldier* Soldier)
{
    const UAudioComponent* Line = Soldier->VoiceSound.Get();
    if (!Line)
        return false;
    for (const FKXAudio::FPlaying& Each : Audio.Playing)
        if (Each.Component.Get() == Line)
            return true;
    return false;
}
} // namespace

// Refuses a dead soldier or a missing scene, then applies the side's own limit: Team 0 shares one
// gap among all its soldiers, while on the other side a soldier waits for his own clip to end.
// bForce passes both limits.
void AKXGameMode::Shout(AKXSoldier* Soldier, const FString& Key, bool bForce, bool bSubtitle)
{
    if (!IsValid(Soldier) || !Soldier->bAlive || !Scene)
        return;
    const UWorld* World = GetWorld();
    const UKXGameInstance* Instance = World ? World->GetGameInstance<UKXGameInstance>() : nullptr;
    const bool bCanShow =
        GetNetMode() == NM_Standalone && (!Instance || (Instance->Subtitles && !Instance->bMultiplayer));
    const bool bShow = bSubtitle && bCanShow;

    FString Text;
    if (Soldier->Team != 0)
    {
        if (!bForce && IsStillSpeaking(Scene->Audio, Soldier))
            return;
        Text = GermanLines().FindRef(Key);
    }
    else
    {
        if (UsShoutWait > 0.0 && !bForce)
            return;
        // A forced shout restarts the gap too, so an unforced one 1.0 s later is dropped with 0.8
        // s still to run.
        UsShoutWait = US_SHOUT_GAP;
        const double Pushed = KX::Rng().Range(3.0, 5.0);
        // The larger value wins, so a shout can delay the next chatter but not bring it forward:
        // with 1.0 s left and 3.5 drawn the wait becomes 3.5, with 6.0 left it stays 6.0.
        UsChatterWait = std::max(UsChatterWait, Pushed);
        Text = UsLines.FindRef(Key);
    }
    if (bShow)
    {
        const FString Subtitle = FString::Printf("%s:  “%s”", *Soldier->SoldierName, *Text);
        SayTo(Soldier->Team == 0 ? 0 : 1, Subtitle, SUBTITLE_SECONDS, SUBTITLE_COLOUR);
    }
    Scene->Voice(Soldier, Key);
}

void UKXScene::Voice(AKXSoldier* Soldier, const FString& Key)
{
    const UWorld* World = GetWorld();
    const UKXGameInstance* Instance = World ? World->GetGameInstance<UKXGameInstance>() : nullptr;
    if (!Soldier || (Instance && !Instance->Voices))
        return;
    const AKXPlayer* Local = LocalPlayer();
    const bool bFriendly = Local ? Local->Team == Soldier->Team : Soldier->Team == 0;
    const FString Clip = VoiceClip(Soldier, Key);
    if (UAudioComponent* Old = Soldier->VoiceSound.Get())
        Audio.Stop(Old); // a new line cuts the old one
    const double Pitch = KX::Rng().Range(0.97, 1.03);
    // Keeping the new component here lets IsStillSpeaking find the line and the next call cut it.
    Soldier->VoiceSound =
        Audio.Start(FKXAudio::File(Clip), bFriendly ? 1.0 : 0.0, Pitch, true, KX::PosOf(Soldier),
                    bFriendly ? FRIENDLY_RADIUS : ENEMY_RADIUS, Soldier->GetCapsuleComponent(), false, 0.0);
}

// Team 0 lines have no distant variant here. The others take it when the local player is on
// another team and more than 20 m away, height included: for VoiceI 2 and key "mg", 25 m gives
// voice/de2_mg_far and exactly 20 m gives voice/de2_mg.
FString UKXScene::VoiceClip(const AKXSoldier* Soldier, const FString& Key) const
{
    if (!Soldier)
        return FString();
    if (Soldier->Team == 0)
        return FString::Printf("voice/us%d_%s", Soldier->VoiceI, *Key);
    const AKXPlayer* Local = LocalPlayer();
    const bool bEnemyHears = Local && Local->Team != Soldier->Team;
    if (bEnemyHears && FVector::Dist(KX::PosOf(Soldier), KX::PosOf(Local)) > FAR_VOICE)
        return FString::Printf("voice/de%d_%s_far", Soldier->VoiceI, *Key);
    return FString::Printf("voice/de%d_%s", Soldier->VoiceI, *Key);
}

FString AKXGameMode::WhereKey(const FVector& Point) const
{
    // Landmarks come before directions, and where two circles overlap the earlier one in the list
    // wins.
    if (Scene)
        for (const FKXLandmark& Mark : Scene->Def.Landmarks)
            if (KX::GroundDist(Point, Mark.Pos) < Mark.Radius)
                return Mark.Name;
    const AKXPlayer* Lead = Leader(0);
    if (!Lead)
        return "ahead";
    const FVector P = Lead->Feet();
    const double A = Lead->Yaw;
    const double DX = Point.X - P.X;
    const double DZ = Point.Z - P.Z;
    // Turns the offset into the leader's own axes. At Yaw 0 a point 3 m along +X and 10 m along -Z
    // gives Right 3 and Back -10, so the call is "ahead". Equal sizes fall through to the ahead or
    // behind choice.
    const double Right = std::cos(A) * DX - std::sin(A) * DZ;
    const double Back = std::sin(A) * DX + std::cos(A) * DZ;
    if (std::abs(Right) > std::abs(Back))
        return Right > 0.0 ? "right" : "left";
    return Back < 0.0 ? "ahead" : "behind";
}

void AKXGameMode::Chatter(double Dt)
{
    // NOTE: none of these is held at 0; they keep counting below it.
    UsShoutWait -= Dt;
    MgCallWait -= Dt;
    NadeWait[0] -= Dt;
    NadeWait[1] -= Dt;
    SinceCombat += Dt;
    // The gaps above run on whatever the state of the battle, but the two chatter waits below
    // count down only past this test: they freeze in a lull and go on from where they stopped.
    if (!Gs || !Scene || !Gs->bEnemiesAlerted || Gs->bOver || !Gs->bActive ||
        SinceCombat > CHATTER_AFTER_COMBAT)
        return;

    UsChatterWait -= Dt;
    if (UsChatterWait <= 0.0)
    {
        // Set before Shout is called, because Shout may lengthen this wait. The turn is spent even
        // if nobody is alive to speak or the gap drops the shout.
        UsChatterWait = KX::Rng().Range(4.0, 8.0);
        if (AKXSoldier* Speaker = RandomAlive(Scene->TeamSoldiers[0]))
        {
            FString Key;
            if (const AActor* Target = Speaker->Target.Get(); IsValid(Target))
                Key = WhereKey(KX::PosOf(Target));
            else
                Key = Idle[KX::Rng().Below(3)];
            Shout(Speaker, Key, false, true);
        }
    }

    DeChatterWait -= Dt;
    if (DeChatterWait <= 0.0)
    {
        DeChatterWait = KX::Rng().Range(2.5, 5.0);
        AKXSoldier* Speaker = RandomAlive(Scene->TeamSoldiers[1]);
        if (!Speaker)
            return;
        TArray<const char*> Keys = {"feuer", "deckung", "nachladen", "schnell"};
        if (const AActor* Target = Speaker->Target.Get(); IsValid(Target))
        {
            // The side is judged along the map's X axis, whichever way the speaker faces: DX 5
            // gives "links", DX -5 gives "rechts". Within 4 m either way "feuer" goes in a second
            // time, so it holds two of the seven entries.
            const double DX = KX::PosOf(Target).X - Speaker->Feet().X;
            Keys.Add("vorne");
            Keys.Add(DX > SIDE_CALL_DX ? "links" : DX < -SIDE_CALL_DX ? "rechts" : "feuer");
        }
        Keys.Add(Speaker->bReleased ? "vor" : "halten");
        const uint32 Pick = KX::Rng().Below(uint32(Keys.Num()));
        Shout(Speaker, Keys[int32(Pick)], false, true);
    }
}

void AKXGameMode::OnTankOpenedFire(AKXTank* Tank)
{
    if (!Scene || !Tank)
        return;
    // The call comes from the side opposing the tank, not from the tank's own.
    if (Tank->Team == 1)
        ShoutFrom(Scene->TeamSoldiers[0], "tank_spot", true, true);
    else
        ShoutFrom(Scene->TeamSoldiers[1], "panzer_spot", true, true);
}

void AKXGameMode::OnRocketFired(AKXSoldier* Soldier)
{
    if (!Scene || !Soldier)
        return;
    if (Soldier->Team != 0)
    {
        // An enemy rocket draws two calls, the firer's own and a warning from Team 0; a Team 0
        // rocket gives just the firer's.
        Shout(Soldier, "schreck", true, true);
        ShoutFrom(Scene->TeamSoldiers[0], "rocket_in", true, true);
        return;
    }
    Shout(Soldier, "rocket_out", true, true);
}

void AKXGameMode::OnMgFire(AKXSoldier* Soldier)
{
    if (!Scene || MgCallWait > 0.0)
        return;
    // One gap serves all the gunners. The gunner's call is forced, but the answer from Team 0 is
    // asked for unforced and gives way to a recent shout of that side.
    MgCallWait = MG_CALL_GAP;
    Shout(Soldier, "mg", true, true);
    ShoutFrom(Scene->TeamSoldiers[0], "mg", false, true);
}

void AKXGameMode::OnPinnedFire(AKXSoldier* Soldier)
{
    if (!Scene || !Soldier || bPinnedHint || Scene->Players.IsEmpty())
        return;
    // Latched before the message, so later calls return early while the flag stays set. The hint
    // is text without a voice clip.
    bPinnedHint = true;
    SayTo(
        0,
        FString::Printf("%s: “They're dug in, Sarge — we'll keep their heads down, you get round the side!”",
                        *Soldier->SoldierName),
        PINNED_HINT_SECONDS, KX::NOTE_COLOUR);
}
