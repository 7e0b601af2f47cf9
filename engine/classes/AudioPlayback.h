#pragma once

namespace brivel {

class Sound;

// What sound objects ask of the audio engine that the game session attaches to a data model.
// Game thread only.
class AudioPlayback {
public:
    virtual ~AudioPlayback() = default;
    // Starts (or restarts) a voice for the sound.
    virtual void play(Sound& sound) = 0;
    // True while the engine holds a voice for the sound.
    virtual bool hasVoice(const Sound& sound) const = 0;
    // Stops the sound's voice; nothing when it has none.
    virtual void stopVoice(Sound& sound) = 0;
    // Moves the sound's voice to `seconds`; nothing when it has none.
    virtual void seekVoice(Sound& sound, double seconds) = 0;
};

}  // namespace brivel
