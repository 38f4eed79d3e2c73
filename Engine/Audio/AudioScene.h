#pragma once
// FAudioScene: one world's sounds as the listener hears them. A world
// service (owned by its world) installed by the program for every world;
// it runs in the world's Audio slot, on the game thread: it takes the
// listener from its source (the local player's camera, computed in the
// Camera slot before it), works out each playing component's ear gains,
// pitch and rate, and hands every change to the shared mixer in one batch.
// - Listener: the source answers the view point; when there is none, or it
//   answers false, the last listener set stays (the origin, looking along X,
//   at first).
// - The scene holds its voices' source links only; a component that is gone
//   or stopped is dropped at the next update. Ending the world detaches
//   every voice before any actor or wave is freed.
// - No master gain: a voice's level is its component's volume times its
//   distance and pan gains.

#include "Audio/AudioMixer.h"
#include "Core/Rotator.h"
#include "Core/Vector.h"
#include "World/World.h"

#include <functional>
#include <memory>

class FAudioDevice;
class UAudioComponent;
class USoundWaveProcedural;

struct FAudioListener
{
    FVector Location = FVector::ZeroVector; // cm, engine space
    FRotator Rotation = FRotator::ZeroRotator;
};

class FAudioScene : public FWorldService
{
public:
    using FListenerSource = std::function<bool(UWorld& World, FAudioListener& OutListener)>;

    FAudioScene(UWorld& InWorld, std::shared_ptr<FAudioMixer> InMixer, FListenerSource InListenerSource);
    ~FAudioScene() override;
    void OnWorldEnding(UWorld& InWorld) override;

    // The Audio slot's work; also callable by hand (tests).
    void Update();

    void SetListener(const FAudioListener& InListener) { Listener = InListener; }
    const FAudioListener& GetListener() const { return Listener; }
    // Voices started and not yet dropped.
    int32 GetVoiceCount() const { return Voices.Num(); }

    // What Component would play with now, at the current listener.
    FAudioVoiceParams ComputeParams(const UAudioComponent& Component, const USoundWaveProcedural& Wave) const;
    // UAudioComponent::Play: a new voice, handed over at the next update.
    std::shared_ptr<FAudioSourceLink> StartVoice(UAudioComponent& Component, USoundWaveProcedural& Wave);

private:
    struct FSceneVoice
    {
        TWeakObjectPtr<UAudioComponent> Component;
        TWeakObjectPtr<USoundWaveProcedural> Wave;
        std::shared_ptr<FAudioSourceLink> Source;
        uint32 Id = 0;
        FAudioVoiceParams Sent;
    };

    void DetachAll();

    UWorld* World = nullptr;
    std::shared_ptr<FAudioMixer> Mixer;
    FListenerSource ListenerSource;
    FAudioListener Listener;
    TArray<FSceneVoice> Voices;
    TArray<FAudioCommand> Pending; // handed over at the end of each update
};

namespace KXAudio
{
// Adds World's audio scene, playing through Device's mixer, and its Audio
// slot handler. The program calls it for every new world (a world hook).
FAudioScene* InstallWorldAudio(UWorld& World, FAudioDevice& Device,
                               FAudioScene::FListenerSource Listener = {});
// The world's audio scene, or null.
FAudioScene* FindAudioScene(const UWorld* World);
} // namespace KXAudio
