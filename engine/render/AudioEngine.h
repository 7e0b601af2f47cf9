#pragma once

#include <cstdint>
#include <memory>

#include "classes/AudioPlayback.h"
#include "core/MathTypes.h"

namespace brivel {

struct AssetStore;
class Sound;

// Plays the Sound instances of one game: one mixer with one listener and one voice per Sound.
// Each sound file is decoded once per content id and shared by every voice that plays it. In
// window mode the default output device plays the mix; in headless mode nothing is played and
// the mix is pulled through readMixed (stereo float at 48000 Hz). Main thread only; a machine
// without a device runs the game silently (init returns false and every call does nothing).
class AudioEngine final : public AudioPlayback {
public:
    AudioEngine();
    ~AudioEngine() override;
    AudioEngine(const AudioEngine&) = delete;
    AudioEngine& operator=(const AudioEngine&) = delete;

    // Starts the mixer over `assets` (not owned; must outlive the engine's use). Logs and
    // returns false when no device starts. Call once.
    bool init(AssetStore* assets, bool headless);
    // Drops every voice and every decoded sound and closes the device; later calls do nothing.
    void shutdown();
    // The output volume, clamped to 0..1.
    void setMasterVolume(double volume);

    // Makes the sound's voice without playing it (loads and decodes the file, sets TimeLength,
    // IsLoaded and fires Loaded the first time). False when the sound cannot be had.
    bool preload(Sound& sound);

    void play(Sound& sound) override;
    bool hasVoice(const Sound& sound) const override;
    void stopVoice(Sound& sound) override { stop(sound); }
    void seekVoice(Sound& sound, double seconds) override { seek(sound, seconds); }
    void pauseVoice(Sound& sound) override { pause(sound); }
    void resumeVoice(Sound& sound) override { resume(sound); }

    // On an existing voice only: stops it and rewinds it to the start.
    void stop(Sound& sound);
    // On an existing voice only: halts it where it stands.
    void pause(Sound& sound);
    // On an existing voice only: starts it from where it stands.
    void resume(Sound& sound);
    // On an existing voice only: moves it to `seconds`.
    void seek(Sound& sound, double seconds);

    // Once per frame: places the listener at `listener`, drops the voices of dead, destroyed or
    // detached sounds, applies every sound's settings, writes TimePosition of playing sounds and
    // ends the sounds that played to their end (Playing false, then Ended).
    void update(const CFrame& listener);

    // Headless mode: mixes up to `frameCount` frames of interleaved stereo floats into `out` and
    // returns the number mixed; 0 in window mode or without a running mixer.
    uint64_t readMixed(float* out, uint64_t frameCount);

    // Output sample rate of the running mixer, 0 when none.
    unsigned sampleRate() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace brivel
