#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "render/GlObjects.h"

namespace brivel {

// One GPU program to build: the text of each stage and its entry point. A program without a
// pixel stage has an empty pixel source (depth-only drawing).
struct ProgramSource {
    std::string name;  // for messages: "scene", "shadow", "sky", "interface"
    std::string common;
    std::string body;
    std::string vertexEntry;
    std::string pixelEntry;  // empty: no pixel stage

    // The full GLSL text of one stage: version, stage define, texts, and main calling the entry.
    std::string stageSource(bool pixelStage) const;
};

// Builds GL programs, keeping their linked binaries in a folder so that later starts skip the
// compiler. Files are named by a 64-bit FNV-1a key over the sources, entry points, language and
// the driver's vendor, renderer and version strings; they are written atomically and checked on
// load, and a binary the driver refuses is compiled again and rewritten. Read and write errors
// only cost a compile. Needs a current GL context; one thread.
class ShaderCache {
public:
    // An empty folder means no cache: every build compiles and nothing is written.
    explicit ShaderCache(std::filesystem::path folder);

    // The per-user folder (userDataBaseFromEnvironment) + "Brivel/shadercache"; empty when the
    // environment gives no per-user folder.
    static std::filesystem::path defaultFolder();
    // "vendor\xff" "renderer\xff" "version" of the current context.
    static std::string currentDriver();
    static uint64_t programKey(const ProgramSource& source, const std::string& driver);
    // The file a program's binary is kept in; empty without a cache folder.
    std::filesystem::path fileFor(const ProgramSource& source, const std::string& driver) const;

    // A linked program, from the cache when it holds a binary the driver accepts, else compiled
    // (and then stored). Empty with "Shader compile failed (<entry>): <log>" or
    // "Shader link failed (<name>): <log>" in `error`.
    GlHandle build(const ProgramSource& source, std::string& error);

    int compiled = 0;  // programs compiled from source
    int loaded = 0;    // programs taken from cached binaries

private:
    std::filesystem::path folder;
    std::string driver;
    GlHandle loadBinary(const std::filesystem::path& file);
    void storeBinary(const std::filesystem::path& file, unsigned int program);
};

}  // namespace brivel
