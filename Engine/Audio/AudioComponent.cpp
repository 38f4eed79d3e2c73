/*
 * Ties a component's playing flag to a voice in its world's audio scene. Play first stops what
 * runs, then asks the scene for a new source link; Stop detaches that link, which is what ends the
 * voice. The teardown overrides call Stop before their base versions, and repeating it does no
 * harm because the link is gone after the first call.
 */
#include "Audio/AudioComponent.h"

#include "Audio/AudioMixer.h"
#include "Audio/AudioScene.h"
#include "Audio/SoundWaveProcedural.h"
#include "World/World.h"

IMPLEMENT_CLASS(UAudioComponent, USceneComponent)

UAudioComponent::UAudioComponent() {}

UAudioComponent::~UAudioComponent()
{
    // Before the wave (an inner, freed after this body) can go.
    Stop();
}

void UAudioComponent::SetSound(USoundBase* NewSound)
{
    // Read before Stop, which clears the flag.
    const bool bRestart = bIsPlaying;
    Stop();
    Sound = NewSound;
    if (bRestart)
        Play();
}

void UAudioComponent::Play(float StartTime)
{
    (void)StartTime;
    if (IsGarbage())
        return;
    Stop();
    bIsPlaying = true;
    USoundWaveProcedural* Wave = Cast<USoundWaveProcedural>(Sound);
    // The flag is already set, so a null or non-procedural sound reports playing without having a
    // voice.
    if (!IsValid(Wave))
        return;
    if (FAudioScene* Scene = KXAudio::FindAudioScene(GetWorld()))
        Voice = Scene->StartVoice(*this, *Wave);
}

void UAudioComponent::Stop()
{
    bIsPlaying = false;
    if (!Voice)
        return;
    Voice->Detach();
    Voice.reset();
}

void UAudioComponent::EndPlay(EEndPlayReason::Type Reason)
{
    Stop();
    USceneComponent::EndPlay(Reason);
}

void UAudioComponent::OnUnregister()
{
    Stop();
    USceneComponent::OnUnregister();
}

void UAudioComponent::OnComponentDestroyed(bool bPromoteChildren)
{
    Stop();
    USceneComponent::OnComponentDestroyed(bPromoteChildren);
}

void UAudioComponent::OnMarkedAsGarbage()
{
    Stop();
    USceneComponent::OnMarkedAsGarbage();
}
