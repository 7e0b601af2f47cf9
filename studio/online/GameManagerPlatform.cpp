// The Assets and Live servers tabs, and script error reports.
#include <algorithm>

#include <imgui.h>

#include "core/ClassRegistry.h"
#include "core/Instance.h"
#include "studio/editing/model/Editor.h"
#include "studio/online/GameManager.h"
#include "studio/online/GameText.h"
#include "studio/shell/ClassIcons.h"
#include "studio/shell/FileDialog.h"
#include "studio/shell/IconWidgets.h"
#include "studio/shell/StudioContext.h"
#include "studio/shell/Theme.h"
#include "studio/shell/base/Files.h"
#include "studio/shell/base/Settings.h"
#include "studio/shell/base/Text.h"
#include "studio/shell/base/TextEncoding.h"

namespace studio {
namespace {

constexpr const char* kAssetTypes[] = {"All", "mesh", "texture", "sound", "animation"};
constexpr const char* kShutdownPopup = "Shut down servers?##srv";

struct AssetKind {
    const char* kind;      // for the icon
    const char* property;  // set on the selection; null: none
};

AssetKind assetKindOf(const std::string& type) {
    if (type == "mesh") return {"Mesh", "MeshId"};
    if (type == "texture") return {"Texture", "TextureID"};
    if (type == "sound") return {"Audio", "SoundId"};
    if (type == "animation") return {"Animation", "AnimationId"};
    return {"File", nullptr};
}

void mutedText(const char* text) {
    ImGui::PushStyleColor(ImGuiCol_Text, ui::palette().textMuted);
    ImGui::TextUnformatted(text);
    ImGui::PopStyleColor();
}

}  // namespace

void GameManager::loadAssets() {
    const std::string type = assetTypeIndex > 0 && assetTypeIndex < 5 ? kAssetTypes[assetTypeIndex] : "";
    const int page = assetPage;
    GameManager* self = this;
    run("Loading assets", [self, type, page](StudioApi client) -> Completion {
        int next = 0;
        ApiResult<std::vector<PlatformAsset>> result = client.listAssets(type, page, &next);
        return [self, result, next] {
            self->assetsLoaded = true;
            if (!result.ok) {
                self->setStatus(result.error, true);
                return;
            }
            self->assets = result.value;
            self->assetNextPage = next;
        };
    });
}

void GameManager::uploadFiles(const std::vector<std::string>& paths) {
    for (const std::string& path : paths) {
        std::string bytes;
        if (!readFile(u8path(path), bytes)) {
            setStatus("Cannot read " + path, true);
            continue;
        }
        const std::string fileName = pathToUtf8(u8path(path).filename());
        std::string error;
        const std::string type = StudioApi::detectAssetType(fileName, bytes, error);
        if (type.empty()) {
            setStatus(fileName + ": " + error, true);
            continue;
        }
        const std::string displayName = pathToUtf8(u8path(path).stem());
        GameManager* self = this;
        run("Uploading " + fileName, [self, fileName, type, displayName, bytes](StudioApi client) -> Completion {
            ApiResult<PlatformAsset> result = client.uploadAsset(fileName, type, displayName, bytes);
            return [self, fileName, result] {
                if (!result.ok) {
                    self->setStatus(result.error, true);
                    return;
                }
                self->assets.insert(self->assets.begin(), result.value);
                self->selectedAssetId = result.value.assetId;
                self->setStatus("Uploaded " + fileName + " as " + result.value.contentId +
                                    " (it may need moderation before it can be used)",
                                false);
            };
        });
    }
}

void GameManager::drawAssets(StudioContext& ctx) {
    const ui::Palette& colours = ui::palette();
    if (!assetsLoaded && jobs.empty()) loadAssets();
    if (ui::smallIconButton("##refreshAssets", ui::Icon::Refresh, "Refresh")) loadAssets();
    ImGui::SameLine();
    ImGui::SetNextItemWidth(7 * ImGui::GetFontSize());
    if (ImGui::Combo("##atype", &assetTypeIndex, kAssetTypes, 5)) {
        assetPage = 1;
        loadAssets();
    }
    ImGui::SameLine();
    if (ui::iconTextButton("Upload...", ui::Icon::Upload, ImVec2(0, 0))) {
        GameManager* self = this;
        openFilesDialog({{"Brivel assets", "*.glb;*.gltf;*.obj;*.png;*.jpg;*.jpeg;*.bmp;*.tga;*.wav;*.mp3;*.flac;*.json"},
                         {"All files", "*.*"}},
                        "Upload assets to Brivel",
                        [self](std::vector<std::string> paths) { self->uploadFiles(paths); });
    }

    const ImGuiStyle& style = ImGui::GetStyle();
    // Room for the pager and the window's status line below.
    const float height = ImGui::GetContentRegionAvail().y - 4.2f * (ImGui::GetFrameHeight() + style.ItemSpacing.y);
    ImGui::BeginChild("assetlist", ImVec2(0, std::max(height, ImGui::GetFrameHeight())));
    if (assets.empty()) {
        mutedText(assetsLoaded ? "No assets. Upload meshes, textures, sounds or animations." : "Loading...");
    } else {
        for (const PlatformAsset& asset : assets) {
            ImGui::PushID(static_cast<int>(asset.assetId ^ (asset.assetId >> 32)));
            const ui::IconStyle icon = ui::assetIcon(assetKindOf(asset.type).kind);
            ui::icon(icon.icon, icon.color);
            ImGui::SameLine();
            const float rowStart = ImGui::GetCursorPosX();
            const float available = ImGui::GetContentRegionAvail().x;
            // The name is text, never a label: a "##" in it must not end what is shown.
            if (ImGui::Selectable("##asset", asset.assetId == selectedAssetId)) selectedAssetId = asset.assetId;
            ImGui::SameLine(rowStart);
            ImGui::TextUnformatted(asset.name.empty() ? asset.contentId.c_str() : asset.name.c_str());
            ImGui::SameLine(rowStart + 0.6f * available);
            const std::string size = asset.size == 0 ? std::string() : formatBytes(static_cast<std::uint64_t>(asset.size));
            ImGui::PushStyleColor(ImGuiCol_Text, colours.textMuted);
            ImGui::Text("%s  %s", asset.contentId.c_str(), size.c_str());
            ImGui::PopStyleColor();
            ImGui::PopID();
        }
    }
    ImGui::EndChild();

    if (assetPage < 2) ImGui::BeginDisabled();
    const bool previous = ImGui::ArrowButton("##prev", ImGuiDir_Left);
    if (assetPage < 2) ImGui::EndDisabled();
    if (previous) {
        --assetPage;
        loadAssets();
    }
    ImGui::SameLine();
    ImGui::Text("Page %d", assetPage);
    ImGui::SameLine();
    if (assetNextPage < 1) ImGui::BeginDisabled();
    const bool next = ImGui::ArrowButton("##next", ImGuiDir_Right);
    if (assetNextPage < 1) ImGui::EndDisabled();
    if (next) {
        assetPage = assetNextPage;
        loadAssets();
    }

    const PlatformAsset* selected = nullptr;
    for (const PlatformAsset& asset : assets) {
        if (asset.assetId == selectedAssetId) selected = &asset;
    }
    if (!selected) return;
    ImGui::SameLine();
    if (ui::iconTextButton("Copy id", ui::Icon::Copy, ImVec2(0, 0))) ImGui::SetClipboardText(selected->contentId.c_str());
    ImGui::SameLine();
    const AssetKind kind = assetKindOf(selected->type);
    const std::string label = kind.property ? "Set " + std::string(kind.property) + " on selection" : "Apply";
    const bool applicable = kind.property != nullptr && selectionHas(ctx, kind.property);
    if (!applicable) ImGui::BeginDisabled();
    if (ui::iconTextButton(label.c_str(), ui::Icon::Check, ImVec2(0, 0)) && applicable) {
        setOnSelection(ctx, kind.property, selected->contentId);
    }
    if (!applicable) ImGui::EndDisabled();
}

bool GameManager::selectionHas(const StudioContext& ctx, const std::string& property) {
    if (ctx.editor == nullptr) return false;
    for (const std::shared_ptr<brivel::Instance>& instance : ctx.editor->selection()) {
        if (instance->classInfo().findProperty(property) != nullptr) return true;
    }
    return false;
}

bool GameManager::setOnSelection(StudioContext& ctx, const std::string& property, const std::string& contentId) {
    if (!selectionHas(ctx, property)) return false;
    Editor& editor = *ctx.editor;
    editor.beginChange("Set " + property);
    for (const std::shared_ptr<brivel::Instance>& instance : editor.selection()) {
        if (instance->classInfo().findProperty(property) == nullptr) continue;
        std::string ignored;
        editor.setProperty(instance, property, brivel::Value(contentId), ignored);
    }
    return true;
}

void GameManager::loadPlayers(std::int64_t gameId) {
    if (gameId < 1) return;
    if (gameId != playersGameId) {
        livePlayers.clear();
        playersLoaded = false;
        playersGameId = gameId;
    }
    GameManager* self = this;
    run("Loading players", [self, gameId](StudioApi client) -> Completion {
        ApiResult<std::vector<LivePlayer>> result = client.livePlayers(gameId);
        return [self, gameId, result] {
            // The tab moved on to another game meanwhile.
            if (gameId != self->playersGameId) return;
            self->playersLoaded = true;
            if (!result.ok) {
                self->setStatus(result.error, true);
                return;
            }
            self->livePlayers = result.value;
        };
    });
}

void GameManager::shutdownServers(std::int64_t gameId) {
    GameManager* self = this;
    run("Shutting down servers", [self, gameId](StudioApi client) -> Completion {
        ApiResult<bool> result = client.shutdownServers(gameId);
        return [self, gameId, result] {
            if (!result.ok) {
                self->setStatus(result.error, true);
                return;
            }
            if (gameId == self->playersGameId) self->livePlayers.clear();
            self->setStatus("Servers of game " + std::to_string(gameId) + " are shutting down", false);
        };
    });
}

void GameManager::drawShutdownQuestion(const char* popupId) {
    if (confirmShutdown) {
        confirmShutdown = false;
        ImGui::OpenPopup(popupId);
    }
    if (ImGui::BeginPopupModal(popupId, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
        ImGui::Text("Every running server of game %lld will stop. Players are disconnected and can rejoin.",
                    static_cast<long long>(serversGameId));
        if (ImGui::Button("Shut down", ImVec2(120, 0))) {
            shutdownServers(serversGameId);
            ImGui::CloseCurrentPopup();
        }
        ImGui::SameLine();
        if (ImGui::Button("Cancel", ImVec2(120, 0)) || ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape))) {
            ImGui::CloseCurrentPopup();
        }
        ImGui::EndPopup();
    }
}

