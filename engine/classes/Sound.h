#pragma once

#include <string>

#include "core/Instance.h"
#include "core/Signal.h"

namespace brivel {

class AudioPlayback;

// A sound that plays through the audio engine of its data model, when there is one. The audio
// code writes IsPlaying, IsPaused, IsLoaded, TimeLength and TimePosition directly and fires Ended
// and Loaded.
class Sound : public Instance {
public:
    Sound() : Instance("Sound") {}

    std::string SoundId;  // content id
    double Volume = 0.5;
    double PlaybackSpeed = 1;
    bool Looped = false;
    bool PlayOnRemove = false;
    double RollOffMinDistance = 10;
    double RollOffMaxDistance = 10000;
    bool IsPlaying = false;
    bool IsPaused = false;
    bool IsLoaded = false;
    double TimeLength = 0;
    double TimePosition = 0;
    Signal Played;   // (SoundId)
    Signal Ended;
    Signal Stopped;  // (SoundId)
    Signal Paused;
    Signal Resumed;
    Signal Loaded;
    Signal DidLoop;

    // Starts the sound: IsPlaying true, IsPaused false; fires "Playing" when it was not
    // playing, and Played(SoundId) every time.
    void play();
    // Stops the sound and rewinds it; fires "Playing" and Stopped(SoundId) only when it was
    // playing or paused.
    void stop();
    // Stores max(seconds, 0) (NaN gives 0), moves the playing voice there and fires
    // "TimePosition" every time.
    void setTimePosition(double seconds);
    // Only while playing: halts the voice, IsPlaying false, IsPaused true; fires "Playing", then
    // Paused(SoundId).
    void pause();
    // Only while not playing: restarts the voice from where it stands (makes none), IsPlaying
    // true, IsPaused false; fires "Playing", then Resumed(SoundId).
    void resume();

private:
    AudioPlayback* audio() const;
};

}  // namespace brivel
