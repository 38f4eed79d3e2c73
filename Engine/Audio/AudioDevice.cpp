#include "Audio/AudioDevice.h"

#include "Audio/AudioMixer.h"
#include "Core/Log.h"

#include <algorithm>

#include <SDL.h>

#include <dlfcn.h>

namespace
{
// ALSA prints its own complaints to stderr when a machine has no sound card;
// the game prints nothing, so its error handler is replaced when the library
// is there (looked up at run time: the game does not link ALSA itself).
using FAlsaErrorHandler = void (*)(const char*, int, const char*, int, const char*, ...);
void IgnoreAlsaError(const char*, int, const char*, int, const char*, ...) {}
void SilenceAlsaDiagnostics()
{
    static const bool bDone = []
    {
        void* Library = dlopen("libasound.so.2", RTLD_LAZY | RTLD_NOLOAD);
        if (!Library)
            Library = dlopen("libasound.so.2", RTLD_LAZY);
        if (!Library)
            return true;
        using FSetHandler = int (*)(FAlsaErrorHandler);
        if (auto SetHandler = reinterpret_cast<FSetHandler>(dlsym(Library, "snd_lib_error_set_handler")))
            SetHandler(&IgnoreAlsaError);
        return true; // the library stays loaded for SDL
    }();
    (void)bDone;
}

constexpr int32 MinBufferFrames = 64;
constexpr int32 MaxBufferFrames = 8192;
} // namespace

// SDL's audio thread.
void FAudioDevice::MixIntoDevice(void* User, Uint8* Stream, int Length)
{
    const FAudioDevice* Device = static_cast<const FAudioDevice*>(User);
    const int Frames = Length / static_cast<int>(2 * sizeof(float));
    Device->Mixer->Render(reinterpret_cast<float*>(Stream), Frames);
}

std::unique_ptr<FAudioDevice> FAudioDevice::Open(const FAudioDeviceSettings& Settings)
{
    std::unique_ptr<FAudioDevice> Device(new FAudioDevice());
    if (Settings.bNullDevice || !Device->TryOpenSdl(Settings))
        Device->Mixer = std::make_shared<FAudioMixer>(Settings.SampleRate);
    return Device;
}

FAudioDevice::~FAudioDevice()
{
    if (DeviceId != 0)
    {
        SDL_CloseAudioDevice(DeviceId); // returns once the callback is done for good
        DeviceId = 0;
    }
    if (Mixer)
        Mixer->SetDriven(false);
    if (bSubsystemStarted)
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

int32 FAudioDevice::GetSampleRate() const
{
    return Mixer->GetSampleRate();
}

bool FAudioDevice::TryOpenSdl(const FAudioDeviceSettings& Settings)
{
    SilenceAlsaDiagnostics();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
    {
        KXLog::Note("Audio", FString::Printf("no audio driver: %s", SDL_GetError()));
        return false;
    }
    bSubsystemStarted = true;

    SDL_AudioSpec Wanted;
    SDL_zero(Wanted);
    Wanted.freq = Settings.SampleRate;
    Wanted.format = AUDIO_F32SYS;
    Wanted.channels = 2;
    Wanted.samples = static_cast<Uint16>(std::clamp(Settings.BufferFrames, MinBufferFrames, MaxBufferFrames));
    Wanted.callback = MixIntoDevice;
    Wanted.userdata = this;
    SDL_AudioSpec Granted;
    SDL_zero(Granted);
    // SDL converts format and channels for us; the rate is the mixer's.
    DeviceId = SDL_OpenAudioDevice(nullptr, 0, &Wanted, &Granted, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (DeviceId == 0)
    {
        KXLog::Note("Audio", FString::Printf("no audio device: %s", SDL_GetError()));
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        bSubsystemStarted = false;
        return false;
    }
    // The device opens paused: the mixer is in place before the first callback.
    Mixer = std::make_shared<FAudioMixer>(Granted.freq);
    Mixer->SetDriven(true);
    SDL_PauseAudioDevice(DeviceId, 0);
    return true;
}
