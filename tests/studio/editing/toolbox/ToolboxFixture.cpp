#include "ToolboxFixture.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <mutex>

#include <sndfile.h>

#include "core/DataModel.h"
#include "core/Instance.h"
#include "studio/projects/Png.h"
#include "studio/shell/base/Files.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wconversion"
#pragma GCC diagnostic ignored "-Wold-style-cast"
#ifndef __clang__  // g++ only
#pragma GCC diagnostic ignored "-Wuseless-cast"
#endif
#pragma GCC diagnostic ignored "-Wcast-qual"
#pragma GCC diagnostic ignored "-Wdouble-promotion"
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

namespace studio::test {
namespace assets {
namespace {

std::vector<std::uint8_t> pixels(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    std::vector<std::uint8_t> out(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    for (std::size_t at = 0; at < out.size(); at += 4) {
        out[at] = r;
        out[at + 1] = g;
        out[at + 2] = b;
        out[at + 3] = 255;
    }
    return out;
}

void append(void* context, void* data, int size) {
    static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
}

void put32(std::string& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>(value >> shift & 0xff));
}

void put16(std::string& out, std::uint16_t value) {
    out.push_back(static_cast<char>(value & 0xff));
    out.push_back(static_cast<char>(value >> 8));
}

// A sine tone encoded by libsndfile into a temporary file, read back.
std::string encoded(int format, double seconds) {
    const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                       ("toolbox-sound-" + std::to_string(::getpid()) + "-" + std::to_string(format));
    SF_INFO info{};
    info.samplerate = 22050;
    info.channels = 1;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file) return {};
    const auto frames = static_cast<std::size_t>(seconds * 22050);
    std::vector<short> samples(frames);
    for (std::size_t i = 0; i < frames; ++i) samples[i] = static_cast<short>(8000 * std::sin(static_cast<double>(i) * 0.05));
    sf_write_short(file, samples.data(), static_cast<sf_count_t>(samples.size()));
    sf_close(file);
    std::string bytes;
    readFile(path, bytes);
    std::filesystem::remove(path);
    return bytes;
}

}  // namespace

std::string png(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return encodePng(pixels(width, height, r, g, b).data(), width, height);
}

std::string jpeg(int width, int height) {
    std::string out;
    stbi_write_jpg_to_func(append, &out, width, height, 4, pixels(width, height, 30, 120, 220).data(), 90);
    return out;
}

std::string bmp(int width, int height) {
    std::string out;
    stbi_write_bmp_to_func(append, &out, width, height, 4, pixels(width, height, 10, 200, 10).data());
    return out;
}

std::string tga(int width, int height) {
    std::string out;
    stbi_write_tga_to_func(append, &out, width, height, 4, pixels(width, height, 250, 250, 0).data());
    return out;
}

std::string obj() { return "# triangle\nv 0 0 0\nv 2 0 0\nv 0 1 0\nf 1 2 3\n"; }

std::string glb() {
    std::string bin;
    const float positions[9] = {0, 0, 0, 2, 0, 0, 0, 1, 0};
    bin.append(reinterpret_cast<const char*>(positions), sizeof(positions));
    for (std::uint16_t index : {0, 1, 2}) put16(bin, index);
    bin.append(2, '\0');
    std::string json =
        R"({"asset":{"version":"2.0"},"buffers":[{"byteLength":44}],)"
        R"("bufferViews":[{"buffer":0,"byteOffset":0,"byteLength":36},{"buffer":0,"byteOffset":36,"byteLength":6}],)"
        R"("accessors":[{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3","min":[0,0,0],"max":[2,1,0]},)"
        R"({"bufferView":1,"componentType":5123,"count":3,"type":"SCALAR"}],)"
        R"("meshes":[{"primitives":[{"attributes":{"POSITION":0},"indices":1}]}],"nodes":[{"mesh":0}],)"
        R"("scenes":[{"nodes":[0]}],"scene":0})";
    while (json.size() % 4 != 0) json.push_back(' ');
    std::string out = "glTF";
    put32(out, 2);
    put32(out, static_cast<std::uint32_t>(12 + 8 + json.size() + 8 + bin.size()));
    put32(out, static_cast<std::uint32_t>(json.size()));
    out += "JSON";
    out += json;
    put32(out, static_cast<std::uint32_t>(bin.size()));
    out.append("BIN\0", 4);
    out += bin;
    return out;
}

