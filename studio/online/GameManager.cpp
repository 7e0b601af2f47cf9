// The games manager's jobs, the session refresh, the status line and the window.
#include "studio/online/GameManager.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>

#include <imgui.h>

#include "studio/editing/model/Editor.h"
#include "studio/online/Spinner.h"
#include "studio/online/api/Http.h"
#include "studio/online/api/SharedSession.h"
#include "studio/shell/DockLayout.h"
#include "studio/shell/IconWidgets.h"
#include "studio/shell/StudioContext.h"
#include "studio/shell/Theme.h"
#include "studio/shell/base/OutputLog.h"
#include "studio/shell/base/Settings.h"

namespace studio {

namespace ui {

void spinnerArc(const ImVec2& centre, float radius, float thickness) {
    ImDrawList* list = ImGui::GetWindowDrawList();
    const float start = 6.0f * static_cast<float>(ImGui::GetTime());
    constexpr int kSegments = 24;
    list->PathClear();
    for (int i = 0; i <= kSegments; ++i) {
        const float angle = start + 4.2f * static_cast<float>(i) / kSegments;
        list->PathLineTo(ImVec2(centre.x + std::cos(angle) * radius, centre.y + std::sin(angle) * radius));
    }
    list->PathStroke(ImGui::GetColorU32(palette().accent), 0, thickness);
}

void spinner() {
    const float line = ImGui::GetTextLineHeight();
    const float radius = 0.35f * line;
    const ImVec2 at = ImGui::GetCursorScreenPos();
    spinnerArc(ImVec2(at.x + radius + 1, at.y + line / 2), radius, 2.0f);
    ImGui::Dummy(ImVec2(2 * radius + 2, line));
}

}  // namespace ui

GameManager::GameManager() {
    wallClock = [] {
        return static_cast<std::int64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                              std::chrono::system_clock::now().time_since_epoch())
                                              .count());
    };
}

GameManager::~GameManager() {
    cancelUpload = true;
    // Leaving the studio ends running transfers at once instead of waiting out their time-outs.
    Http::setAborting(true);
    for (Job& job : jobs) {
        if (job.result.valid()) job.result.wait();
    }
    for (std::future<Completion>& dropped : droppedJobs) {
        if (dropped.valid()) dropped.wait();
    }
    jobs.clear();
    droppedJobs.clear();
    Http::setAborting(false);
}

std::int64_t GameManager::now() const { return wallClock ? wallClock() : 0; }

StudioApi GameManager::api() const {
    StudioApi client;
    client.apiBase = Settings::kDefaultApiBase;
    client.gameServerBase = Settings::kDefaultGameServerBase;
    if (settings) {
        client.apiBase = settings->apiBase;
        client.gameServerBase = settings->gameServerBase;
    }
    client.session = session;
    client.shared = sharedSession;
    return client;
}

void GameManager::run(const std::string& label, Work work) {
    const StudioApi client = api();
    std::future<Completion> result = std::async(std::launch::async, [client, work = std::move(work)]() -> Completion {
        try {
            return work(client);
        } catch (const std::exception& error) {
            const std::string message = error.what();
            return [message] { OutputLog::get().add(OutputLevel::Error, "Brivel", "internal error: " + message); };
        }
    });
    jobs.push_back(Job{label, std::move(result), sharedSession});
}

void GameManager::update() {
    droppedJobs.erase(std::remove_if(droppedJobs.begin(), droppedJobs.end(),
                                     [](const std::future<Completion>& dropped) {
                                         return dropped.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
                                     }),
                      droppedJobs.end());
    for (std::size_t index = 0; index < jobs.size();) {
        if (jobs[index].result.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
            ++index;
            continue;
        }
        Completion completion = jobs[index].result.get();
        jobs.erase(jobs.begin() + static_cast<std::ptrdiff_t>(index));
        if (completion) completion();
    }
    if (!signedIn() || session.expiresAt < 1 || refreshing) return;
    const std::int64_t time = now();
    // Never sooner than the minimum interval after the last attempt, whatever lifetime the
    // server gives, so a short one cannot make refreshes run back to back.
    if (time > session.expiresAt - kRefreshAheadMs &&
        (lastRefreshAttempt == 0 || time - lastRefreshAttempt >= kMinRefreshIntervalMs)) {
        startRefresh();
    }
}

