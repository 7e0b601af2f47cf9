#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/Instance.h"

namespace brivel {

class Animation;
class AnimationTrack;
class Motor6D;

// Plays animation tracks on the Motor6D joints of its rig (the Animator's parent's parent).
// Loading and stepping are done by the physics library (physics/Animator.cpp).
class Animator : public Instance {
public:
    Animator() : Instance("Animator") {}

    std::vector<std::shared_ptr<AnimationTrack>> tracks;  // in order of first play, until faded out
    std::map<std::string, std::weak_ptr<Motor6D>> joints;  // by the Name of the part each joint moves

    // A new track of the animation's document, fetched through the data model's asset store and
    // parsed anew. Throws ScriptError "Animator:LoadAnimation requires an Animation", "Animator
    // must be in the DataModel to load animations" or "Failed to load animation \"<id>\": <why>".
    std::shared_ptr<AnimationTrack> loadAnimation(const std::shared_ptr<Animation>& animation);
    // Appends the track unless it is already in `tracks`.
    void addTrack(const std::shared_ptr<AnimationTrack>& track);
    // The tracks whose IsPlaying is set, in list order.
    std::vector<std::shared_ptr<AnimationTrack>> playingTracks() const;
    // The parent's parent, or null when either is missing.
    Instance* rigRoot() const;
    // Advances every track by dt seconds (fades, time, markers, loops, ends), then writes the
    // blended pose of each joint into its Motor6D's Transform without a change event. Handlers
    // fired here may play, stop or load tracks.
    void step(double dt);
};

}  // namespace brivel
