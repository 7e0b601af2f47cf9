#include "gui/UiDrawList.h"

#include <utility>

namespace brivel {

void UiDrawList::useTexture(std::shared_ptr<const UiImage> image) {
    if (batches.empty()) {
        if (vertices.empty()) {
            if (!image) return;  // the atlas is already the default
        } else {
            batches.push_back({0, static_cast<uint32_t>(vertices.size()), nullptr});
        }
    } else {
        closeBatch();
        // A batch left empty is dropped, and the one before it goes on when it samples the same
        // texture: text of one size over several objects without backgrounds stays one draw.
        if (batches.back().vertexCount == 0) {
            batches.pop_back();
            if (!batches.empty() && batches.back().image == image) {
                batches.back().vertexCount = 0;  // open again; it ends where the vertices end
                return;
            }
            if (batches.empty() && !image) return;  // nothing drawn yet: the atlas is the default
        }
    }
    batches.push_back({static_cast<uint32_t>(vertices.size()), 0, std::move(image)});
}

void UiDrawList::closeBatch() {
    if (batches.empty()) return;
    UiBatch& last = batches.back();
    last.vertexCount = static_cast<uint32_t>(vertices.size()) - last.firstVertex;
}

void UiDrawList::clear() {
    vertices.clear();
    batches.clear();
}

}  // namespace brivel