std::string wav(double seconds) {
    const auto frames = static_cast<std::uint32_t>(seconds * 22050);
    std::string out = "RIFF";
    put32(out, 36 + frames * 2);
    out += "WAVEfmt ";
    put32(out, 16);
    put16(out, 1);
    put16(out, 1);
    put32(out, 22050);
    put32(out, 44100);
    put16(out, 2);
    put16(out, 16);
    out += "data";
    put32(out, frames * 2);
    for (std::uint32_t i = 0; i < frames; ++i) put16(out, static_cast<std::uint16_t>(static_cast<short>(8000 * std::sin(i * 0.05))));
    return out;
}

std::string flac(double seconds) { return encoded(SF_FORMAT_FLAC | SF_FORMAT_PCM_16, seconds); }

std::string mp3(double seconds) { return encoded(SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, seconds); }

std::string model(const std::string& name) {
    return R"([{"class":"Part","name":")" + name + R"(","properties":{}}])";
}

}  // namespace assets

void ToolboxTest::SetUp() {
    std::string pattern = (std::filesystem::temp_directory_path() / "studio-toolbox-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder = pattern;
    for (const char* name : {"LOCALAPPDATA", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "HOME"}) {
        const char* value = std::getenv(name);
        saved_[name] = value ? std::optional<std::string>(value) : std::nullopt;
    }
    ::setenv("LOCALAPPDATA", (folder / "local").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (folder / "xdg-data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (folder / "xdg-config").c_str(), 1);
    ::setenv("HOME", (folder / "home").c_str(), 1);
    std::filesystem::create_directories(folder / "home");
    ctx.editor = &editor;
    ctx.settings = &settings;
    store.packageFiles = editor.project.files;
    ctx.assetStore = &store;
    std::lock_guard<std::mutex> lock(OutputLog::get().mutex);
    seenRevision_ = OutputLog::get().revision;
}

void ToolboxTest::TearDown() {
    toolbox.stopAudio();
    for (const auto& [name, value] : saved_) {
        if (value) {
            ::setenv(name.c_str(), value->c_str(), 1);
        } else {
            ::unsetenv(name.c_str());
        }
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

std::filesystem::path ToolboxTest::writeFile(const std::string& name, const std::string& bytes) {
    const std::filesystem::path path = folder / "in" / name;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

std::vector<std::string> ToolboxTest::newLines() {
    OutputLog& log = OutputLog::get();
    std::lock_guard<std::mutex> lock(log.mutex);
    const std::uint64_t added = std::min<std::uint64_t>(log.revision - seenRevision_, log.entries.size());
    seenRevision_ = log.revision;
    std::vector<std::string> lines;
    for (std::size_t at = log.entries.size() - added; at < log.entries.size(); ++at) {
        const OutputEntry& entry = log.entries[at];
        if (entry.category != "Studio") continue;
        const char* level = entry.level == OutputLevel::Error     ? "error"
                            : entry.level == OutputLevel::Warning ? "warning"
                            : entry.level == OutputLevel::Success ? "success"
                                                                  : "info";
        lines.push_back(std::string(level) + "|" + entry.text);
    }
    return lines;
}

std::shared_ptr<brivel::Instance> ToolboxTest::addToWorkspace(const std::string& className, const std::string& name) {
    auto instance = editor.insertObject(className, editor.project.dataModel->findService("Workspace"), std::nullopt, false);
    if (instance) instance->setName(name);
    editor.resetHistory();
    return instance;
}

}  // namespace studio::test
