// The Platform tab: platform assets fetched by id, pointed at by the selection, stored in the package.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

#include <imgui.h>

#include "core/Instance.h"
#include "core/Value.h"
#include "studio/editing/Toolbox.h"
#include "studio/editing/ToolboxPackage.h"
#include "studio/editing/model/Editor.h"
#include "studio/online/api/Http.h"
#include "studio/shell/StudioContext.h"
#include "studio/shell/base/OutputLog.h"
#include "studio/shell/base/Settings.h"
#include "studio/shell/base/Text.h"

namespace studio {
namespace {

constexpr int kFetchTimeoutMs = 15000;

// Platform asset ids are whole numbers. The id goes into a URL and a package path, so nothing
// else ("/", "..") may reach either.
bool isAssetId(const std::string& text) {
    return !text.empty() && text.size() <= 19 &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

int onlyDigits(ImGuiInputTextCallbackData* data) { return data->EventChar >= '0' && data->EventChar <= '9' ? 0 : 1; }

}  // namespace

std::string Toolbox::platformExtensionFor(const std::string& bytes) {
    if (bytes.size() >= 4) {
        if (bytes.compare(0, 4, "\x89PNG") == 0) return ".png";
        if (static_cast<unsigned char>(bytes[0]) == 0xFF && static_cast<unsigned char>(bytes[1]) == 0xD8) return ".jpg";
        if (bytes.compare(0, 4, "glTF") == 0) return ".glb";
        if (bytes.compare(0, 4, "RIFF") == 0) return ".wav";
        if (bytes.compare(0, 4, "fLaC") == 0) return ".flac";
    }
    if (bytes.compare(0, 3, "ID3") == 0) return ".mp3";
    if (bytes.compare(0, 2, "v ") == 0 || bytes.find("\nv ") != std::string::npos) return ".obj";
    return ".bin";
}

std::string Toolbox::platformPackagePath() const {
    const std::string extension = platformExtensionFor(platformBytes);
    std::string folder = packageFolderFor(extension);
    if (folder.empty()) folder = "assets";
    return folder + "/platform-" + platformIdText + extension;
}

void Toolbox::fetchPlatformAsset(StudioContext& ctx) {
    if (platformIdText.empty() || !ctx.settings) return;
    if (!isAssetId(platformIdText)) {
        platformBytes.clear();
        platformStatus = "Unavailable: an asset id is a whole number";
        return;
    }
    // Platform assets need no sign-in: the request carries no authorization.
    const HttpResponse response =
        Http::request("GET", ctx.settings->apiBase + "/v1/assets/" + platformIdText, {}, {}, kFetchTimeoutMs);
    if (response.status == 200 && response.error.empty()) {
        platformBytes = response.body;
        platformStatus = "Downloaded " + formatBytes(platformBytes.size());
    } else {
        platformBytes.clear();
        platformStatus = "Unavailable: " + Http::errorMessage(response);
    }
}

void Toolbox::usePlatformAsset(StudioContext& ctx, const std::string& stepName, const std::string& className,
                               const std::string& property) {
    if (!ctx.editor || !isAssetId(platformIdText)) return;
    Editor& editor = *ctx.editor;
    const auto selection = editor.selection();
    const std::string contentId = "bvassetid://" + platformIdText;
    editor.beginChange(stepName);
    for (const auto& instance : selection) {
        if (instance->className() != className) continue;
        std::string ignored;
        editor.setProperty(instance, property, brivel::Value(contentId), ignored);
    }
}

bool Toolbox::storePlatformAsset(StudioContext& ctx) {
    if (!ctx.editor || platformBytes.empty() || !isAssetId(platformIdText)) return false;
    Project& project = ctx.editor->project;
    const std::string path = platformPackagePath();
    const std::string name = path.substr(path.find('/') + 1);
    std::string limit;
    if (!packageEntryFits(platformBytes.size(), limit) ||
        (!project.files->count(path) && !packageHasRoomForFile(project, limit))) {
        OutputLog::get().add(OutputLevel::Error, "Studio", "Import " + name + ": " + limit);
        return false;
    }
    (*project.files)[path] = platformBytes;
    project.dirty = true;
    ++project.changeCounter;
    project.filesChanged({path});
    OutputLog::get().add(OutputLevel::Success, "Studio",
                         "Stored platform asset " + platformIdText + " as bvasset://" + path);
    return true;
}

void Toolbox::drawPlatform(StudioContext& ctx) {
    const std::string apiBase = ctx.settings ? ctx.settings->apiBase : std::string();
    ImGui::TextWrapped(
        "Platform assets are referenced as bvassetid://<id> and downloaded by BrivelClient from %s/v1/assets/<id>.",
        apiBase.c_str());
    char buffer[64] = {};
    platformIdText.copy(buffer, sizeof(buffer) - 1);
    ImGui::SetNextItemWidth(140);
    if (ImGui::InputTextWithHint("##pid", "Asset id", buffer, sizeof(buffer), ImGuiInputTextFlags_CallbackCharFilter,
                                 onlyDigits)) {
        platformIdText = buffer;
    }
    ImGui::SameLine();
    if (ImGui::Button("Fetch")) fetchPlatformAsset(ctx);
    if (!platformStatus.empty()) ImGui::TextWrapped("%s", platformStatus.c_str());
    if (platformIdText.empty()) return;

    if (ImGui::Button("Use as MeshId of selected MeshParts")) usePlatformAsset(ctx, "Set MeshId", "MeshPart", "MeshId");
    if (ImGui::Button("Use as TextureID of selected MeshParts")) {
        usePlatformAsset(ctx, "Set TextureID", "MeshPart", "TextureID");
    }
    if (ImGui::Button("Use as SoundId of selected Sounds")) usePlatformAsset(ctx, "Set SoundId", "Sound", "SoundId");
    if (!platformBytes.empty() && ImGui::Button("Store a copy in the package")) storePlatformAsset(ctx);
}

}  // namespace studio