void GameManager::drawServers(StudioContext& ctx) {
    const ui::Palette& colours = ui::palette();
    if (serversGameId == 0) serversGameId = projectGameId(ctx);
    // The game was changed elsewhere (the publish tab's shut-down): its own players, not the last
    // game's.
    if (serversGameId > 0 && serversGameId != playersGameId) loadPlayers(serversGameId);
    ImGui::SetNextItemWidth(7 * ImGui::GetFontSize());
    const bool changed = ImGui::InputScalar("Game", ImGuiDataType_S64, &serversGameId, nullptr, nullptr, nullptr,
                                            ImGuiInputTextFlags_EnterReturnsTrue);
    // Enter on the id already shown reports no change, and reloads all the same.
    const bool entered = ImGui::IsItemDeactivated() && (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter)) ||
                                                        ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter)));
    if ((changed || entered) && serversGameId > 0) loadPlayers(serversGameId);
    ImGui::SameLine();
    if (ui::smallIconButton("##refreshPlayers", ui::Icon::Refresh, "Refresh") && serversGameId > 0) {
        loadPlayers(serversGameId);
    }
    ImGui::SameLine();
    if (serversGameId < 1) ImGui::BeginDisabled();
    if (ui::iconTextButton("Shut down servers", ui::Icon::Power, ImVec2(0, 0), colours.stop)) confirmShutdown = true;
    if (serversGameId < 1) ImGui::EndDisabled();

    drawShutdownQuestion(kShutdownPopup);

    if (serversGameId < 1) {
        mutedText("Publish or link this project to a game to see its live servers.");
        return;
    }
    if (!playersLoaded && jobs.empty()) loadPlayers(serversGameId);
    if (livePlayers.empty()) {
        mutedText(playersLoaded ? "Nobody is playing right now." : "Loading...");
        return;
    }
    ImGui::Text("%d player(s) online", static_cast<int>(livePlayers.size()));
    constexpr ImGuiTableFlags kFlags = ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerH;
    if (!ImGui::BeginTable("players", 2, kFlags)) return;
    ImGui::TableSetupColumn("Player", ImGuiTableColumnFlags_WidthStretch, 2.0f);
    ImGui::TableSetupColumn("Joined", ImGuiTableColumnFlags_WidthStretch, 1.4f);
    ImGui::TableHeadersRow();
    for (const LivePlayer& player : livePlayers) {
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        ui::icon(ui::Icon::Humanoid, IM_COL32(255, 196, 140, 255));
        ImGui::SameLine();
        ImGui::TextUnformatted(player.name.c_str());
        ImGui::SameLine();
        ImGui::PushStyleColor(ImGuiCol_Text, colours.textMuted);
        ImGui::Text("#%lld", static_cast<long long>(player.userId));
        ImGui::TableNextColumn();
        ImGui::TextUnformatted(shortDate(player.joinedAt).c_str());
        ImGui::PopStyleColor();
    }
    ImGui::EndTable();
}

void GameManager::reportScriptError(std::int64_t gameId, std::int64_t version, const std::string& text) {
    if (!signedIn() || !settings || gameId <= 0 || !settings->sendScriptErrors) return;
    const std::int64_t time = now();
    reportTimes.erase(std::remove_if(reportTimes.begin(), reportTimes.end(),
                                     [time](std::int64_t sent) { return time - sent > kReportWindowMs; }),
                      reportTimes.end());
    if (reportTimes.size() >= kMaxReports) return;
    reportTimes.push_back(time);
    const std::string message = text.substr(0, text.find('\n'));
    run("Reporting error", [gameId, version, message, text](StudioApi client) -> Completion {
        client.reportError(gameId, version, "script", message, text);
        return {};
    });
}

}  // namespace studio
