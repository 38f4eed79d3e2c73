// The soldiers' voices: call-out keys, the American cooldown and its push
// on chatter, a German's unfinished line, subtitles only in a standalone
// game, the distant German clip, the chatter's window, the German chatter's
// candidates, and the combat events' calls.

#include "Audio/AudioComponent.h"
#include "Core/Paths.h"
#include "Framework/Player.h"
#include "KXGameMode.h"
#include "KXGameState.h"
#include "KXTank.h"
#include "Korvex/Battle/RulesWorld.h"

#include <gtest/gtest.h>

#include <fstream>

namespace
{
// Drives the director's shouts and chatter by hand and reads the outcome from the note on a
// person's screen, from the director's countdown fields and from a soldier's VoiceSound. A test
// sets a timer or flag, calls Shout, Chatter or an event method, and checks what changed. The
// tests here do not tick the world, so the countdowns run down only by the seconds passed to
// Chatter. A test that needs real sound components must call HearClips first, and the derived
// fixture at the end repeats the setup on a listen server.
class VoicesTest : public KXTest::FRulesWorld
{
protected:
    void SetUp() override
    {
        FRulesWorld::SetUp();
        Gi->Subtitles = true;
        // The content directory is a process-wide setting that HearClips redirects to the scratch
        // directory, so the old value is kept for TearDown to put back before later tests load
        // content.
        OldContent = FPaths::ProjectContentDir();
    }
    void TearDown() override
    {
        FPaths::SetProjectContentDir(OldContent);
        FRulesWorld::TearDown();
    }
    // A sound player that plays, and a short clip for each name under "sounds/".
    void HearClips(std::initializer_list<const char*> Names)
    {
        FPaths::SetProjectContentDir(FString(Dir.string()));
        for (const char* Name : Names)
        {
            // A name may hold a slash, as "voice/de2_t_one" does, so the file's parent directories
            // are created and not just "sounds".
            const KXTest::fs::path File = Dir / "Raw" / "sounds" / (std::string(Name) + ".wav");
            KXTest::fs::create_directories(File.parent_path());
            std::ofstream Out(File, std::ios::binary);
            const auto U32 = [&Out](uint32 V) { Out.write(reinterpret_cast<const char*>(&V), 4); };
            const auto U16 = [&Out](uint16 V) { Out.write(reinterpret_cast<const char*>(&V), 2); };
            const uint32 Samples = 22050; // half a second at 44.1 kHz
            Out.write("RIFF", 4);
            // A RIFF size leaves out its own first 8 bytes: 36 bytes of header plus 22050 * 2
            // bytes of samples gives 44136.
            U32(36 + Samples * 2);
            Out.write("WAVEfmt ", 8);
            U32(16);
            // The format fields in order: PCM, one channel, 44100 samples a second, 88200 bytes a
            // second (44100 * 2), 2 bytes a frame, 16 bits a sample. A change to one of rate,
            // channels or bits must be carried into the byte rate and the frame size.
            U16(1);
            U16(1);
            U32(44100);
            U32(88200);
            U16(2);
            U16(16);
            Out.write("data", 4);
            U32(Samples * 2);
            for (uint32 I = 0; I < Samples; ++I)
                U16(uint16(int16((I % 100) * 100)));
        }
        Scene->Audio.World = World.get();
        Scene->Audio.Host = KX::SpawnHost(World.get(), FVector::ZeroVector, 0.0);
    }
    // Opens the chatter's window: the battle is live, contact has been made and the last shot was
    // just now.
    void Alerted()
    {
        GoLive();
        State->bEnemiesAlerted = true;
        Director->SinceCombat = 0.0;
    }

