#pragma once
// Classes that only structure a game tree: plain containers and the services without
// properties of their own.

#include "core/Instance.h"

namespace brivel {

#define BRIVEL_CONTAINER_CLASS(Name)           \
    class Name : public Instance {             \
    public:                                    \
        Name() : Instance(#Name) {}            \
    };

BRIVEL_CONTAINER_CLASS(Configuration)
BRIVEL_CONTAINER_CLASS(ReplicatedStorage)
BRIVEL_CONTAINER_CLASS(ReplicatedFirst)
BRIVEL_CONTAINER_CLASS(ServerScriptService)
BRIVEL_CONTAINER_CLASS(ServerStorage)
BRIVEL_CONTAINER_CLASS(StarterGui)
BRIVEL_CONTAINER_CLASS(HttpService)
BRIVEL_CONTAINER_CLASS(SoundService)
BRIVEL_CONTAINER_CLASS(StarterPlayerScripts)
BRIVEL_CONTAINER_CLASS(StarterCharacterScripts)
BRIVEL_CONTAINER_CLASS(PlayerScripts)
BRIVEL_CONTAINER_CLASS(PlayerGui)

#undef BRIVEL_CONTAINER_CLASS

}  // namespace brivel
