#include "classes/Attachment.h"

#include "core/BasePart.h"

namespace brivel {

brivel::CFrame Attachment::worldCFrame() const {
    // Only the direct parent counts.
    const auto* part = dynamic_cast<const BasePart*>(parentRaw());
    if (!part) return CFrame;
    return part->CFrame * CFrame;
}

}  // namespace brivel
