#include "classes/Sound.h"

#include "classes/AudioPlayback.h"
#include "core/DataModel.h"

namespace brivel {

AudioPlayback* Sound::audio() const {
    DataModel* game = dataModel();
    return game ? game->audioEngine : nullptr;
}

void Sound::play() {
    if (AudioPlayback* engine = audio()) engine->play(*this);
    const bool wasPlaying = IsPlaying;
    IsPlaying = true;
    IsPaused = false;
    if (!wasPlaying) firePropertyChanged("Playing");
    Played.fire({Value(SoundId)});
}

void Sound::stop() {
    if (AudioPlayback* engine = audio(); engine && engine->hasVoice(*this)) engine->stopVoice(*this);
    TimePosition = 0;
    if (!IsPlaying && !IsPaused) return;
    IsPlaying = false;
    IsPaused = false;
    firePropertyChanged("Playing");
    Stopped.fire({Value(SoundId)});
}

void Sound::setTimePosition(double seconds) {
    TimePosition = seconds > 0 ? seconds : 0;
    if (AudioPlayback* engine = audio(); engine && engine->hasVoice(*this)) engine->seekVoice(*this, TimePosition);
    firePropertyChanged("TimePosition");
}

void Sound::pause() {
    if (!IsPlaying) return;
    if (AudioPlayback* engine = audio(); engine && engine->hasVoice(*this)) engine->pauseVoice(*this);
    IsPlaying = false;
    IsPaused = true;
    firePropertyChanged("Playing");
    Paused.fire({Value(SoundId)});
}

void Sound::resume() {
    if (IsPlaying) return;
    if (AudioPlayback* engine = audio(); engine && engine->hasVoice(*this)) engine->resumeVoice(*this);
    IsPlaying = true;
    IsPaused = false;
    firePropertyChanged("Playing");
    Resumed.fire({Value(SoundId)});
}

}  // namespace brivel
