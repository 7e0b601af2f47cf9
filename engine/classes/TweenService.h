#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "classes/TweenInfo.h"
#include "core/Instance.h"
#include "core/Value.h"

namespace brivel {

class Tween;

// The service that makes and steps tweens. Its behaviour is in the physics library
// (physics/Tween.cpp).
class TweenService : public Instance {
public:
    TweenService() : Instance("TweenService") {}

    std::vector<std::shared_ptr<Tween>> activeTweens;  // stepped, in the order first played

    // A parentless tween in state Begin, its goals converted to the properties' types. Throws
    // ScriptError "TweenService:Create requires an Instance", "No property named '<name>' for
    // object '<Name>'" (unknown or read-only), the conversion's error, or "Tween goal for property
    // '<name>' of object '<Name>' must be finite" (NaN or an infinity in any component; frames and
    // vectors past single precision too).
    std::shared_ptr<Tween> create(const std::shared_ptr<Instance>& instance, const TweenInfo& info,
                                  const std::vector<std::pair<std::string, Value>>& goals);
    // Appends the tween to `activeTweens` unless it is there.
    void activate(const std::shared_ptr<Tween>& tween);
    // Steps every active tween by dt seconds (non-finite or negative dt counts as 0); the ones
    // that ended leave `activeTweens`, and the service's tree when they are its children.
    void step(double dt);
};

}  // namespace brivel
