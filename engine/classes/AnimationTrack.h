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
    bool stopping = false;  // kept by the animation code
    Signal Stopped;
    Signal Ended;
    Signal DidLoop;
    Signal KeyframeReached;

    // The clip's length in seconds; 0 without a clip.
    double length() const;
};

}  // namespace brivel
