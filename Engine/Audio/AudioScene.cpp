/*
 * Follows the components playing in one world and tells the shared mixer what each should sound
 * like. StartVoice creates the source link and queues a Start; Update refreshes the listener,
 * drops finished voices, queues an Update where the computed values differ from those last sent,
 * and submits the whole queue. The link is shared by component, scene and mixer, so detaching it
 * from any side ends the voice for all of them.
 */
#include "Audio/AudioScene.h"

#include "Audio/AudioComponent.h"
#include "Audio/AudioDevice.h"
#include "Audio/SoundWaveProcedural.h"

FAudioScene::FAudioScene(UWorld& InWorld, std::shared_ptr<FAudioMixer> InMixer,
                         FListenerSource InListenerSource)
    : World(&InWorld), Mixer(std::move(InMixer)), ListenerSource(std::move(InListenerSource))
{
}

FAudioScene::~FAudioScene()
{
    DetachAll();
}

void FAudioScene::OnWorldEnding(UWorld& InWorld)
{
    (void)InWorld;
    DetachAll();
}

void FAudioScene::Update()
{
    // Filled separately, so a source that writes a value and then answers false leaves the current
    // listener untouched.
    FAudioListener Heard;
    if (ListenerSource && World && ListenerSource(*World, Heard))
        Listener = Heard;

    // Runs backwards because RemoveAtSwap moves the last entry into the freed index, and that
    // entry has already been visited.
    for (int32 Index = Voices.Num() - 1; Index >= 0; --Index)
    {
        FSceneVoice& Voice = Voices[Index];
        UAudioComponent* Component = Voice.Component.Get();
        USoundWaveProcedural* Wave = Voice.Wave.Get();
        if (!Component || !Wave || Voice.Source->IsDetached())
        {
            // Needed when the component or wave is gone but the link is still open: the mixer ends
            // its voice only on a detached link.
            Voice.Source->Detach();
            Voices.RemoveAtSwap(Index);
            continue;
        }
        const FAudioVoiceParams Params = ComputeParams(*Component, *Wave);
        if (Params == Voice.Sent)
            continue;
        Voice.Sent = Params;
        FAudioCommand& Command = Pending.Emplace_GetRef();
        Command.Kind = FAudioCommand::EKind::Update;
        Command.Voice = Voice.Id;
        Command.Params = Params;
    }

    // Starts queued since the last update sit ahead of this update's changes, so the mixer knows a
    // voice before it is adjusted.
    Mixer->Submit(Pending);
    // No device thread takes the batch in this case, so it is applied here on the game thread.
    if (!Mixer->IsDriven())
        Mixer->ApplyPendingCommands();
}

FAudioVoiceParams FAudioScene::ComputeParams(const UAudioComponent& Component,
                                             const USoundWaveProcedural& Wave) const
{
    FAudioVoiceParams Params;
    Params.SourceRate = Wave.GetSampleRate();
    Params.Pitch = Component.PitchMultiplier;
    const float Volume = KXAudio::SanitizeGain(Component.VolumeMultiplier);
    Params.GainLeft = Params.GainRight = Volume;
    // Both flags are required; otherwise the plain volume goes to both ears and the listener has
    // no effect.
    if (!Component.bAllowSpatialization || !Component.bOverrideAttenuation)
        return Params;

    const FSoundAttenuationSettings& Settings = Component.AttenuationOverrides;
    const FVector ToSource = Component.GetComponentLocation() - Listener.Location;
    const float Gain = Settings.bAttenuate ? KXAudio::DistanceGain(Settings, ToSource.Size()) : 1.0f;
    float Left = 1.0f, Right = 1.0f;
    if (Settings.bSpatialize)
        KXAudio::PanGains(Listener.Rotation.GetRightVector() | ToSource.GetSafeNormal(), Left, Right);
    // With volume 0.5, distance gain 0.5 and a source straight to the right, the left ear gets 0.5
    // × 0.5 × 0.25 = 0.0625 and the right 0.25.
    Params.GainLeft = KXAudio::SanitizeGain(Volume * Gain * Left);
    Params.GainRight = KXAudio::SanitizeGain(Volume * Gain * Right);
    return Params;
}

std::shared_ptr<FAudioSourceLink> FAudioScene::StartVoice(UAudioComponent& Component,
                                                          USoundWaveProcedural& Wave)
{
    std::shared_ptr<FAudioSourceLink> Link = std::make_shared<FAudioSourceLink>(&Wave);
    Wave.AddVoiceLink(Link);
    FSceneVoice& Voice = Voices.Emplace_GetRef();
    Voice.Component = &Component;
    Voice.Wave = &Wave;
    Voice.Source = Link;
    Voice.Id = Mixer->NewVoiceId();
    // Remembered as already sent, so the next update queues nothing for this voice unless a value
    // changes.
    Voice.Sent = ComputeParams(Component, Wave);

    FAudioCommand& Command = Pending.Emplace_GetRef();
    Command.Kind = FAudioCommand::EKind::Start;
    Command.Voice = Voice.Id;
    Command.Params = Voice.Sent;
    Command.Source = Link;
    return Link;
}

void FAudioScene::DetachAll()
{
    for (FSceneVoice& Voice : Voices)
        Voice.Source->Detach();
    Voices.Empty();
    // Starts still waiting are discarded along with their links; the mixer never hears of them.
    Pending.Empty();
    // An undriven mixer would otherwise hold the ended voices' links until someone called it
    // again.
    if (Mixer && !Mixer->IsDriven())
        Mixer->ApplyPendingCommands();
}

FAudioScene* KXAudio::InstallWorldAudio(UWorld& World, FAudioDevice& Device,
                                        FAudioScene::FListenerSource Listener)
{
    // Installing twice keeps the first scene; the new device and listener source are then ignored.
    if (FAudioScene* Existing = World.FindService<FAudioScene>())
        return Existing;
    FAudioScene* Scene =
        World.AddService(std::make_unique<FAudioScene>(World, Device.GetSharedMixer(), std::move(Listener)));
    World.AddPhaseHandler(EWorldPhase::Audio, Scene, [Scene](UWorld&, float) { Scene->Update(); });
    return Scene;
}

FAudioScene* KXAudio::FindAudioScene(const UWorld* World)
{
    return World ? World->FindService<FAudioScene>() : nullptr;
}
