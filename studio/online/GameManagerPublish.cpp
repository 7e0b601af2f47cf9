// The publish tab: the project's files zipped on the UI thread, then one job that creates the game
// when needed, sends its settings, uploads the archive, waits for the backend and makes the new
// version live; every step is a line of the publish log.
#include <memory>

#include <imgui.h>
#include <imgui_internal.h>
#include <nlohmann/json.hpp>

#include "studio/editing/model/Editor.h"
#include "studio/online/GameManager.h"
#include "studio/online/api/SharedSession.h"
#include "studio/projects/ProjectIO.h"
#include "studio/projects/Zip.h"
#include "studio/shell/IconWidgets.h"
#include "studio/shell/StudioContext.h"
#include "studio/shell/Theme.h"
#include "studio/shell/base/OutputLog.h"
#include "studio/shell/base/Text.h"

namespace studio {
namespace {

constexpr const char* kPublishShutdownPopup = "Shut down servers?";
constexpr float kShortHoverDelay = 0.15f;
constexpr int kUploadWaitMs = 600000;
constexpr int kUploadPollMs = 1000;

// The project settings a publish sends, taken when it starts.
struct Meta {
    std::string projectId;
    std::string name;
    std::string description;
    std::string serverMode;
    std::int64_t gameId = 0;
    std::int32_t maxPlayers = 0;
    std::int32_t maxWalkSpeed = 0;
};

struct Outcome {
    bool ok = false;
    std::string error;
    std::int64_t gameId = 0;
    std::int64_t version = 0;
    bool live = false;
    std::string settingsError;  // why the server refused the settings; empty when it took them
};

void mutedText(const char* text) {
    ImGui::PushStyleColor(ImGuiCol_Text, ui::palette().textMuted);
    ImGui::TextUnformatted(text);
    ImGui::PopStyleColor();
}

// A line of the publish log from the job; none once its sign-in has ended.
void stepLog(GameManager& manager, const StudioApi& client, const std::string& line) {
    if (client.shared && client.shared->ended()) return;
    manager.publishLog(line);
}

// The work of "Publishing" for a game that exists, on its worker thread; fills `outcome` and ends
// at the first failure.
void publishSteps(GameManager& manager, const StudioApi& client, const Meta& meta, const std::string& zipBytes,
                  bool makeLive, Outcome& outcome) {
    stepLog(manager, client, "Updating game settings (max walk speed " + std::to_string(meta.maxWalkSpeed) + ")");
    const nlohmann::json changes = {{"name", meta.name},
                                    {"description", meta.description},
                                    {"serverMode", meta.serverMode},
                                    {"maxPlayers", meta.maxPlayers},
                                    {"maxWalkSpeed", meta.maxWalkSpeed}};
    const ApiResult<StudioGame> updated = client.updateGame(outcome.gameId, changes);
    if (!updated.ok) {
        if (updated.status == 401 || updated.status == 403) {
            outcome.error = updated.error;
            return;
        }
        stepLog(manager, client, "Warning: " + updated.error);
        outcome.settingsError = updated.error;
    }
    stepLog(manager, client, "Uploading the game folder (SHA-256 checked by the backend)");
    const ApiResult<std::string> upload = client.uploadVersion(outcome.gameId, zipBytes);
    if (!upload.ok) {
        outcome.error = upload.error;
        return;
    }
    stepLog(manager, client, "Upload " + upload.value + " accepted; the backend is validating, packing and signing it");
    const ApiResult<UploadStatus> ready = client.waitForUpload(upload.value, kUploadWaitMs, &manager.cancelUpload,
                                                               kUploadPollMs);
    if (!ready.ok) {
        outcome.error = ready.error;
        return;
    }
    outcome.version = ready.value.version;
    stepLog(manager, client, "Version " + std::to_string(outcome.version) + " is ready");
    if (makeLive) {
        const ApiResult<long long> live = client.publishVersion(outcome.gameId, outcome.version);
        if (!live.ok) {
            outcome.error = live.error;
            return;
        }
        outcome.live = true;
    }
    outcome.ok = true;
}

// The end of a publish that failed: the log lines and the manager idle again.
void publishFailed(GameManager& manager, const std::string& error) {
    manager.publishing = false;
    manager.publishLog("FAILED: " + error);
    OutputLog::get().add(OutputLevel::Error, "Publish", error);
}

// Marks the project changed after the publish gave it new metadata.
void markProjectChanged(Editor& editor) {
    editor.project.dirty = true;
    ++editor.project.changeCounter;
}

// The publish job for the game of `meta`, which exists.
void startUpload(GameManager& manager, const Meta& meta, const std::shared_ptr<std::string>& archive, bool live,
                 Editor* editor) {
    GameManager* self = &manager;
    manager.run("Publishing", [self, meta, archive, live, editor](StudioApi client) -> GameManager::Completion {
        Outcome outcome;
        outcome.gameId = meta.gameId;
        publishSteps(*self, client, meta, *archive, live, outcome);
        archive->clear();
        return [self, outcome, meta, editor] {
            if (!outcome.ok) {
                publishFailed(*self, outcome.error);
                return;
            }
            self->publishing = false;
            self->lastUploadVersion = outcome.version;
            self->lastUploadGameId = outcome.gameId;
            // A project opened or created meanwhile is not the one that was published.
            if (editor != nullptr && editor->project.meta.projectId == meta.projectId) {
                ProjectMeta& target = editor->project.meta;
                bool changed = false;
                if (target.gameId != outcome.gameId) {
                    target.gameId = outcome.gameId;
                    if (outcome.live) target.publishedVersion = outcome.version;
                    changed = true;
                } else if (outcome.live && target.publishedVersion != outcome.version) {
                    target.publishedVersion = outcome.version;
                    changed = true;
                }
                if (changed) markProjectChanged(*editor);
            }
            std::string line = "Game " + std::to_string(outcome.gameId) + " version " +
                               std::to_string(outcome.version) +
                               (outcome.live ? " is live" : " is uploaded (not live yet)");
            // The version went up, but the game runs with the settings it had before.
            const bool refused = !outcome.settingsError.empty();
            if (refused) line += ", but the game kept its old settings: " + outcome.settingsError;
            self->publishLog(refused ? "Warning: " + line : line);
            OutputLog::get().add(refused ? OutputLevel::Warning : OutputLevel::Success, "Publish",
                                 line + ". Save the project to keep the game id.");
            self->refreshGames();
        };
    });
}

}  // namespace

void GameManager::startPublish(StudioContext& ctx, bool live) {
    {
        std::lock_guard<std::mutex> lock(publishMutex);
        publishLines.clear();
    }
    if (ctx.editor == nullptr) return;
    Project& project = ctx.editor->project;
    PackageFiles files;
    std::vector<std::string> warnings;
    std::string error;
    std::string zipBytes;
    if (!ProjectIO::assembleFiles(project, files, warnings, error) || !Zip::write(files, zipBytes, error)) {
        publishLog("FAILED: " + error);
        return;
    }
    publishing = true;
    cancelUpload = false;
    Meta meta;
    meta.projectId = project.meta.projectId;
    meta.name = project.meta.name;
    meta.description = project.meta.description;
    meta.serverMode = project.meta.serverMode;
    meta.gameId = project.meta.gameId;
    meta.maxPlayers = project.meta.maxPlayers;
    meta.maxWalkSpeed = project.effectiveMaxWalkSpeed();
    publishLog("Bundled " + std::to_string(files.size()) + " files (" + formatBytes(zipBytes.size()) + ")");

    Editor* editor = ctx.editor;
    // The archive is moved into the job once; the function wrapper needs a copyable capture.
    auto archive = std::make_shared<std::string>(std::move(zipBytes));
    if (meta.gameId >= 1) {
        startUpload(*this, meta, archive, live, editor);
        return;
    }
    // A new game is linked to the project as soon as it exists, before anything else can fail,
    // so that publishing again uploads to it instead of creating another.
    GameManager* self = this;
    run("Publishing", [self, meta, archive, live, editor](StudioApi client) -> Completion {
        stepLog(*self, client, "Creating game \"" + meta.name + "\"");
        const ApiResult<StudioGame> created = client.createGame(meta.name, meta.serverMode, meta.maxPlayers);
        return [self, meta, archive, live, editor, created] {
            if (!created.ok) {
                publishFailed(*self, created.error);
                return;
            }
            Meta next = meta;
            next.gameId = created.value.id;
            if (editor != nullptr && editor->project.meta.projectId == meta.projectId) {
                editor->project.meta.gameId = next.gameId;
                editor->project.meta.publishedVersion = 0;
                markProjectChanged(*editor);
            }
            startUpload(*self, next, archive, live, editor);
        };
    });
}

void GameManager::makeUploadLive(std::int64_t id, std::int64_t version) {
    GameManager* self = this;
    run("Publishing version", [self, id, version](StudioApi client) -> Completion {
        ApiResult<long long> result = client.publishVersion(id, version);
        return [self, id, result] {
            if (!result.ok) {
                self->publishLog("FAILED: " + result.error);
                return;
            }
            if (StudioGame* entry = self->findGame(id)) entry->currentVersion = result.value;
            self->publishLog("Version " + std::to_string(result.value) + " is live");
        };
    });
}

void GameManager::drawPublish(StudioContext& ctx, bool canPublish) {
    const ui::Palette& colours = ui::palette();
    drawAccount();
    if (!signedIn() || ctx.editor == nullptr) return;
    Project& project = ctx.editor->project;
    const std::int64_t gameId = project.meta.gameId;

    ImGui::Spacing();
    if (gameId < 1) {
        ImGui::TextUnformatted("Creates a new game on the first publish.");
    } else {
        const StudioGame* game = findGame(gameId);
        ImGui::Text("Publishes to game %lld%s%s", static_cast<long long>(gameId), game ? ": " : "",
                    game ? game->name.c_str() : "");
        ImGui::SameLine();
        ImGui::PushStyleColor(ImGuiCol_Text, colours.textMuted);
        if (game) {
            ImGui::Text("(live version %lld)", static_cast<long long>(game->currentVersion));
        } else {
            ImGui::TextUnformatted("");
        }
        ImGui::PopStyleColor();
    }
    ImGui::Checkbox("Make the new version live when it is ready", &makeLive);
    ImGui::PushStyleColor(ImGuiCol_Text, colours.textMuted);
    ImGui::Text("Max walk speed sent to the game server: %d studs/s", project.effectiveMaxWalkSpeed());
    ImGui::PopStyleColor();

    const ImGuiStyle& style = ImGui::GetStyle();
    const float logHeight = 6 * ImGui::GetTextLineHeightWithSpacing() + 2 * style.WindowPadding.y;
    ImGui::BeginChild("publog", ImVec2(0, logHeight), true);
    {
        std::lock_guard<std::mutex> lock(publishMutex);
        if (publishLines.empty()) {
            mutedText(publishing ? "Working..."
                                 : "Studio uploads the game folder. The backend checks it, packs and signs it, and "
                                   "assigns a version.");
        } else {
            for (const std::string& line : publishLines) {
                if (startsWith(line, "FAILED")) {
                    ui::icon(ui::Icon::Error, colours.error);
                } else if (startsWith(line, "Warning")) {
                    ui::icon(ui::Icon::Warning, colours.warning);
                } else {
                    ui::icon(ui::Icon::Check, colours.success);
                }
                ImGui::SameLine();
                ImGui::PushTextWrapPos(0);
                ImGui::TextUnformatted(line.c_str());
                ImGui::PopTextWrapPos();
            }
            if (publishing) mutedText("Working...");
        }
        // The log follows its end while the view is there; a user who scrolled up to an earlier
        // line keeps that view.
        if (ImGui::GetScrollY() >= ImGui::GetScrollMaxY() - 1.0f) ImGui::SetScrollHereY(1.0f);
    }
    ImGui::EndChild();

    const bool busy = publishing;
    if (busy || !canPublish) ImGui::BeginDisabled();
    ImGui::PushStyleColor(ImGuiCol_Button, colours.accent);
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, colours.accent);
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, colours.accentText);
    ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32_WHITE);
    const bool start = ui::iconTextButton(makeLive ? "Publish###publishmain" : "Upload version###publishmain",
                                          ui::Icon::Publish, ImVec2(0, 0), IM_COL32_WHITE);
    ImGui::PopStyleColor(4);
    if (busy || !canPublish) ImGui::EndDisabled();
    if (start) startPublish(ctx, makeLive);

    if (publishing) {
        ImGui::SameLine();
        if (ImGui::Button("Cancel")) cancelUpload = true;
    } else {
        const StudioGame* listed = findGame(lastUploadGameId);
        const bool alreadyLive = listed != nullptr && listed->currentVersion == lastUploadVersion;
        if (lastUploadVersion != 0 && lastUploadGameId == gameId && !alreadyLive) {
            ImGui::SameLine();
            const std::string label = "Make v" + std::to_string(lastUploadVersion) + " live";
            if (ui::iconTextButton(label.c_str(), ui::Icon::Rollback, ImVec2(0, 0))) {
                makeUploadLive(gameId, lastUploadVersion);
            }
        }
        if (gameId > 0) {
            ImGui::SameLine();
            if (ui::iconTextButton("Shut down servers", ui::Icon::Power, ImVec2(0, 0))) {
                serversGameId = gameId;
                confirmShutdown = true;
            }
            if (ImGui::IsItemHovered() && GImGui->HoveredIdTimer >= kShortHoverDelay) {
                ImGui::SetTooltip("Players rejoin on the new version. Use this after making a version live.");
            }
        }
    }
    if (!canPublish) {
        ImGui::PushStyleColor(ImGuiCol_Text, colours.error);
        ImGui::TextUnformatted("Fix the errors above before publishing.");
        ImGui::PopStyleColor();
    }

    drawShutdownQuestion(kPublishShutdownPopup);
}

}  // namespace studio