    FString OldContent;
};

TEST_F(VoicesTest, CallOutsNameALandmarkElseTheSideOfTheLeaderItLiesOn)
{
    EXPECT_EQ(Director->WhereKey(FVector(5, 0, 5)), FString("ahead")); // nobody to be relative to
    Scene->Def.Landmarks = {FKXLandmark{"lm_barn", FVector(30, 0, 30), 4.0}};
    AKXPlayer* Lead = AddPerson(0, FVector(0, 0, 0));
    struct FCase
    {
        double Yaw;
        FVector Point;
        const char* Key;
    };
    const double HalfPi = 1.5707963267948966;
    // At yaw 0 the leader looks along -z with +x on his right, and a positive yaw turns him left,
    // so at a quarter turn -x is ahead. At exactly 45 degrees ahead or behind wins over the sides.
    // The landmark has a radius of 4 m around (30, 30): (27, 31) is about 3.2 m off and inside,
    // while (34, 30) is exactly 4 m off and falls back to a side, right because 34 is more than
    // 30.
    const FCase Cases[] = {
        {0.0, FVector(5, 0, 0), "right"},     {0.0, FVector(-5, 0, 1), "left"},
        {0.0, FVector(1, 0, -5), "ahead"},    {0.0, FVector(0, 0, 5), "behind"},
        {0.0, FVector(5, 0, -5), "ahead"},    {0.0, FVector(-5, 0, 5), "behind"}, // ties
        {HalfPi, FVector(-5, 0, 0), "ahead"}, {HalfPi, FVector(0, 0, -5), "right"},
        {0.0, FVector(32, 0, 30), "lm_barn"}, {2.0, FVector(27, 0, 31), "lm_barn"},
        {0.0, FVector(34, 0, 30), "right"}, // the landmark's edge is outside it
    };
    for (const FCase& C : Cases)
    {
        Lead->SetYaw(C.Yaw);
        EXPECT_EQ(Director->WhereKey(C.Point), FString(C.Key))
            << C.Point.X << ", " << C.Point.Z << " yaw " << C.Yaw;
    }
}

TEST_F(VoicesTest, AmericanShoutsShareACooldownThatForcedShoutsRestart)
{
    AKXPlayer* Us = AddPerson(0, FVector(0, 0, 30), true);
    AKXSoldier* Mac = AddSoldier(0, "garand", FVector(2, 0, 30));
    Director->UsLines.Add("go", "Go, go!");
    // Starts below the 3 to 5 s that a shout pushes the chatter back to, so that the push shows.
    Director->UsChatterWait = 1.0;
    Director->Shout(Mac, "go", false, true);
    EXPECT_EQ(Note(Us), FString("Pvt. Test:  “Go, go!”"));
    EXPECT_DOUBLE_EQ(Director->UsShoutWait, 1.8);
    EXPECT_GE(Director->UsChatterWait, 3.0);
    EXPECT_LT(Director->UsChatterWait, 5.0);

    Director->UsShoutWait = 1.0; // 0.8 s later
    Screen(Us)->NoteText.Empty();
    // The third argument forces a shout and the fourth asks for a subtitle. This one is not forced
    // and 1.0 s of cooldown is left, so it is dropped whole: no note, and the timer is not
    // restarted.
    Director->Shout(Mac, "go", false, true);
    EXPECT_TRUE(Note(Us).IsEmpty());
    EXPECT_DOUBLE_EQ(Director->UsShoutWait, 1.0);

    // Above the range of the push: a shout may lengthen the chatter's wait but does not shorten
    // it, so 6.0 must survive.
    Director->UsChatterWait = 6.0;
    Director->Shout(Mac, "unknown", true, true); // no such line: empty quotes
    EXPECT_EQ(Note(Us), FString("Pvt. Test:  “”"));
    EXPECT_DOUBLE_EQ(Director->UsShoutWait, 1.8);
    EXPECT_DOUBLE_EQ(Director->UsChatterWait, 6.0);

    // No subtitle when asked for none, with the option off, or for the dead.
    Screen(Us)->NoteText.Empty();
    // All three shouts are forced, so the cooldown still running cannot be what keeps the note
    // empty.
    Director->Shout(Mac, "go", true, false);
    Gi->Subtitles = false;
    Director->Shout(Mac, "go", true, true);
    Gi->Subtitles = true;
    Mac->bAlive = false;
    Director->Shout(Mac, "go", true, true);
    EXPECT_TRUE(Note(Us).IsEmpty());
}

TEST_F(VoicesTest, AGermanFinishesHisLineUnlessForcedAndVoicesCanBeOff)
{
    HearClips({"voice/de2_t_one", "voice/de2_t_two"});
    AKXPlayer* De = AddPerson(1, FVector(0, 0, 0), true);
    AKXSoldier* Karl = AddGerman(FVector(2, 0, 0));
    // The voice number becomes part of the clip's name, here "de2", and so must match the files
    // written above.
    Karl->VoiceI = 2;
    Director->Shout(Karl, "t_one", false, true);
    UAudioComponent* First = Karl->VoiceSound.Get();
    ASSERT_NE(First, nullptr);
    EXPECT_EQ(Note(De), FString("Pvt. Test:  “”"));

    // No time has passed, so the half-second clip is still playing and the unforced line gives way
    // to it.
    Director->Shout(Karl, "t_two", false, false);
    EXPECT_EQ(Karl->VoiceSound.Get(), First);
    Director->Shout(Karl, "t_two", true, false);
    UAudioComponent* Second = Karl->VoiceSound.Get();
    ASSERT_NE(Second, nullptr);
    EXPECT_NE(Second, First);
    for (const FKXAudio::FPlaying& Each : Scene->Audio.Playing)
        EXPECT_NE(Each.Component.Get(), First); // the old line was cut

    Gi->Voices = false;
    // Even a forced shout starts no sound now, and it leaves the line already playing alone.
    Director->Shout(Karl, "t_one", true, false);
    EXPECT_EQ(Karl->VoiceSound.Get(), Second);
}

TEST_F(VoicesTest, AGermanLineHeardFarOffByAnEnemyIsTheDistantClip)
{
    AKXPlayer* Us = AddPerson(0, FVector(0, 0, 0), true); // the local person
    AKXSoldier* German = AddGerman(FVector(20.5, 0, 0));
    German->VoiceI = 3;
    AKXSoldier* American = AddSoldier(0, "garand", FVector(40, 0, 0));
    American->VoiceI = 1;
    // The name is built from side, voice number and key, with "_far" added for an enemy listener
    // beyond 20 m. No clip files are written in this test, as only the name is asked for.
    EXPECT_EQ(Scene->VoiceClip(German, "feuer"), FString("voice/de3_feuer_far"));
    // Exactly 20 m still counts as near. The 0.9 is the height of a soldier's origin above his
    // feet.
    German->SetActorLocation(KX::UEPoint(FVector(20, 0.9, 0)));
    EXPECT_EQ(Scene->VoiceClip(German, "feuer"), FString("voice/de3_feuer"));
    // He stands 40 m off, yet an American line has no distant form.
    EXPECT_EQ(Scene->VoiceClip(American, "contact"), FString("voice/us1_contact"));
    Us->Team = 1; // a friend hears every German line near
    German->SetActorLocation(KX::UEPoint(FVector(30, 0.9, 0)));
    EXPECT_EQ(Scene->VoiceClip(German, "feuer"), FString("voice/de3_feuer"));
}

TEST_F(VoicesTest, ChatterRunsFromFirstContactWithinSevenSecondsOfFire)
{
    AKXPlayer* Us = AddPerson(0, FVector(0, 0, 30), true);
    AddSoldier(0, "garand", FVector(2, 0, 30));
    for (const char* Idle : {"cover", "moving", "reload"})
        Director->UsLines.Add(Idle, FString("idle ") + Idle);
    // Puts the German chatter out of reach, so that only the American timer is under test.
    Director->DeChatterWait = 1e9;
    GoLive();
    // Ten seconds in all: the chatter's wait keeps its starting 2.0, while the shout and machine
    // gun timers fall from 0 to -10.
    for (int32 I = 0; I < 20; ++I)
        Director->Chatter(0.5); // before contact
    EXPECT_DOUBLE_EQ(Director->UsChatterWait, 2.0);
    EXPECT_TRUE(Note(Us).IsEmpty());
    EXPECT_DOUBLE_EQ(Director->UsShoutWait, -10.0); // the timers run on below 0
    EXPECT_DOUBLE_EQ(Director->MgCallWait, -10.0);

    Alerted();
    // Four steps of 0.5 s use up the 2.0 s wait, so the line comes on the last of them.
    for (int32 I = 0; I < 4; ++I)
        Director->Chatter(0.5);
    EXPECT_TRUE(Note(Us).StartsWith("Pvt. Test:  “idle ")) << *Note(Us);
    EXPECT_GE(Director->UsChatterWait, 4.0);

    // Quiet for 7 s: the countdown stands until the next shot.
    Director->SinceCombat = 7.01;
    const double Wait = Director->UsChatterWait;
    Director->Chatter(0.5);
    EXPECT_DOUBLE_EQ(Director->UsChatterWait, Wait);
    Director->SinceCombat = 0.0;
    Director->Chatter(0.5);
    EXPECT_DOUBLE_EQ(Director->UsChatterWait, Wait - 0.5);
    // The end of the battle stops the countdown too, even with fire just now.
    State->bOver = true;
    Director->Chatter(0.5);
    EXPECT_DOUBLE_EQ(Director->UsChatterWait, Wait - 0.5);
}

TEST_F(VoicesTest, AGermanChattersAboutHisTargetsSide)
{
    AKXPlayer* De = AddPerson(1, FVector(0, 0, -10), true);
    AKXSoldier* Karl = AddGerman(FVector(0, 0, 0));
    AKXSoldier* Target = AddSoldier(0, "garand", FVector(3, 0, 20));
    Karl->Target = Target;
    // Keeps the American chatter silent, so that it takes no draws from the shared generator
    // between the prediction and the German's own draws.
    Director->UsChatterWait = 1e9;
    Alerted();
    // Eight lines, each the candidate the generator's next draws pick.
    const auto ExpectLines = [&](const char* const(&Texts)[7])
    {
        for (int32 Round = 0; Round < 8; ++Round)
        {
            // Less than the 0.1 s step below, so each round's single call runs the wait out.
            Director->DeChatterWait = 0.05;
            // A copy, so that looking ahead does not advance the shared generator. The two draws
            // must stay in Chatter's order: first a wait of 2.5 to 5.0 s, thrown away here, then
            // the candidate's index. A draw added before the pick in Chatter has to be added here
            // as well.
            KX::FRng Next = KX::Rng();
            Next.Range(2.5, 5.0);
            const uint32 Pick = Next.Below(7);
            Director->Chatter(0.1);
            EXPECT_EQ(Note(De), FString::Printf("Pvt. Test:  “%s”", Texts[Pick])) << Pick;
        }
    };
    // A target 3 m to +x: "feuer", "deckung", "nachladen", "schnell", "vorne", "feuer", "halten".
    const char* const Holding[7] = {"Fire! Fire!",       "Take cover!",         "Reloading!",
                                    "Faster! Faster!",   "Enemy to the front!", "Fire! Fire!",
                                    "Hold the position!"};
    ExpectLines(Holding);
    // Released, with a target well to +x, he calls "links" and "vor" instead.
    Karl->bReleased = true;
    // The offset in x grows from 3 m to 9 m. Looking towards +z he has +x on his left. Only the
    // last two candidates differ from the first list.
    Target->SetActorLocation(KX::UEPoint(FVector(9, 0.9, 20)));
    const char* const Released[7] = {"Fire! Fire!",         "Take cover!",
                                     "Reloading!",          "Faster! Faster!",
                                     "Enemy to the front!", "They're coming from the left!",
                                     "Forward! Go, go!"};
    ExpectLines(Released);
}

TEST_F(VoicesTest, CombatEventsMakeTheirCalls)
{
    AKXPlayer* Us = AddPerson(0, FVector(0, 0, 30), true);
    AKXPlayer* De = AddPerson(1, FVector(0, 0, -10), true);
    AKXSoldier* Mac = AddSoldier(0, "garand", FVector(2, 0, 30));
    Mac->SoldierName = "Mac";
    AKXSoldier* Karl = AddGerman(FVector(0, 0, 0));
    Karl->SoldierName = "Karl";
    Director->UsLines.Add("rocket_in", "Incoming!");
    Director->UsLines.Add("mg", "MG!");
    Director->UsLines.Add("tank_spot", "Tank!");

    Director->OnRocketFired(Karl);
    EXPECT_EQ(Note(De), FString("Karl:  “Panzerschreck, firing!”"));
    EXPECT_EQ(Note(Us), FString("Mac:  “Incoming!”"));

    AKXTank* Panzer = World->SpawnActor<AKXTank>();
    Panzer->Team = 1;
    // Comes straight after "Incoming!", with that shout's cooldown still running, so the tank's
    // call has to break through it.
    Director->OnTankOpenedFire(Panzer);
    EXPECT_EQ(Note(Us), FString("Mac:  “Tank!”"));

    // The machine gun's call once in 18 s; the American's reply waits out his cooldown.
    Karl->VoiceSound.Reset();
    // Clears the cooldown left by the tank's call, which would otherwise swallow the unforced
    // "MG!".
    Director->UsShoutWait = 0.0;
    Director->OnMgFire(Karl);
    EXPECT_EQ(Note(De), FString("Karl:  “Machine gun, open fire!”"));
    EXPECT_EQ(Note(Us), FString("Mac:  “MG!”"));
    EXPECT_DOUBLE_EQ(Director->MgCallWait, 18.0);
    Screen(De)->NoteText.Empty();
    // Leaves 1 s of the 18, so the next burst goes uncalled; the 2 s further down take the timer
    // to -1 and free the call again.
    Director->Chatter(17.0);
    Director->OnMgFire(Karl);
    EXPECT_TRUE(Note(De).IsEmpty());
    Director->Chatter(2.0);
    Director->OnMgFire(Karl);
    EXPECT_FALSE(Note(De).IsEmpty());

    // The dug-in hint, once.
    Director->OnPinnedFire(Mac);
    EXPECT_EQ(Note(Us),
              FString("Mac: “They're dug in, Sarge — we'll keep their heads down, you get round the side!”"));
    Screen(Us)->NoteText.Empty();
    Director->OnPinnedFire(Mac);
    EXPECT_TRUE(Note(Us).IsEmpty());
}

// The same fixture on a listen server, with the subtitle option still on, so that only the net
// mode can hide the subtitle.
class VoicesNetTest : public VoicesTest
{
protected:
    void SetUp() override
    {
        // Must come before the base SetUp, which builds the world the mode applies to.
        NetMode = NM_ListenServer;
        VoicesTest::SetUp();
    }
};

TEST_F(VoicesNetTest, ANetworkedGameShowsNoSubtitles)
{
    AKXPlayer* Us = AddPerson(0, FVector(0, 0, 30), true);
    // Gives the controller a local player, making this person the host's own and not a remote
    // client.
    Screen(Us)->Player = NewObject<ULocalPlayer>(Screen(Us));
    AKXSoldier* Mac = AddSoldier(0, "garand", FVector(2, 0, 30));
    Director->Shout(Mac, "go", true, true);
    // A key without text would still show the name with empty quotes, so an empty note means no
    // subtitle was sent at all.
    EXPECT_TRUE(Note(Us).IsEmpty());
    EXPECT_DOUBLE_EQ(Director->UsShoutWait, 1.8); // the shout itself happened
}
} // namespace
