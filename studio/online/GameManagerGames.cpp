// The Games tab: the user's games, a new game, the selected game's settings, source downloads and
// making a version live.
#include <algorithm>
#include <cstdio>

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>
#include <nlohmann/json.hpp>

#include "studio/editing/model/Editor.h"
#include "studio/online/GameManager.h"
#include "studio/online/GameText.h"
#include "studio/projects/ProjectMeta.h"
#include "studio/shell/IconWidgets.h"
#include "studio/shell/StudioContext.h"
#include "studio/shell/Theme.h"
#include "studio/shell/base/Text.h"

namespace studio {
namespace {

constexpr const char* kServerModes[] = {"singleplayer", "dedicated"};
constexpr float kShortHoverDelay = 0.15f;

bool hoveredLongEnough() { return ImGui::IsItemHovered() && GImGui->HoveredIdTimer >= kShortHoverDelay; }

void mutedText(const char* text) {
    ImGui::PushStyleColor(ImGuiCol_Text, ui::palette().textMuted);
    ImGui::TextUnformatted(text);
    ImGui::PopStyleColor();
}

}  // namespace

std::string shortDate(const std::string& text) {
    if (text.size() < 16) return text;
    return text.substr(0, 10) + " " + text.substr(11, 5);
}

void sortGames(std::vector<StudioGame>& games) {
    std::sort(games.begin(), games.end(),
              [](const StudioGame& a, const StudioGame& b) { return a.updatedAt > b.updatedAt; });
}

bool gameMatchesFilter(const StudioGame& game, const std::string& filter) {
    if (filter.empty()) return true;
    return toLower(game.name).find(toLower(filter)) != std::string::npos ||
           std::to_string(game.id).find(filter) != std::string::npos;
}

bool gameSettingsChanged(const StudioGame& edited, const StudioGame& game) {
    return edited.name != game.name || edited.description != game.description ||
           edited.serverMode != game.serverMode || edited.maxPlayers != game.maxPlayers ||
           edited.maxWalkSpeed != game.maxWalkSpeed;
}

void GameManager::refreshGames() {
    if (signedIn()) startLoadGames();
}

void GameManager::startLoadGames() {
    GameManager* self = this;
    run("Loading games", [self](StudioApi client) -> Completion {
        ApiResult<std::vector<StudioGame>> result = client.listGames();
        return [self, result] {
            self->gamesLoaded = true;
            if (!result.ok) {
                self->setStatus(result.error, true);
                return;
            }
            self->games = result.value;
            sortGames(self->games);
            self->editGameId = -1;
        };
    });
}

void GameManager::createGame(const std::string& name, const std::string& mode, int maxPlayers) {
    GameManager* self = this;
    run("Creating game", [self, name, mode, maxPlayers](StudioApi client) -> Completion {
        ApiResult<StudioGame> result = client.createGame(name, mode, maxPlayers);
        return [self, result] {
            if (!result.ok) {
                self->setStatus(result.error, true);
                return;
            }
            self->games.insert(self->games.begin(), result.value);
            self->selectedGameId = result.value.id;
            self->setStatus("Created game " + result.value.name + " (" + std::to_string(result.value.id) + ")", false);
        };
    });
}

void GameManager::saveGameSettings(std::int64_t id) {
    const nlohmann::json changes = {{"name", editGame.name},
                                    {"description", editGame.description},
                                    {"serverMode", editGame.serverMode},
                                    {"maxPlayers", editGame.maxPlayers},
                                    {"maxWalkSpeed", editGame.maxWalkSpeed}};
    GameManager* self = this;
    run("Saving game settings", [self, id, changes](StudioApi client) -> Completion {
        ApiResult<StudioGame> result = client.updateGame(id, changes);
        return [self, id, result] {
            if (!result.ok) {
                // Nothing changed on the server and the edits stay for another try; only a refused
                // session or game is an error.
                if (result.status == 401 || result.status == 403) {
                    self->setStatus(result.error, true);
                } else {
                    self->setWarning(result.error);
                }
                return;
            }
            if (StudioGame* entry = self->findGame(id)) *entry = result.value;
            self->editGameId = -1;
            self->setStatus("Saved settings of game " + std::to_string(id), false);
        };
    });
}

void GameManager::downloadSource(const StudioGame& game, std::int64_t version) {
    const std::int64_t id = game.id;
    const StudioGame copy = game;
    GameManager* self = this;
    run("Downloading source", [self, id, version, copy](StudioApi client) -> Completion {
        ApiResult<std::map<std::string, std::string>> result = client.downloadSource(id, version);
        return [self, version, copy, result] {
            if (!result.ok) {
                self->setStatus(result.error, true);
                return;
            }
            self->setStatus("Downloaded " + copy.name + " (" + std::to_string(result.value.size()) + " files)", false);
            if (self->onOpenSource) self->onOpenSource(result.value, copy, version != 0 ? version : copy.currentVersion);
        };
    });
}

void GameManager::publishVersion(std::int64_t id, std::int64_t version) {
    GameManager* self = this;
    run("Publishing version", [self, id, version](StudioApi client) -> Completion {
        ApiResult<long long> result = client.publishVersion(id, version);
        return [self, id, result] {
            if (!result.ok) {
                self->setStatus(result.error, true);
                return;
            }
            if (StudioGame* entry = self->findGame(id)) entry->currentVersion = result.value;
            self->editGameId = -1;
            self->setStatus("Game " + std::to_string(id) + " is now live on version " + std::to_string(result.value),
                            false);
        };
    });
}

void GameManager::linkProject(StudioContext& ctx, const StudioGame& game) {
    if (ctx.editor == nullptr) return;
    Project& project = ctx.editor->project;
    project.meta.gameId = game.id;
    project.meta.publishedVersion = game.currentVersion;
    project.dirty = true;
    ++project.changeCounter;
    setStatus("This project now publishes to game " + std::to_string(game.id) + " (" + game.name + ")", false);
}

void GameManager::drawGames(StudioContext& ctx) {
    const ui::Palette& colours = ui::palette();
    if (!gamesLoaded && jobs.empty() && signedIn()) startLoadGames();
    if (ui::smallIconButton("##refreshGames", ui::Icon::Refresh, "Refresh") && signedIn()) startLoadGames();
    ImGui::SameLine();
    if (ui::iconTextButton("New game", ui::Icon::Plus, ImVec2(0, 0))) ImGui::OpenPopup("New game");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(-1);
    ImGui::InputTextWithHint("##gfilter", "Search games", &gameFilter);

    if (ImGui::BeginPopup("New game")) {
        ImGui::InputText("Name", &newGameName);
        ImGui::Combo("Server mode", &newGameMode, kServerModes, 2);
        // Typed values (Ctrl+click) are clamped too: the range is what the web API accepts.
        ImGui::SliderInt("Max players", &newGameMaxPlayers, kMinPlayers, kMaxPlayers, "%d", ImGuiSliderFlags_AlwaysClamp);
        const bool noName = newGameName.empty();
        if (noName) ImGui::BeginDisabled();
        if (ImGui::Button("Create", ImVec2(120, 0))) {
            createGame(newGameName, newGameMode == 0 ? "singleplayer" : "dedicated", newGameMaxPlayers);
            ImGui::CloseCurrentPopup();
        }
        if (noName) ImGui::EndDisabled();
        ImGui::EndPopup();
    }

    const ImGuiStyle& style = ImGui::GetStyle();
    // The status line below the tabs keeps its room too.
    float height = ImGui::GetContentRegionAvail().y - 2 * (ImGui::GetFrameHeight() + style.ItemSpacing.y);
    if (selectedGameId != 0) height -= 9.5f * (ImGui::GetFrameHeight() + style.ItemSpacing.y);
    height = std::max(height, 4 * ImGui::GetFrameHeight());
    const std::int64_t linkedGame = projectGameId(ctx);
    ImGui::BeginChild("games", ImVec2(0, height));
    if (games.empty()) {
        mutedText(gamesLoaded ? "You have no games yet. Create one, or publish this project." : "Loading...");
    } else {
        const float width = ImGui::GetContentRegionAvail().x;
        const float f = ImGui::GetFontSize();
        const int columns = width > 30 * f ? 4 : width > 20 * f ? 3 : 2;
        constexpr ImGuiTableFlags kFlags =
            ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerH | ImGuiTableFlags_SizingStretchProp;
        if (ImGui::BeginTable("gamestable", columns, kFlags)) {
            ImGui::TableSetupColumn("Game", ImGuiTableColumnFlags_WidthStretch);
            ImGui::TableSetupColumn("Live", ImGuiTableColumnFlags_WidthFixed, ImGui::CalcTextSize("v000").x);
            if (columns > 2)
                ImGui::TableSetupColumn("Mode", ImGuiTableColumnFlags_WidthFixed, ImGui::CalcTextSize("singleplayer").x);
            if (columns > 3)
                ImGui::TableSetupColumn("Updated", ImGuiTableColumnFlags_WidthFixed,
                                        ImGui::CalcTextSize("2026-11-17 12:00").x);
            ImGui::TableHeadersRow();
            for (const StudioGame& game : games) {
                if (!gameMatchesFilter(game, gameFilter)) continue;
                ImGui::PushID(static_cast<int>(game.id ^ (game.id >> 32)));
                ImGui::TableNextRow();
                ImGui::TableNextColumn();
                const bool linked = linkedGame != 0 && game.id == linkedGame;
                ui::icon(ui::Icon::Games, linked ? colours.accent : colours.textMuted);
                ImGui::SameLine();
                // The name is text, never a label: a "##" in it must not end what is shown.
                const float nameX = ImGui::GetCursorPosX();
                if (ImGui::Selectable("##game", game.id == selectedGameId, ImGuiSelectableFlags_SpanAllColumns)) {
                    selectedGameId = game.id;
                }
                if (hoveredLongEnough()) {
                    ImGui::SetTooltip("Game %lld%s", static_cast<long long>(game.id),
                                      linked ? " (linked to this project)" : "");
                }
                ImGui::SameLine(nameX);
                ImGui::TextUnformatted(game.name.c_str());
                ImGui::TableNextColumn();
                if (game.currentVersion != 0) {
                    ImGui::Text("v%lld", static_cast<long long>(game.currentVersion));
                } else {
                    mutedText("none");
                }
                if (columns > 2) {
                    ImGui::TableNextColumn();
                    mutedText(game.serverMode.c_str());
                }
                if (columns > 3) {
                    ImGui::TableNextColumn();
                    mutedText(shortDate(game.updatedAt).c_str());
                }
                ImGui::PopID();
            }
            ImGui::EndTable();
        }
    }
    ImGui::EndChild();
    if (StudioGame* selected = findGame(selectedGameId)) drawGameDetails(ctx, *selected);
}

void GameManager::drawGameDetails(StudioContext& ctx, StudioGame& game) {
    const ui::Palette& colours = ui::palette();
    if (editGameId != game.id) {
        editGame = game;
        // A record out of range is edited (and saved) within it.
        editGame.maxPlayers = clampMaxPlayers(game.maxPlayers);
        editGame.maxWalkSpeed = clampMaxWalkSpeed(game.maxWalkSpeed);
        editGameId = game.id;
        openVersion = game.currentVersion;
        liveVersion = game.currentVersion;
    }
    const std::string heading = game.name + "  #" + std::to_string(game.id);
    ImGui::Spacing();
    ImGui::TextUnformatted(heading.c_str());
    ImGui::Separator();
    const float fieldWidth = 0.55f * ImGui::GetContentRegionAvail().x;
    ImGui::PushItemWidth(fieldWidth);
    ImGui::InputText("Name", &editGame.name);
    ImGui::InputText("Description", &editGame.description);
    int mode = editGame.serverMode == "dedicated" ? 1 : 0;
    if (ImGui::Combo("Server mode", &mode, kServerModes, 2)) editGame.serverMode = kServerModes[mode];
    int maxPlayers = editGame.maxPlayers;
    if (ImGui::SliderInt("Max players", &maxPlayers, kMinPlayers, kMaxPlayers, "%d", ImGuiSliderFlags_AlwaysClamp)) {
        editGame.maxPlayers = maxPlayers;
    }
    int walkSpeed = editGame.maxWalkSpeed;
    if (ImGui::DragInt("Max walk speed", &walkSpeed, 0.5f, 0, kMaxWalkSpeedLimit, "%d studs/s",
                       ImGuiSliderFlags_AlwaysClamp)) {
        editGame.maxWalkSpeed = walkSpeed;
    }
    if (hoveredLongEnough()) {
        ImGui::SetTooltip(
            "The highest Humanoid.WalkSpeed the game ever sets. The game server's movement check uses it.");
    }
    ImGui::PopItemWidth();

    const bool busy = !jobs.empty();
    const bool unchanged = !gameSettingsChanged(editGame, game);
    if (busy || unchanged) ImGui::BeginDisabled();
    if (ui::iconTextButton("Save changes", ui::Icon::Save, ImVec2(0, 0))) saveGameSettings(game.id);
    if (busy || unchanged) ImGui::EndDisabled();
    ImGui::SameLine();
    if (projectGameId(ctx) == game.id) {
        ImGui::PushStyleColor(ImGuiCol_Text, colours.success);
        ImGui::TextUnformatted("Linked to this project");
        ImGui::PopStyleColor();
    } else {
        if (ui::iconTextButton("Link to this project", ui::Icon::Link, ImVec2(0, 0))) linkProject(ctx, game);
    }

    const float f = ImGui::GetFontSize();
    ImGui::SetNextItemWidth(6 * f);
    ImGui::InputScalar("##openv", ImGuiDataType_S64, &openVersion);
    ImGui::SameLine();
    const bool cannotOpen = busy || openVersion < 0;
    if (cannotOpen) ImGui::BeginDisabled();
    if (ui::iconTextButton(openVersion != 0 ? "Open this version" : "Open current version", ui::Icon::Download,
                           ImVec2(0, 0))) {
        downloadSource(game, openVersion);
    }
    if (cannotOpen) ImGui::EndDisabled();

    ImGui::SetNextItemWidth(6 * f);
    ImGui::InputScalar("##livev", ImGuiDataType_S64, &liveVersion);
    ImGui::SameLine();
    const bool cannotGoLive = busy || liveVersion < 1 || liveVersion == game.currentVersion;
    if (cannotGoLive) ImGui::BeginDisabled();
    if (ui::iconTextButton(liveVersion < game.currentVersion ? "Roll back to this version" : "Make this version live",
                           ui::Icon::Rollback, ImVec2(0, 0))) {
        publishVersion(game.id, liveVersion);
    }
    if (cannotGoLive) ImGui::EndDisabled();
}

}  // namespace studio
