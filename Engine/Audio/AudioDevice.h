#pragma once
// FAudioDevice: the program's sound output, one per process, made by the
// program at start-up (not a static) and kept until after its last world
// has ended. It opens an SDL2 audio device (stereo float) whose callback
// runs the mixer on SDL's audio thread; when asked for a null device (the
// dedicated server, tests), or when no device opens, it is a null device:
// the same mixer with no thread, which tests render by hand and which
// otherwise only takes its commands, so that nothing piles up.
// - Open never fails: a device that cannot open gives a null device.
// - The device rate is what SDL granted (it may differ from the one asked).
// - Destroying the device closes SDL's device first (the callback has
//   returned for good), then lets go of the mixer, which worlds' audio
//   scenes may still share; from then on the mixer is not driven.
// - Game thread only, except the mixer's own audio-thread side.

#include "Core/CoreTypes.h"

#include <memory>

class FAudioMixer;

struct FAudioDeviceSettings
{
    bool bNullDevice = false; // never try SDL
    int32 SampleRate = 48000; // Hz asked of the device
    int32 BufferFrames = 512; // frames per callback asked of the device
};

class FAudioDevice
{
public:
    static std::unique_ptr<FAudioDevice> Open(const FAudioDeviceSettings& Settings = {});
    ~FAudioDevice();
    FAudioDevice(const FAudioDevice&) = delete;
    FAudioDevice& operator=(const FAudioDevice&) = delete;

    bool IsNullDevice() const { return DeviceId == 0; }
    int32 GetSampleRate() const;
    FAudioMixer& GetMixer() const { return *Mixer; }
    const std::shared_ptr<FAudioMixer>& GetSharedMixer() const { return Mixer; }

private:
    FAudioDevice() = default;
    bool TryOpenSdl(const FAudioDeviceSettings& Settings);
    static void MixIntoDevice(void* User, uint8* Stream, int Length);

    std::shared_ptr<FAudioMixer> Mixer;
    uint32 DeviceId = 0; // SDL's device, 0 for the null device
    bool bSubsystemStarted = false;
};
