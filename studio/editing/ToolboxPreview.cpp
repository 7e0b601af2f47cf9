// The Package tab's preview of one file, its actions, the preview textures and the audio preview.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <epoxy/gl.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <imgui.h>
#include <nlohmann/json.hpp>

#include "classes/Sound.h"
#include "core/BasePart.h"
#include "core/ClassRegistry.h"
#include "core/DataModel.h"
#include "core/Instance.h"
#include "core/Value.h"
#include "core/Workspace.h"
#include "gui/ImageDecode.h"
#include "platform/AssetStore.h"
#include "render/AudioEngine.h"
#include "render/MeshLoader.h"
#include "studio/editing/Toolbox.h"
#include "studio/editing/model/Editor.h"
#include "studio/shell/StudioContext.h"
#include "studio/shell/base/JsonNesting.h"
#include "studio/shell/base/OutputLog.h"
#include "studio/shell/base/Text.h"

namespace studio {
namespace {

// The largest preview image side; larger images are refused before their pixels are decoded.
constexpr int kMaxPreviewSide = 8192;
const ImVec4 kProblemColour(1.0f, 0.4f, 0.4f, 1.0f);

std::string stemOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > 0) name.erase(dot);
    return name;
}

// Sets a property, logging nothing: the editor's own failures are its business.
bool assign(Editor& editor, const std::shared_ptr<brivel::Instance>& instance, const std::string& name,
            const std::string& text) {
    std::string ignored;
    return editor.setProperty(instance, name, brivel::Value(text), ignored);
}

// Whether a string value is the file's content id or its bare package path.
bool refersTo(const brivel::Value& value, const std::string& contentId, const std::string& path) {
    if (value.type() != brivel::ValueType::String) return false;
    const std::string& text = value.get<std::string>();
    return text == contentId || text == path;
}

// The mesh preview's cache: package path with byte count -> mesh (without vertices when it
// failed). Lives for the process.
std::map<std::string, std::shared_ptr<brivel::MeshData>>& meshCache() {
    static std::map<std::string, std::shared_ptr<brivel::MeshData>> cache;
    return cache;
}

void drawWireframe(const brivel::MeshData& mesh, float angle) {
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(200, 200));
    ImDrawList* list = ImGui::GetWindowDrawList();
    list->AddRectFilled(origin, ImVec2(origin.x + 200, origin.y + 200), IM_COL32(25, 27, 33, 255), 4.0f);
    const brivel::CFrame turn = brivel::CFrame::fromEulerYXZ(-0.45, angle, 0);
    const brivel::Vec3 size = mesh.nativeSize;
    const double largest = std::max({size.x, size.y, size.z, 1e-6});
    const std::size_t count = mesh.indices.size();
    if (count < 3) return;
    const std::size_t q = count / 9000;
    const std::size_t stride = q < 2 ? 3 : 3 * q;
    const auto corner = [&](std::uint32_t index) {
        if (index >= mesh.vertices.size()) return ImVec2(origin.x + 100, origin.y + 100);
        const float* p = mesh.vertices[index].position;
        const brivel::Vec3 local{p[0] * size.x / largest, p[1] * size.y / largest, p[2] * size.z / largest};
        const brivel::Vec3 turned = turn.rotation * local;
        return ImVec2(origin.x + 100 + static_cast<float>(turned.x) * 124.0f,
                      origin.y + 100 - static_cast<float>(turned.y) * 124.0f);
    };
    for (std::size_t first = 0; first + 2 < count; first += stride) {
        list->AddTriangle(corner(mesh.indices[first]), corner(mesh.indices[first + 1]), corner(mesh.indices[first + 2]),
                          IM_COL32(110, 180, 255, 140), 1.0f);
    }
}

}  // namespace

// ---- Texture cache ----