void GameManager::startRefresh() {
    refreshing = true;
    lastRefreshAttempt = now();
    GameManager* self = this;
    const std::string refreshed = session.sessionToken;
    run("Refreshing session", [self, refreshed](StudioApi client) -> Completion {
        ApiResult<StudioSession> result = client.refresh();
        return [self, refreshed, result] {
            self->refreshing = false;
            // A session written in from outside meanwhile: the answer is about one that is gone,
            // and must neither sign back in nor sign the new session out.
            if (self->session.sessionToken != refreshed) return;
            if (result.ok) {
                self->session = result.value;
            } else if (result.status == 401 || result.status == 403) {
                self->signOut();
                self->setStatus("Your session expired. Sign in again.", true);
            } else {
                self->session.expiresAt = self->now() + kRefreshRetryMs;
                self->setStatus(result.error, true);
            }
        };
    });
}

void GameManager::waitForJobs() {
    while (!jobs.empty()) {
        for (Job& job : jobs) {
            if (job.result.valid()) job.result.wait();
        }
        update();
    }
}

void GameManager::setStatus(const std::string& text, bool isError) {
    statusText = text;
    statusError = isError;
    statusWarning = false;
    OutputLog::get().add(isError ? OutputLevel::Error : OutputLevel::Info, "Brivel", text);
}

void GameManager::setWarning(const std::string& text) {
    statusText = text;
    statusError = false;
    statusWarning = true;
    OutputLog::get().add(OutputLevel::Warning, "Brivel", text);
}

StudioGame* GameManager::findGame(std::int64_t id) {
    for (StudioGame& game : games) {
        if (game.id == id) return &game;
    }
    return nullptr;
}

void GameManager::publishLog(const std::string& line) {
    std::lock_guard<std::mutex> lock(publishMutex);
    publishLines.push_back(line);
}

std::int64_t GameManager::projectGameId(const StudioContext& ctx) {
    return ctx.editor != nullptr ? ctx.editor->project.meta.gameId : 0;
}

void GameManager::draw(StudioContext& ctx, bool* open) {
    if (!ui::beginPanel("Brivel", open)) {
        ui::endPanel();
        return;
    }
    const ui::Palette& colours = ui::palette();
    drawAccount();
    ImGui::Spacing();
    if (signedIn()) {
        if (ImGui::BeginTabBar("##brivelTabs")) {
            if (ImGui::BeginTabItem("Games")) {
                drawGames(ctx);
                ImGui::EndTabItem();
            }
            if (ImGui::BeginTabItem("Assets")) {
                drawAssets(ctx);
                ImGui::EndTabItem();
            }
            if (ImGui::BeginTabItem("Live servers")) {
                drawServers(ctx);
                ImGui::EndTabItem();
            }
            ImGui::EndTabBar();
        }
    } else {
        ImGui::Spacing();
        ImGui::PushStyleColor(ImGuiCol_Text, colours.textMuted);
        ImGui::PushTextWrapPos(0);
        ImGui::Text("Sign-in opens %s.", settings ? settings->signInUrl.c_str() : "");
        ImGui::TextUnformatted("The page sends you back with a brivel-studio:// link.");
        ImGui::PopTextWrapPos();
        ImGui::PopStyleColor();
        if (protocolRegistered()) {
            ui::icon(ui::Icon::Check, colours.success);
            ImGui::SameLine();
            ImGui::PushStyleColor(ImGuiCol_Text, colours.textMuted);
            ImGui::TextUnformatted("brivel-studio:// links open this Studio");
            ImGui::PopStyleColor();
        } else if (ui::iconTextButton("Register brivel-studio:// links", ui::Icon::Link, ImVec2(0, 0))) {
            std::string error;
            if (registerProtocol(error)) {
                setStatus("brivel-studio:// links now open this Studio", false);
            } else {
                setStatus(error, true);
            }
        }
    }
    ImGui::Separator();
    if (jobs.empty() && !statusText.empty()) {
        if (statusError) {
            ui::icon(ui::Icon::Error, colours.error);
        } else if (statusWarning) {
            ui::icon(ui::Icon::Warning, colours.warning);
        } else {
            ui::icon(ui::Icon::Info, colours.info);
        }
        ImGui::SameLine();
        ImGui::PushStyleColor(ImGuiCol_Text, colours.textMuted);
        ImGui::PushTextWrapPos(0);
        ImGui::TextUnformatted(statusText.c_str());
        ImGui::PopTextWrapPos();
        ImGui::PopStyleColor();
    } else if (!jobs.empty()) {
        ui::spinner();
        ImGui::SameLine();
        ImGui::PushStyleColor(ImGuiCol_Text, colours.textMuted);
        ImGui::Text("%s...", jobs.front().label.c_str());
        ImGui::PopStyleColor();
    }
    ui::endPanel();
}

}  // namespace studio
