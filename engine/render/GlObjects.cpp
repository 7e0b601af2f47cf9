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

GlHandle GlHandle::texture() {
    GLuint id = 0;
    glGenTextures(1, &id);
    return GlHandle(GlKind::Texture, id);
}

GlHandle GlHandle::renderbuffer() {
    GLuint id = 0;
    glGenRenderbuffers(1, &id);
    return GlHandle(GlKind::Renderbuffer, id);
}

GlHandle GlHandle::framebuffer() {
    GLuint id = 0;
    glGenFramebuffers(1, &id);
    return GlHandle(GlKind::Framebuffer, id);
}

GlHandle GlHandle::buffer() {
    GLuint id = 0;
    glGenBuffers(1, &id);
    return GlHandle(GlKind::Buffer, id);
}

GlHandle GlHandle::vertexArray() {
    GLuint id = 0;
    glGenVertexArrays(1, &id);
    return GlHandle(GlKind::VertexArray, id);
}

GlHandle GlHandle::sampler() {
    GLuint id = 0;
    glGenSamplers(1, &id);
    return GlHandle(GlKind::Sampler, id);
}

}  // namespace brivel
