#include "render/GlObjects.h"

#include <epoxy/gl.h>

namespace brivel {

void GlHandle::reset() {
    if (name == 0) return;
    GLuint id = name;
    name = 0;
    switch (kind) {
    case GlKind::Texture: glDeleteTextures(1, &id); break;
    case GlKind::Renderbuffer: glDeleteRenderbuffers(1, &id); break;
    case GlKind::Framebuffer: glDeleteFramebuffers(1, &id); break;
    case GlKind::Buffer: glDeleteBuffers(1, &id); break;
    case GlKind::VertexArray: glDeleteVertexArrays(1, &id); break;
    case GlKind::Sampler: glDeleteSamplers(1, &id); break;
    case GlKind::Program: glDeleteProgram(id); break;
    case GlKind::Shader: glDeleteShader(id); break;
    }
}

GlHandle GlHandle::make(GlKind kind) {
    GLuint id = 0;
    switch (kind) {
    case GlKind::Texture: glGenTextures(1, &id); break;
    case GlKind::Renderbuffer: glGenRenderbuffers(1, &id); break;
    case GlKind::Framebuffer: glGenFramebuffers(1, &id); break;
    case GlKind::Buffer: glGenBuffers(1, &id); break;
    case GlKind::VertexArray: glGenVertexArrays(1, &id); break;
    case GlKind::Sampler: glGenSamplers(1, &id); break;
    case GlKind::Program: id = glCreateProgram(); break;
    case GlKind::Shader: break;  // needs a stage: made by glCreateShader
    }
    return GlHandle(kind, id);
}

}  // namespace brivel
