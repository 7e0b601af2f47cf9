#include "platform/Display.h"

#include "platform/UserFolder.h"

namespace brivel {

bool hasDisplay() { return environmentValue("DISPLAY") || environmentValue("WAYLAND_DISPLAY"); }

}  // namespace brivel
