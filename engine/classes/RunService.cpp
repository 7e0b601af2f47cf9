#include "classes/RunService.h"

#include <algorithm>
#include <utility>

namespace brivel {

void RunService::bindToRenderStep(const std::string& name, int priority, std::function<void(double)> callback) {
    // After every binding whose priority is not above the new one: the stable order.
    auto at = std::upper_bound(renderBindings.begin(), renderBindings.end(), priority,
                               [](int p, const RenderBinding& binding) { return p < binding.priority; });
    renderBindings.insert(at, RenderBinding{name, priority, std::move(callback)});
}

void RunService::unbindFromRenderStep(const std::string& name) {
    std::erase_if(renderBindings, [&name](const RenderBinding& binding) { return binding.name == name; });
}

void RunService::runRenderBindings(double step) {
    if (renderBindings.empty()) return;
    const std::vector<RenderBinding> pass = renderBindings;
    for (const RenderBinding& binding : pass) {
        if (binding.callback) binding.callback(step);
    }
}

}  // namespace brivel
