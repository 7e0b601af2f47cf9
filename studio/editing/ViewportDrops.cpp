// What the viewport does with a payload released over its image: inserts, materials, package
// assets (meshes, textures, sounds) and model files.
#include <cstdint>
#include <cstring>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>

#include <imgui.h>
#include <nlohmann/json.hpp>

#include "core/BasePart.h"
#include "core/DataModel.h"
#include "core/Enums.h"
#include "core/Value.h"
#include "core/Workspace.h"
#include "render/MeshData.h"
#include "render/MeshLoader.h"
#include "studio/editing/DragPayloads.h"
#include "studio/editing/Viewport.h"
#include "studio/editing/model/Editor.h"
#include "studio/shell/StudioContext.h"
#include "studio/shell/base/JsonNesting.h"
#include "studio/shell/base/OutputLog.h"

namespace studio {

namespace {

// The payload's text up to its terminating NUL (or its end, when a writer left the NUL out).
std::string payloadText(const ImGuiPayload& payload) {
    const char* data = static_cast<const char*>(payload.Data);
    if (!data || payload.DataSize <= 0) return std::string();
    const std::size_t size = static_cast<std::size_t>(payload.DataSize);
    const void* nul = std::memchr(data, '\0', size);
    return std::string(data, nul ? static_cast<const char*>(nul) - data : size);
}

std::string lowerAscii(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

bool isOneOf(const std::string& extension, std::initializer_list<const char*> options) {
    for (const char* option : options) {
        if (extension == option) return true;
    }
    return false;
}

std::shared_ptr<brivel::Instance> workspaceOf(Editor& editor) {
    brivel::Workspace* workspace = editor.project.dataModel->workspace();
    return workspace ? workspace->shared_from_this() : nullptr;
}

// Sets a property as part of the step already open; a value the engine refuses changes nothing.
void setQuietly(Editor& editor, const std::shared_ptr<brivel::Instance>& instance, const std::string& name,
                const brivel::Value& value) {
    std::string error;
    editor.setProperty(instance, name, value, error);
}

void dropAsset(Editor& editor, const std::string& path, const PickResult& hit, const brivel::Vec3& point) {
    const std::string contentId = "bvasset://" + path;
    const std::filesystem::path file(path);
    const std::string extension = lowerAscii(file.extension().string());
    const std::string name = file.stem().string();

    if (isOneOf(extension, {".gltf", ".obj", ".glb"})) {
        const std::shared_ptr<brivel::Instance> made = editor.insertObject("MeshPart", nullptr, point, true);
        if (!made) return;
        made->setName(name);
        setQuietly(editor, made, "MeshId", contentId);
        const auto found = editor.project.files->find(path);
        if (found == editor.project.files->end()) return;
        brivel::MeshData mesh;
        std::string error;
        if (!brivel::loadMeshFromMemory(found->second, path, mesh, error)) return;
        auto& part = static_cast<brivel::BasePart&>(*made);
        // The mesh stands on the point at its native size.
        part.setSize(mesh.nativeSize);
        part.setCFrame(brivel::CFrame::fromPosition(point + brivel::Vec3{0, mesh.nativeSize.y / 2, 0}));
        return;
    }
    if (isOneOf(extension, {".png", ".jpg", ".jpeg", ".bmp", ".tga"})) {
        if (hit.hit && hit.part->className() == "MeshPart") {
            editor.beginChange("Apply texture");
            setQuietly(editor, hit.part->shared_from_this(), "TextureID", contentId);
        } else {
            OutputLog::get().add(OutputLevel::Warning, "Studio",
                                 "Drop a texture onto a MeshPart to apply it (BrivelClient textures MeshParts only)");
        }
        return;
    }
    if (isOneOf(extension, {".wav", ".mp3", ".flac"})) {
        const std::shared_ptr<brivel::Instance> parent = hit.hit ? hit.part->shared_from_this() : workspaceOf(editor);
        const std::shared_ptr<brivel::Instance> made = editor.insertObject("Sound", parent, std::nullopt, true);
        if (!made) return;
        made->setName(name);
        setQuietly(editor, made, "SoundId", contentId);
    }
}

void dropModel(Editor& editor, const std::string& path, const brivel::Vec3& point) {
    const auto found = editor.project.files->find(path);
    if (found == editor.project.files->end()) return;
    nlohmann::json parsed;
    std::string reason;
    if (!parseJsonWithin(found->second, kInstanceDocumentNesting, parsed, reason)) {
        OutputLog::get().error("Model " + path + " is invalid: " + reason);
        return;
    }
    editor.beginChange("Insert model");
    nlohmann::json list = parsed.is_array() ? std::move(parsed) : nlohmann::json::array({std::move(parsed)});
    try {
        const std::vector<std::shared_ptr<brivel::Instance>> made =
            editor.insertSubtreeJson(list, workspaceOf(editor), point);
        if (made.empty()) {
            editor.cancelChange();
            return;
        }
        editor.setSelection(made);
        editor.project.dirty = true;
        ++editor.project.changeCounter;
    } catch (const std::exception& error) {
        OutputLog::get().error("Model " + path + " is invalid: " + error.what());
    }
}

}  // namespace

void Viewport::handleDrop(StudioContext& context, const brivel::Vec3& rayOrigin, const brivel::Vec3& rayDir) {
    if (!context.editor || !context.editor->project.dataModel) return;
    if (!ImGui::BeginDragDropTarget()) return;
    Editor& editor = *context.editor;
    brivel::DataModel& model = *editor.project.dataModel;
    const brivel::Vec3 point = placementPoint(context, rayOrigin, rayDir);
    try {
        if (const ImGuiPayload* insert = ImGui::AcceptDragDropPayload(kPayloadInsert)) {
            editor.insertObject(payloadText(*insert), nullptr, point, true);
        } else if (const ImGuiPayload* material = ImGui::AcceptDragDropPayload(kPayloadMaterial)) {
            std::int32_t value = 0;
            if (material->DataSize >= static_cast<int>(sizeof value)) {
                std::memcpy(&value, material->Data, sizeof value);
                const PickResult hit = pick(model, rayOrigin, rayDir, false);
                if (hit.hit) {
                    editor.beginChange("Apply material");
                    setQuietly(editor, hit.part->shared_from_this(), "Material",
                               brivel::EnumValue{brivel::Enums::find("Material"), value});
                }
            }
        } else if (const ImGuiPayload* asset = ImGui::AcceptDragDropPayload(kPayloadAsset)) {
            const PickResult hit = pick(model, rayOrigin, rayDir, false);
            dropAsset(editor, payloadText(*asset), hit, point);
        } else if (const ImGuiPayload* modelFile = ImGui::AcceptDragDropPayload(kPayloadModel)) {
            dropModel(editor, payloadText(*modelFile), point);
        }
    } catch (const std::exception&) {
        // No drop fails past this point; what the edit made stays as the edit left it.
    }
    ImGui::EndDragDropTarget();
}

}  // namespace studio
