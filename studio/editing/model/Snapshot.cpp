#include "studio/editing/model/Snapshot.h"

namespace studio {

std::uint64_t snapshotBytes(const Snapshot& snapshot) {
    return static_cast<std::uint64_t>(snapshot.placeJson.size()) + snapshot.terrainJson.size();
}

void trimHistory(std::deque<Snapshot>& history, std::size_t maxSteps, std::uint64_t maxBytes) {
    std::uint64_t total = 0;
    for (const Snapshot& step : history) total += snapshotBytes(step);
    while (!history.empty() && (history.size() > maxSteps || (total > maxBytes && history.size() > 1))) {
        total -= snapshotBytes(history.front());
        history.pop_front();
    }
}

}  // namespace studio
