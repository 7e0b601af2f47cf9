#pragma once
// Owning handles of OpenGL object names. Deleting needs the owning context to be current.

#include <utility>

namespace brivel {

enum class GlKind { Texture, Renderbuffer, Framebuffer, Buffer, VertexArray, Sampler, Program, Shader };

class GlHandle {
public:
    GlHandle() = default;
    GlHandle(GlKind kind, unsigned int id) : kind(kind), name(id) {}
    ~GlHandle() { reset(); }
    GlHandle(GlHandle&& other) noexcept : kind(other.kind), name(std::exchange(other.name, 0u)) {}
    GlHandle& operator=(GlHandle&& other) noexcept {
        if (this != &other) {
            reset();
            kind = other.kind;
            name = std::exchange(other.name, 0u);
        }
        return *this;
    }
    GlHandle(const GlHandle&) = delete;
    GlHandle& operator=(const GlHandle&) = delete;

    unsigned int id() const { return name; }
    explicit operator bool() const { return name != 0; }
    // Deletes the object; the handle is empty afterwards.
    void reset();

    // A new object of that kind (not a shader); an empty handle when GL made none.
    static GlHandle make(GlKind kind);
    static GlHandle texture() { return make(GlKind::Texture); }
    static GlHandle renderbuffer() { return make(GlKind::Renderbuffer); }
    static GlHandle framebuffer() { return make(GlKind::Framebuffer); }
    static GlHandle buffer() { return make(GlKind::Buffer); }
    static GlHandle vertexArray() { return make(GlKind::VertexArray); }
    static GlHandle sampler() { return make(GlKind::Sampler); }

private:
    GlKind kind = GlKind::Texture;
    unsigned int name = 0;
};

}  // namespace brivel
