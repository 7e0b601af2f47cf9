#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/Signal.h"

namespace brivel {

class Instance;

// What every thread of one running script shares: the script, its chunk name, whether it may
// still run, and the connections made for it. Always owned through std::shared_ptr.
struct ScriptState {
    std::weak_ptr<Instance> script;  // empty for a chunk run without an instance
    std::string chunkName;           // the name the code was loaded under
    bool alive = true;               // once false, no thread of the script is resumed again
    std::vector<Connection> connections;

    // Marks the script dead and disconnects every connection made for it. A second call does nothing.
    void kill() {
        alive = false;
        std::vector<Connection> held;
        held.swap(connections);
        for (Connection& connection : held) connection.disconnect();
    }
};

}  // namespace brivel
