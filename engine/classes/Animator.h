#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/Instance.h"

namespace brivel {

class AnimationTrack;
class Motor6D;

// Plays animation tracks on the joints of its character.
class Animator : public Instance {
public:
    Animator() : Instance("Animator") {}

    std::vector<std::shared_ptr<AnimationTrack>> tracks;            // playing on it
    std::map<std::string, std::weak_ptr<Motor6D>> jointsByName;      // by joint name
};

}  // namespace brivel
