// Placeholder until the mesh data and primitive meshes land: parts get no mesh and are not
// drawn.
#include "render/RendererImpl.h"

namespace brivel {

GpuMesh* Renderer::Impl::meshFor(BasePart&, MeshCache&) { return nullptr; }

GpuMesh* Renderer::Impl::uploadMesh(const std::string&, const MeshData&) { return nullptr; }

}  // namespace brivel