void Toolbox::releaseTextures() {
    // Nothing to ask GLFW about (it may be gone already, at exit).
    if (textureCache.empty()) return;
    // Without a current context the textures went with it.
    const bool context = glfwGetCurrentContext() != nullptr;
    for (auto& [path, entry] : textureCache) {
        if (context && entry.texture != 0) {
            const GLuint name = entry.texture;
            glDeleteTextures(1, &name);
        }
    }
    textureCache.clear();
}

unsigned int Toolbox::textureFor(StudioContext& ctx, const std::string& path, int& width, int& height) {
    width = 0;
    height = 0;
    if (!ctx.editor) return 0;
    const Project& project = ctx.editor->project;
    if (textureCacheRevision != static_cast<std::int64_t>(project.filesRevision)) {
        releaseTextures();
        textureCacheRevision = static_cast<std::int64_t>(project.filesRevision);
    }
    if (const auto cached = textureCache.find(path); cached != textureCache.end()) {
        width = cached->second.width;
        height = cached->second.height;
        return cached->second.texture;
    }
    Tex entry;
    const auto file = project.files->find(path);
    // The studio draws with the main window's one GL context; without it there is nothing to
    // upload to.
    if (file != project.files->end() && glfwGetCurrentContext() != nullptr) {
        GLint maxSide = 0;
        glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSide);
        brivel::DecodedImage image;
        const int limit = maxSide > 0 ? std::min(maxSide, kMaxPreviewSide) : kMaxPreviewSide;
        if (brivel::decodeImage(file->second, limit, image) == brivel::ImageDecodeResult::Ok) {
            GLint previousTexture = 0;
            GLint previousAlignment = 4;
            glGetIntegerv(GL_TEXTURE_BINDING_2D, &previousTexture);
            glGetIntegerv(GL_UNPACK_ALIGNMENT, &previousAlignment);
            GLuint texture = 0;
            glGenTextures(1, &texture);
            glBindTexture(GL_TEXTURE_2D, texture);
            glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, image.width, image.height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                         image.rgba.data());
            glPixelStorei(GL_UNPACK_ALIGNMENT, previousAlignment);
            glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previousTexture));
            entry.texture = texture;
            entry.width = image.width;
            entry.height = image.height;
        }
    }
    textureCache[path] = entry;
    width = entry.width;
    height = entry.height;
    return entry.texture;
}

// ---- Audio preview ----

void Toolbox::playAudio(StudioContext& ctx, const std::string& contentId) {
    stopAudio();
    if (!ctx.assetStore) return;
    auto engine = std::make_unique<brivel::AudioEngine>();
    if (!engine->init(ctx.assetStore, false)) {
        OutputLog::get().add(OutputLevel::Error, "Studio", "Audio preview unavailable (no audio device)");
        return;
    }
    previewEngine = std::move(engine);
    previewAssetStore = ctx.assetStore;
    previewModel_ = std::make_shared<brivel::DataModel>();
    previewModel_->audioEngine = previewEngine.get();
    previewSound = std::make_shared<brivel::Sound>();
    previewSound->SoundId = contentId;
    previewSound->Volume = 0.8;
    previewSound->setParent(previewModel_);
    if (previewEngine->preload(*previewSound)) {
        // Through the data model's engine: the voice starts and the sound's playing state is set.
        previewSound->play();
        playingContentId = contentId;
    } else {
        OutputLog::get().add(OutputLevel::Error, "Studio", "Cannot decode " + contentId);
        stopAudio();
    }
}

void Toolbox::stopAudio() {
    if (previewEngine && previewSound) previewEngine->stop(*previewSound);
    if (previewSound) {
        previewSound->IsPlaying = false;
        previewSound->IsPaused = false;
    }
    previewSound.reset();
    if (previewModel_) previewModel_->audioEngine = nullptr;
    if (previewEngine) {
        previewEngine->shutdown();
        previewEngine.reset();
    }
    previewModel_.reset();
    previewAssetStore = nullptr;
    playingContentId.clear();
}

void Toolbox::update() {
    if (!previewEngine || !previewSound) return;
    previewEngine->update(brivel::CFrame());
    if (!previewSound->IsPlaying && !previewSound->IsPaused) stopAudio();
}

