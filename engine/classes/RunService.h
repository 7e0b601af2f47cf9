#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/Instance.h"
#include "core/Signal.h"

namespace brivel {

// The service announcing the steps of the game loop, and the render-step bindings that run
// once per frame before RenderStepped.
class RunService : public Instance {
public:
    struct RenderBinding {
        std::string name;
        int32_t priority = 0;
        std::function<void(double)> callback;  // called with the frame's step, in seconds
    };

    RunService() : Instance("RunService") {}

    Signal Heartbeat;      // (step), after the physics steps
    Signal RenderStepped;  // (step), after the render-step bindings
    Signal Stepped;        // (game time, step)
    // Sorted by ascending priority; equal priorities keep the order they were bound in.
    std::vector<RenderBinding> renderBindings;

    // Adds a binding after every binding of a lower or equal priority. Names need not be unique.
    void bindToRenderStep(const std::string& name, int priority, std::function<void(double)> callback);
    // Removes every binding of exactly that name.
    void unbindFromRenderStep(const std::string& name);
    // Calls each binding's callback with `step`, in order, over a copy of the list: bindings
    // added or removed meanwhile take effect from the next call. A callback's exception
    // propagates and the bindings after it do not run.
    void runRenderBindings(double step);
};

}  // namespace brivel
