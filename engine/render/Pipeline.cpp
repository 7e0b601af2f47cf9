// Everything the renderer makes once per context.
#include "render/RendererImpl.h"

namespace brivel {

bool Renderer::Impl::createPipeline(std::string& error) { return createShadowMap(error); }

void Renderer::Impl::releaseCaches() {}

}  // namespace brivel