// ---- Actions ----

void Toolbox::insertMeshPart(StudioContext& ctx, const std::string& path) {
    if (!ctx.editor) return;
    Editor& editor = *ctx.editor;
    const auto file = editor.project.files->find(path);
    if (file == editor.project.files->end()) return;
    const std::string bytes = file->second;
    const auto instance = editor.insertObject("MeshPart", nullptr, std::nullopt, true);
    if (!instance) return;
    instance->setName(stemOf(path));
    assign(editor, instance, "MeshId", "bvasset://" + path);
    brivel::MeshData mesh;
    std::string error;
    if (brivel::loadMeshFromMemory(bytes, path, mesh, error)) {
        if (auto* part = dynamic_cast<brivel::BasePart*>(instance.get())) part->setSize(mesh.nativeSize);
    }
}

void Toolbox::applyTextureToSelection(StudioContext& ctx, const std::string& path) {
    if (!ctx.editor) return;
    Editor& editor = *ctx.editor;
    const auto selection = editor.selection();
    editor.beginChange("Apply texture");
    int applied = 0;
    for (const auto& instance : selection) {
        if (instance->className() == "MeshPart" && assign(editor, instance, "TextureID", "bvasset://" + path)) ++applied;
    }
    if (applied == 0) {
        editor.cancelChange();
        OutputLog::get().add(OutputLevel::Warning, "Studio",
                             "Select one or more MeshParts first (BrivelClient applies textures to MeshParts)");
    }
}

void Toolbox::insertSound(StudioContext& ctx, const std::string& path) {
    if (!ctx.editor) return;
    Editor& editor = *ctx.editor;
    const auto selection = editor.selection();
    std::shared_ptr<brivel::Instance> parent;
    if (!selection.empty()) {
        parent = selection.back();
    } else if (editor.project.dataModel) {
        parent = editor.project.dataModel->findService("Workspace");
    }
    const auto sound = editor.insertObject("Sound", parent, std::nullopt, true);
    if (!sound) return;
    sound->setName(stemOf(path));
    assign(editor, sound, "SoundId", "bvasset://" + path);
}

std::string Toolbox::findPackageFileUser(StudioContext& ctx, const std::string& path) {
    if (!ctx.editor || !ctx.editor->project.dataModel) return {};
    const std::string contentId = "bvasset://" + path;
    std::string user;
    std::vector<const brivel::PropertyInfo*> properties;
    for (const auto& service : ctx.editor->project.dataModel->children()) {
        for (const auto& instance : service->getDescendants()) {
            bool uses = false;
            properties.clear();
            instance->classInfo().collectProperties(properties);
            for (const brivel::PropertyInfo* property : properties) {
                if (property->type != brivel::ValueType::String) continue;
                try {
                    if (refersTo(instance->getProperty(property->name), contentId, path)) uses = true;
                } catch (const std::exception&) {
                    // A property that cannot be read holds no reference.
                }
            }
            for (const auto& [name, value] : instance->attributes) {
                if (refersTo(value, contentId, path)) uses = true;
            }
            if (uses) user = instance->getFullName();
        }
    }
    return user;
}

bool Toolbox::removeFromPackage(StudioContext& ctx, const std::string& asset) {
    if (!ctx.editor) return false;
    const std::string path = asset;  // `asset` may be selectedAsset, which this clears
    Project& project = ctx.editor->project;
    if (!project.files->count(path)) return false;
    const std::string user = findPackageFileUser(ctx, path);
    if (!user.empty()) {
        OutputLog::get().add(OutputLevel::Error, "Studio", "Cannot remove " + path + ": used by " + user);
        return false;
    }
    project.files->erase(path);
    project.dirty = true;
    ++project.changeCounter;
    project.filesChanged({path});
    if (playingContentId == "bvasset://" + path) stopAudio();
    selectedAsset.clear();
    OutputLog::get().add(OutputLevel::Info, "Studio", "Removed " + path + " from the package");
    return true;
}

