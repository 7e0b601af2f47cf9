#include "render/RendererImpl.h"

namespace brivel {

void Renderer::Impl::render(DataModel&, MeshCache&, AssetStore&) { stats = RenderStats{}; }

void Renderer::Impl::renderOverlay(const UiDrawList&) {}

}  // namespace brivel
