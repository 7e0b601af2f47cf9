#pragma once

#include <cstdint>
#include <memory>

#include "core/Instance.h"
#include "core/Signal.h"

namespace brivel {

struct AnimationClip;
class Animation;
class Animator;

// One animation loaded onto an animator; made only by the animator, named after its Animation.
// Playing and stopping are done by the physics library (physics/Animator.cpp).
class AnimationTrack : public Instance {
public:
    static constexpr int32_t kPriorityCore = 1000;

    AnimationTrack() : Instance("AnimationTrack") {}

    std::shared_ptr<const AnimationClip> clip;
    std::weak_ptr<Animation> animation;  // loaded from
    std::weak_ptr<Animator> animator;    // playing on
    bool IsPlaying = false;
    bool Looped = false;
    int32_t Priority = kPriorityCore;  // AnimationPriority
    double Speed = 1;
    double TimePosition = 0;
    double WeightCurrent = 0;
    double WeightTarget = 1;
    double fadeTime = 0.1;
    bool stopping = false;   // fading out; leaves the animator when the weight reaches 0
    bool passStart = false;  // the next advance starts a pass: markers at its start time fire too
    Signal Stopped;
    Signal Ended;
    Signal DidLoop;
    Signal KeyframeReached;

    // The clip's length in seconds; 0 without a clip.
    double length() const;

    // Runs the track, fading its weight from where it is to `weight` over `fadeTime` seconds
    // of a full 0-to-1 fade; a track that was not playing starts from the clip's beginning.
    // Fires the change of "IsPlaying" and registers the track with its animator.
    void play(double fadeTime, double weight, double speed);
    // When playing: fades the weight to 0 over `fadeTime`, keeps the time, fires the change of
    // "IsPlaying" and then Stopped. Otherwise does nothing.
    void stop(double fadeTime);
};

}  // namespace brivel
