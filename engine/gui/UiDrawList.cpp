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
