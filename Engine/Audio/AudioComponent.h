#pragma once
// UAudioComponent: a sound playing at a place in the world, or everywhere at
// once. Owned by its actor (made with the actor, or any object inside it, as
// its outer); played through its world's audio scene. Client side; on a
// dedicated server or with no audio scene it plays into nothing, with the
// same answers.
// - Play starts the sound from its beginning (a playing one restarts);
//   Stop, destroying the component, unregistering it and ending its world
//   stop it. IsPlaying is true from Play to the stop: the mixer never ends a
//   voice by itself.
// - VolumeMultiplier, PitchMultiplier and the place may change while it
//   plays: the world's audio scene reads them every frame in its slot.
// - Placed (heard from a direction, fading with distance) when
//   bAllowSpatialization and bOverrideAttenuation are both set: the gains of
//   AttenuationOverrides apply at the component's world location. Otherwise
//   it plays at its volume in both ears.
// - Only procedural waves make sound; any other sound plays silence.
// - Game thread only.

#include "Audio/SoundAttenuation.h"
#include "World/SceneComponent.h"

#include <memory>

class FAudioSourceLink;
class USoundBase;

UCLASS()
class UAudioComponent : public USceneComponent
{
    GENERATED_BODY()

public:
    UAudioComponent();
    ~UAudioComponent() override;

    // Changes the sound; a playing component restarts with the new one.
    void SetSound(USoundBase* NewSound);
    USoundBase* GetSound() const { return Sound; }
    // StartTime is kept for callers: procedural sounds always start at their beginning.
    void Play(float StartTime = 0.0f);
    void Stop();
    bool IsPlaying() const { return bIsPlaying; }

    void SetVolumeMultiplier(float NewVolumeMultiplier) { VolumeMultiplier = NewVolumeMultiplier; }
    void SetPitchMultiplier(float NewPitchMultiplier) { PitchMultiplier = NewPitchMultiplier; }

    USoundBase* Sound = nullptr;
    float VolumeMultiplier = 1.0f;
    float PitchMultiplier = 1.0f;
    bool bAllowSpatialization = true;
    bool bOverrideAttenuation = false;
    FSoundAttenuationSettings AttenuationOverrides;
    // Kept as data: the owner stops and destroys its components.
    bool bAutoDestroy = false;

protected:
    void EndPlay(EEndPlayReason::Type Reason) override;
    void OnUnregister() override;
    void OnComponentDestroyed(bool bPromoteChildren) override;
    void OnMarkedAsGarbage() override;

private:
    std::shared_ptr<FAudioSourceLink> Voice; // the playing voice, if the world has an audio scene
    bool bIsPlaying = false;
};
