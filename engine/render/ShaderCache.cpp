#include "render/ShaderCache.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/Format.h"
#include "platform/FileBytes.h"
#include "platform/UserFolder.h"

namespace brivel {

namespace {

constexpr uint64_t kFnvPrime = 0x100000001b3ull;
constexpr uint64_t kKeyBasis = 0x14650fb0739d0383ull;
constexpr char kMagic[4] = {'B', 'V', 'P', 'B'};
constexpr uint32_t kFormatVersion = 1;
// magic, version, binary format, length, checksum
constexpr size_t kHeaderSize = 4 + 4 + 4 + 4 + 8;

uint64_t mix(uint64_t h, std::string_view bytes) {
    for (unsigned char b : bytes) h = (h ^ b) * kFnvPrime;
    return h;
}

uint64_t separator(uint64_t h) { return (h ^ 0xFFu) * kFnvPrime; }

uint64_t checksum(const uint8_t* data, size_t size) {
    return mix(kKeyBasis, std::string_view(reinterpret_cast<const char*>(data), size));
}

std::string glString(GLenum name) {
    const auto* text = reinterpret_cast<const char*>(glGetString(name));
    return text ? text : "";
}

template <typename T>
void put(std::string& out, T value) {
    out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

template <typename T>
T get(const std::string& in, size_t offset) {
    T value{};
    std::memcpy(&value, in.data() + offset, sizeof value);
    return value;
}

// The info log of a shader or program, through the matching pair of GL queries.
template <typename GetInteger, typename GetLog>
std::string infoLog(GLuint object, GetInteger getInteger, GetLog getLog) {
    GLint length = 0;
    getInteger(object, GL_INFO_LOG_LENGTH, &length);
    std::string text(size_t(std::max(length, 0)), '\0');
    if (length > 0) getLog(object, length, nullptr, text.data());
    while (!text.empty() && (text.back() == '\0' || text.back() == '\n')) text.pop_back();
    return text.empty() ? "unknown error" : text;
}

std::string shaderLog(GLuint shader) { return infoLog(shader, glGetShaderiv, glGetShaderInfoLog); }

std::string programLog(GLuint program) { return infoLog(program, glGetProgramiv, glGetProgramInfoLog); }

GlHandle compileStage(GLenum stage, const std::string& text, const std::string& entry, std::string& error) {
    GlHandle shader(GlKind::Shader, glCreateShader(stage));
    const char* source = text.c_str();
    glShaderSource(shader.id(), 1, &source, nullptr);
    glCompileShader(shader.id());
    GLint ok = GL_FALSE;
    glGetShaderiv(shader.id(), GL_COMPILE_STATUS, &ok);
    if (ok != GL_TRUE) {
        error = "Shader compile failed (" + entry + "): " + shaderLog(shader.id());
        return {};
    }
    return shader;
}

}  // namespace

std::string ProgramSource::stageSource(bool pixelStage) const {
    std::string text = "#version 330 core\n";
    text += pixelStage ? "#define BRIVEL_PIXEL 1\n" : "#define BRIVEL_VERTEX 1\n";
    text += common;
    text += body;
    text += "\nvoid main() { " + (pixelStage ? pixelEntry : vertexEntry) + "(); }\n";
    return text;
}

ShaderCache::ShaderCache(std::filesystem::path folder) : folder(std::move(folder)) {}

std::filesystem::path ShaderCache::defaultFolder() {
    const std::filesystem::path base = userDataBaseFromEnvironment();
    return base.empty() ? base : base / "Brivel" / "shadercache";
}

std::string ShaderCache::currentDriver() {
    return glString(GL_VENDOR) + '\xff' + glString(GL_RENDERER) + '\xff' + glString(GL_VERSION);
}

uint64_t ShaderCache::programKey(const ProgramSource& source, const std::string& driver) {
    uint64_t h = kKeyBasis;
    h = separator(mix(h, source.common + source.body));
    h = separator(mix(h, source.vertexEntry));
    h = separator(mix(h, source.pixelEntry));
    h = separator(mix(h, "glsl_330"));
    h = separator(mix(h, driver));
    return h;
}

std::filesystem::path ShaderCache::fileFor(const ProgramSource& source, const std::string& driverText) const {
    if (folder.empty()) return {};
    return folder / format("%016llx.cso", static_cast<unsigned long long>(programKey(source, driverText)));
}

GlHandle ShaderCache::build(const ProgramSource& source, std::string& error) {
    if (driver.empty()) driver = currentDriver();
    const std::filesystem::path file = fileFor(source, driver);
    if (!file.empty()) {
        if (GlHandle program = loadBinary(file)) {
            ++loaded;
            return program;
        }
    }

    GlHandle vertex = compileStage(GL_VERTEX_SHADER, source.stageSource(false), source.vertexEntry, error);
    if (!vertex) return {};
    GlHandle pixel;
    if (!source.pixelEntry.empty()) {
        pixel = compileStage(GL_FRAGMENT_SHADER, source.stageSource(true), source.pixelEntry, error);
        if (!pixel) return {};
    }
    GlHandle program = GlHandle::make(GlKind::Program);
    glAttachShader(program.id(), vertex.id());
    if (pixel) glAttachShader(program.id(), pixel.id());
    if (!file.empty()) glProgramParameteri(program.id(), GL_PROGRAM_BINARY_RETRIEVABLE_HINT, GL_TRUE);
    glLinkProgram(program.id());
    GLint ok = GL_FALSE;
    glGetProgramiv(program.id(), GL_LINK_STATUS, &ok);
    glDetachShader(program.id(), vertex.id());
    if (pixel) glDetachShader(program.id(), pixel.id());
    if (ok != GL_TRUE) {
        error = "Shader link failed (" + source.name + "): " + programLog(program.id());
        return {};
    }
    ++compiled;
    if (!file.empty()) storeBinary(file, program.id());
    return program;
}

GlHandle ShaderCache::loadBinary(const std::filesystem::path& file) {
    std::string bytes;
    if (!readFileBytes(file, bytes)) return {};
    if (bytes.size() <= kHeaderSize || std::memcmp(bytes.data(), kMagic, 4) != 0) return {};
    if (get<uint32_t>(bytes, 4) != kFormatVersion) return {};
    const auto binaryFormat = get<uint32_t>(bytes, 8);
    const auto length = get<uint32_t>(bytes, 12);
    if (bytes.size() != kHeaderSize + length) return {};
    const auto* binary = reinterpret_cast<const uint8_t*>(bytes.data() + kHeaderSize);
    if (get<uint64_t>(bytes, 16) != checksum(binary, length)) return {};

    while (glGetError() != GL_NO_ERROR) {
    }
    GlHandle program = GlHandle::make(GlKind::Program);
    glProgramBinary(program.id(), binaryFormat, binary, GLsizei(length));
    GLint ok = GL_FALSE;
    glGetProgramiv(program.id(), GL_LINK_STATUS, &ok);
    // A refused binary (another driver build, a damaged file) leaves the error flag set.
    while (glGetError() != GL_NO_ERROR) ok = GL_FALSE;
    if (ok != GL_TRUE) return {};
    return program;
}

void ShaderCache::storeBinary(const std::filesystem::path& file, unsigned int program) {
    GLint length = 0;
    glGetProgramiv(program, GL_PROGRAM_BINARY_LENGTH, &length);
    if (length <= 0) return;
    std::vector<uint8_t> binary(static_cast<size_t>(length));
    GLenum binaryFormat = 0;
    GLsizei written = 0;
    glGetProgramBinary(program, length, &written, &binaryFormat, binary.data());
    if (written <= 0 || glGetError() != GL_NO_ERROR) return;
    binary.resize(size_t(written));

    std::string out;
    out.reserve(kHeaderSize + binary.size());
    out.append(kMagic, 4);
    put(out, kFormatVersion);
    put(out, uint32_t(binaryFormat));
    put(out, uint32_t(binary.size()));
    put(out, checksum(binary.data(), binary.size()));
    out.append(reinterpret_cast<const char*>(binary.data()), binary.size());

    writeFileAtomically(file, out);  // a failed write only costs a compile on the next start
}

}  // namespace brivel
