#pragma once

#include <memory>
#include <string>

#include "core/Instance.h"
#include "core/MathTypes.h"
#include "core/Signal.h"

namespace brivel {

class BasePart;

// The local player's pointer in the world. The game session writes its members directly each
// frame, without change events, and fires its signals from the input service's.
class Mouse : public Instance {
public:
    Mouse() : Instance("Mouse") {}

    brivel::CFrame Hit;
    std::weak_ptr<BasePart> Target;
    std::weak_ptr<Instance> TargetFilter;  // excluded from the pointer's raycast with its descendants
    brivel::CFrame Origin;
    brivel::Ray ray;  // the pointer's ray through the camera
    double X = 0;     // window pixels
    double Y = 0;
    double ViewSizeX = 0;
    double ViewSizeY = 0;
    std::string Icon;
    Signal Button1Down;
    Signal Button1Up;
    Signal Button2Down;
    Signal Button2Up;
    Signal Move;
    Signal WheelForward;
    Signal WheelBackward;
    Signal Idle;  // never fired by the engine
};

}  // namespace brivel
