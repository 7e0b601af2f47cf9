#pragma once
// Shared by the project tests: a folder of each test's own with the per-user variables pointed
// into it, projects with some of everything, signing keys and package bytes.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "classes/Scripts.h"
#include "core/ClassRegistry.h"
#include "core/DataModel.h"
#include "core/Instance.h"
#include "platform/Hex.h"
#include "platform/Package.h"
#include "studio/editing/terrain/TerrainBaker.h"
#include "studio/projects/Bvpk.h"
#include "studio/projects/ChunkPartIds.h"
#include "studio/projects/DevSigningKey.h"
#include "studio/projects/Project.h"
#include "studio/shell/base/Files.h"

namespace projecttest {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// A fresh folder; LOCALAPPDATA, XDG_DATA_HOME, XDG_CONFIG_HOME and HOME point into it. Both are
// undone afterwards.
class ProjectFolder : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "studio-project-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder = pattern;
        for (const char* name : {"LOCALAPPDATA", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "HOME"}) {
            const char* value = std::getenv(name);
            saved[name] = value ? std::optional<std::string>(value) : std::nullopt;
        }
        setenv("LOCALAPPDATA", (folder / "local").c_str(), 1);
        setenv("XDG_DATA_HOME", (folder / "xdg-data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (folder / "xdg-config").c_str(), 1);
        setenv("HOME", (folder / "home").c_str(), 1);
    }

    void TearDown() override {
        for (const auto& [name, value] : saved) {
            if (value) setenv(name.c_str(), value->c_str(), 1);
            else unsetenv(name.c_str());
        }
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    fs::path folder;

private:
    std::map<std::string, std::optional<std::string>> saved;
};

inline std::string readBytes(const fs::path& path) {
    std::string bytes;
    EXPECT_TRUE(studio::readFile(path, bytes)) << path;
    return bytes;
}

inline std::shared_ptr<brivel::Instance> make(const char* className, const std::string& name,
                                              const std::shared_ptr<brivel::Instance>& parent) {
    std::shared_ptr<brivel::Instance> instance = brivel::ClassRegistry::create(className);
    EXPECT_TRUE(instance) << className;
    instance->setName(name);
    if (parent) instance->setParent(parent);
    return instance;
}

inline void setSource(const std::shared_ptr<brivel::Instance>& script, const std::string& source) {
    std::dynamic_pointer_cast<brivel::LuaSourceContainer>(script)->Source = source;
}

constexpr std::uint16_t kGrass = 1280;

// A project with parts, a model, scripts (two of the same name), an attribute, a reference, an
// imported texture and a file the studio does not know, and flat terrain baked into chunk files.
inline studio::Project richProject(const std::string& name = "Rich Game") {
    studio::Project project;
    project.meta.name = name;
    project.meta.projectId = "0123456789abcdef0123456789abcdef";
    project.meta.createdAt = "2024-01-02T03:04:05Z";
    project.meta.description = "A game with some of everything";
    project.meta.gameId = 42;
    project.meta.editorCamera = Json{{"pitch", -20}, {"position", {1, 2, 3}}, {"yaw", 45}};
    brivel::DataModel& model = *project.dataModel;
    const auto workspace = model.getService("Workspace");
    const auto floor = make("Part", "Floor", workspace);
    floor->setProperty("Anchored", true);
    floor->setProperty("Size", brivel::Vec3{64, 2, 64});
    floor->setAttribute("Team", brivel::Value(std::string("red")));
    const auto sign = make("MeshPart", "Sign", floor);
    sign->setProperty("TextureID", std::string("bvasset://textures/logo.png"));
    const auto model1 = make("Model", "House", workspace);
    make("Part", "Wall", model1);
    make("Part", "Wall", model1);
    const auto scripts = model.getService("ServerScriptService");
    setSource(make("Script", "Main", scripts), "print('main')\n");
    setSource(make("Script", "Main", scripts), "print('second main')\n");
    setSource(make("ModuleScript", "Util", model.getService("ReplicatedStorage")), "return {}\n");
    const auto pointer = make("ObjectValue", "Pointer", workspace);
    pointer->setProperty("Value", brivel::Value(std::static_pointer_cast<brivel::Instance>(floor)));
    (*project.files)["textures/logo.png"] = std::string("\x89PNG fake texture bytes", 23);
    (*project.files)["notes/readme.txt"] = "kept as it is";
    project.terrain.create(20, 20, 4, 2, kGrass);
    studio::TerrainBaker::bake(project.terrain, model, studio::ChunkPartIds(project.ids), *project.files, {}, true,
                               project.terrainRevision);
    return project;
}

// A key whose pair is derived from a seed of `fill` bytes, loaded.
inline studio::DevSigningKey keyFromSeed(std::uint8_t fill, const std::string& keyId = "kcrfco-qbb") {
    studio::DevSigningKey key;
    key.keyId = keyId;
    brivel::crypto::Ed25519Seed seed{};
    seed.fill(fill);
    brivel::Package::keyPairFromSeed(seed, key.secretKey, key.publicKey);
    key.loaded = true;
    return key;
}

// A key file's text listing `key`'s public half under `id`.
inline std::string keyFile(const studio::DevSigningKey& key, const std::string& id) {
    return Json{{"keys", {{{"id", id}, {"publicKey", brivel::toHex(key.publicKey.data(), key.publicKey.size())}}}}}.dump();
}

// The unsigned package of `files`; the build must succeed.
inline std::string body(const std::map<std::string, std::string>& files) {
    std::string bytes;
    std::string error;
    EXPECT_TRUE(studio::Bvpk::buildBody(files, bytes, error)) << error;
    return bytes;
}

// A parsed package's files; the parse must succeed.
inline std::map<std::string, std::string> filesOf(const std::string& bytes) {
    studio::BvpkArchive archive;
    std::string error;
    EXPECT_TRUE(studio::Bvpk::parse(bytes, archive, error)) << error;
    return archive.files;
}

// The build's own development key, from "studio/dev_signing_seed.hex" beside the programs.
inline studio::DevSigningKey buildKey() {
    studio::DevSigningKey key;
    std::string error;
    EXPECT_TRUE(key.load(error)) << error;
    return key;
}

}  // namespace projecttest