// ---- The preview area ----

void Toolbox::drawPreview(StudioContext& ctx, const std::string& path) {
    if (!ctx.editor) return;
    Project& project = ctx.editor->project;
    const auto file = project.files->find(path);
    if (file == project.files->end()) return;
    // Read only above the action buttons, which may change the package.
    const std::string& bytes = file->second;
    const std::string contentId = "bvasset://" + path;
    const std::string kind = packageFileKind(path);

    ImGui::Separator();
    ImGui::TextUnformatted("Preview");
    ImGui::TextWrapped("%s", contentId.c_str());
    ImGui::TextDisabled("%s, %s", kind.c_str(), formatBytes(bytes.size()).c_str());

    if (kind == "Texture") {
        int width = 0;
        int height = 0;
        const unsigned int texture = textureFor(ctx, path, width, height);
        if (texture != 0) {
            const float scale = std::min(220.0f / static_cast<float>(std::max(width, height)), 1.0f);
            ImGui::Image(reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(texture)),
                         ImVec2(static_cast<float>(width) * scale, static_cast<float>(height) * scale));
            ImGui::TextDisabled("%d x %d", width, height);
        } else {
            ImGui::TextColored(kProblemColour, "Cannot decode this image");
        }
    } else if (kind == "Mesh") {
        auto& cache = meshCache();
        std::shared_ptr<brivel::MeshData>& mesh = cache[path + std::to_string(bytes.size())];
        if (!mesh) {
            mesh = std::make_shared<brivel::MeshData>();
            std::string error;
            if (!brivel::loadMeshFromMemory(bytes, path, *mesh, error)) mesh->vertices.clear();
        }
        if (mesh->vertices.empty()) {
            ImGui::TextColored(kProblemColour, "Mesh does not load");
        } else {
            ImGui::Text("%d vertices, %d triangles", static_cast<int>(mesh->vertices.size()),
                        static_cast<int>(mesh->indices.size() / 3));
            ImGui::Text("Native size %.2f x %.2f x %.2f", mesh->nativeSize.x, mesh->nativeSize.y, mesh->nativeSize.z);
            previewAngle += ImGui::GetIO().DeltaTime * 0.8f;
            drawWireframe(*mesh, previewAngle);
        }
    } else if (kind == "Audio") {
        const bool playing = playingContentId == contentId;
        if (ImGui::Button(playing ? "Stop" : "Play")) {
            if (playing) {
                stopAudio();
            } else {
                playAudio(ctx, contentId);
            }
        }
        if (playing && previewSound) {
            ImGui::SameLine();
            ImGui::Text("%.1f / %.1f s", previewSound->TimePosition, previewSound->TimeLength);
        }
    } else if (kind == "Model") {
        try {
            nlohmann::json document;
            std::string reason;
            if (!parseJsonWithin(bytes, kInstanceDocumentNesting, document, reason)) throw std::runtime_error(reason);
            const nlohmann::json& root = document.is_array() ? document.at(0) : document;
            if (!root.is_object()) throw std::runtime_error("not an object");
            const std::string className = root.value("class", std::string("?"));
            const std::string name = root.value("name", std::string());
            ImGui::Text("Root: %s \"%s\"", className.c_str(), name.c_str());
        } catch (const std::exception&) {
            ImGui::TextColored(kProblemColour, "Invalid model JSON");
        }
    }

    ImGui::Spacing();
    if (kind == "Mesh" && ImGui::Button("Insert as MeshPart")) insertMeshPart(ctx, path);
    if (kind == "Texture" && ImGui::Button("Apply to selected MeshParts")) applyTextureToSelection(ctx, path);
    if (kind == "Audio" && ImGui::Button("Insert Sound")) insertSound(ctx, path);
    if (ImGui::Button("Copy content id")) ImGui::SetClipboardText(contentId.c_str());
    ImGui::SameLine();
    if (ImGui::Button("Remove from package")) removeFromPackage(ctx, path);
}

}  // namespace studio
