#pragma once

namespace brivel {

class Sound;

// What sound objects ask of the audio engine that the game session attaches to a data model.
// Game thread only.
class AudioPlayback {
public:
    virtual ~AudioPlayback() = default;
    // Starts (or restarts) a voice for the sound from its TimePosition, making the voice first.
    virtual void play(Sound& sound) = 0;
    // True while the engine holds a voice for the sound.
    virtual bool hasVoice(const Sound& sound) const = 0;
    // Stops the sound's voice; nothing when it has none.
    virtual void stopVoice(Sound& sound) = 0;
    // Moves the sound's voice to `seconds`; nothing when it has none.
    virtual void seekVoice(Sound& sound, double seconds) = 0;
    // Halts the sound's voice where it stands; nothing when it has none.
    virtual void pauseVoice(Sound& sound) = 0;
    // Starts the sound's voice from where it stands; nothing when it has none (none is made).
    virtual void resumeVoice(Sound& sound) = 0;
};

}  // namespace brivel
