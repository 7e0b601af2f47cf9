// Sign-in through the browser and the "brivel-studio" link, signing out, the account row and the
// full-window sign-in screen.
#include <cctype>
#include <filesystem>
#include <utility>

#include <imgui.h>

#include "studio/online/GameManager.h"
#include "studio/online/LinkScheme.h"
#include "studio/online/Spinner.h"
#include "studio/online/api/SharedSession.h"
#include "studio/shell/DockLayout.h"
#include "studio/shell/IconWidgets.h"
#include "studio/shell/Theme.h"
#include "studio/shell/base/Settings.h"

namespace studio {
namespace {

constexpr const char* kLinkQuestion = "Sign in with this link?##signinlink";
constexpr const char* kLinkNoLongerValid =
    "This sign-in link is no longer valid. Sign in with your browser to get a new one.";

std::filesystem::path programPath() {
    std::error_code error;
    return std::filesystem::read_symlink("/proc/self/exe", error);
}

ImU32 white() { return IM_COL32(255, 255, 255, 255); }

// A button in the accent colour with white text and a white icon.
bool accentButton(const char* label, ui::Icon icon, const ImVec2& size, float rounding = -1) {
    const ui::Palette& colours = ui::palette();
    ImGui::PushStyleColor(ImGuiCol_Button, colours.accent);
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, colours.accentText);
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, colours.accent);
    ImGui::PushStyleColor(ImGuiCol_Text, white());
    if (rounding >= 0) ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, rounding);
    const bool clicked = ui::iconTextButton(label, icon, size, white());
    if (rounding >= 0) ImGui::PopStyleVar();
    ImGui::PopStyleColor(4);
    return clicked;
}

}  // namespace

std::string protocolCommand() { return schemeCommandFor(programPath()); }

bool GameManager::protocolRegistered() {
    const StudioSchemeFiles files = StudioSchemeFiles::forUser();
    const std::string command = registeredSchemeCommand(files);
    return !command.empty() && command == protocolCommand() && schemeIsDefault(files);
}

bool GameManager::registerProtocol(std::string& error) {
    return registerStudioScheme(StudioSchemeFiles::forUser(), programPath(), error);
}

void GameManager::signInWithLaunchToken(const std::string& linkToken) {
    if (linkToken.empty()) return;
    setStatus("Signing in...", false);
    GameManager* self = this;
    run("Signing in", [self, linkToken](StudioApi client) -> Completion {
        // The two steps of signInWithLaunchToken, to tell a refused link from other failures.
        ApiResult<StudioSession> result;
        bool linkRefused = false;
        const ApiResult<std::string> ticket = client.getAuthTicket(linkToken);
        if (ticket.ok) {
            result = client.createSession(ticket.value);
        } else {
            result.error = ticket.error;
            result.status = ticket.status;
            linkRefused = ticket.status == 400 || ticket.status == 401 || ticket.status == 403 ||
                          ticket.status == 404 || ticket.status == 410;
        }
        return [self, result, linkRefused] {
            if (!result.ok) {
                // A used or broken link says nothing about a session the user may not even have.
                self->setStatus(linkRefused ? kLinkNoLongerValid : result.error, true);
                return;
            }
            // Another account's sign-in replaces the current one with everything loaded for it.
            if (self->signedIn()) self->endSession();
            self->session = result.value;
            self->sharedSession = std::make_shared<SharedSession>(result.value);
            self->signInPending = false;
            self->lastRefreshAttempt = 0;
            const std::string who = result.value.displayName.empty()
                                        ? "user " + std::to_string(result.value.userId)
                                        : result.value.displayName;
            self->setStatus("Signed in as " + who, false);
            if (!self->session.sessionToken.empty()) self->startLoadGames();
        };
    });
}

void GameManager::acceptSignInLink(const std::string& linkToken, bool fromUser) {
    if (linkToken.empty()) return;
    const bool expected = signInPending && now() - signInStartedAt <= kSignInWaitMs;
    if (fromUser || expected) {
        signInPending = false;
        linkToConfirm.clear();
        signInWithLaunchToken(linkToken);
        return;
    }
    // A link this studio did not ask for may be someone else's: the user decides.
    linkToConfirm = linkToken;
}

void GameManager::openBrowserSignIn() {
    const std::string address = settings ? settings->signInUrl : std::string();
    if (address.compare(0, 8, "https://") != 0) {
        setStatus("The sign-in page must be an https:// URL (Settings > Brivel account)", true);
        return;
    }
    if (!protocolRegistered()) {
        std::string error;
        if (!registerProtocol(error)) setStatus("Could not register brivel-studio:// links: " + error, true);
    }
    openInBrowser(address);
    signInPending = true;
    signInStartedAt = now();
    setStatus("Finish signing in in your browser. It will send you back to Studio.", false);
}

void GameManager::signOut() { endSession(); }

void GameManager::endSession() {
    const std::shared_ptr<SharedSession> ending = std::exchange(sharedSession, nullptr);
    if (ending) ending->end();
    // The sign-in's jobs go on to their end on their own threads; nothing of theirs reaches the
    // next account.
    for (std::size_t index = 0; index < jobs.size();) {
        if (jobs[index].owner != ending) {
            ++index;
            continue;
        }
        if (jobs[index].label == "Publishing") {
            publishing = false;
            cancelUpload = true;
        }
        droppedJobs.push_back(std::move(jobs[index].result));
        jobs.erase(jobs.begin() + static_cast<std::ptrdiff_t>(index));
    }
    refreshing = false;
    session = StudioSession{};
    games.clear();
    gamesLoaded = false;
    selectedGameId = 0;
    editGame = StudioGame{};
    editGameId = -1;
    openVersion = 0;
    liveVersion = 0;
    assets.clear();
    assetsLoaded = false;
    assetNextPage = 0;
    selectedAssetId = 0;
    serversGameId = 0;
    livePlayers.clear();
    playersLoaded = false;
    playersGameId = 0;
    confirmShutdown = false;
}

void GameManager::drawAccount() {
    const ui::Palette& colours = ui::palette();
    if (!signedIn()) {
        ui::icon(ui::Icon::Account, colours.textMuted, ImGui::GetFrameHeight());
        ImGui::SameLine();
        ImGui::BeginGroup();
        ImGui::TextUnformatted("Not signed in");
        ui::caption("Sign in to manage and publish your games.");
        ImGui::EndGroup();
        ImGui::Spacing();
        if (accentButton("Sign in with browser", ui::Icon::Account, ImVec2(0, 0))) openBrowserSignIn();
        return;
    }
    const float diameter = 1.4f * ImGui::GetFrameHeight();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const ImVec2 centre(at.x + diameter / 2, at.y + diameter / 2);
    ImDrawList* list = ImGui::GetWindowDrawList();
    list->AddCircleFilled(centre, diameter / 2, ImGui::GetColorU32(colours.accent), 32);
    char letter[2] = {'?', '\0'};
    if (!session.displayName.empty()) {
        const unsigned char first = static_cast<unsigned char>(session.displayName[0]);
        letter[0] = static_cast<char>(first < 0x80 ? std::toupper(first) : first);
    }
    const ImVec2 letterSize = ImGui::CalcTextSize(letter);
    list->AddText(ImVec2(centre.x - letterSize.x / 2, centre.y - letterSize.y / 2), white(), letter);
    ImGui::Dummy(ImVec2(diameter, diameter));
    ImGui::SameLine();
    ImGui::BeginGroup();
    ImGui::TextUnformatted(session.displayName.empty() ? "Signed in" : session.displayName.c_str());
    ImGui::PushStyleColor(ImGuiCol_Text, colours.textMuted);
    ImGui::Text("User %lld", static_cast<long long>(session.userId));
    ImGui::PopStyleColor();
    ImGui::EndGroup();
    ImGui::SameLine();
    const float right = ImGui::GetContentRegionAvail().x - ImGui::CalcTextSize("Sign out").x -
                        2 * ImGui::GetTextLineHeight();
    if (right > 0) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + right);
    if (ui::iconTextButton("Sign out", ui::Icon::Power, ImVec2(0, 0))) signOut();
}

void GameManager::drawLoginScreen() {
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    const ui::Palette& colours = ui::palette();
    ImGui::SetNextWindowPos(viewport->Pos);
    ImGui::SetNextWindowSize(viewport->Size);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    constexpr ImGuiWindowFlags kFlags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                        ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoScrollbar |
                                        ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
                                        ImGuiWindowFlags_NoBringToFrontOnFocus;
    ImGui::Begin("##login", nullptr, kFlags);
    ImGui::PopStyleVar(2);

    const float f = ImGui::GetFontSize();
    const ImVec2 centre(viewport->Pos.x + viewport->Size.x / 2, viewport->Pos.y + viewport->Size.y / 2);
    ImDrawList* list = ImGui::GetWindowDrawList();
    const ImU32 ring = (colours.accent & 0x00FFFFFFu) | (5u << 24);
    for (const float radius : {36.0f, 30.0f, 24.0f, 18.0f, 12.0f, 6.0f}) list->AddCircleFilled(centre, radius * f, ring, 64);

    const ImVec2 cardMin(centre.x - 13 * f, centre.y - 12 * f);
    const ImVec2 cardMax(centre.x + 13 * f, centre.y + 12 * f);
    list->AddRectFilled(cardMin, cardMax, ImGui::GetColorU32(colours.surface), 12.0f);
    list->AddRect(cardMin, cardMax, ImGui::GetColorU32(colours.border), 12.0f, 0, 1.0f);
    const ImVec2 origin = ImGui::GetWindowPos();
    auto placeAt = [&](float x, float y) { ImGui::SetCursorPos(ImVec2(x - origin.x, y - origin.y)); };
    auto centredText = [&](const char* text, float y, unsigned int colour) {
        placeAt(centre.x - ImGui::CalcTextSize(text).x / 2, y);
        ImGui::PushStyleColor(ImGuiCol_Text, colour);
        ImGui::TextUnformatted(text);
        ImGui::PopStyleColor();
    };

    placeAt(centre.x - 2.2f * f, cardMin.y + 1.8f * f);
    ui::icon(ui::Icon::Logo, colours.accent, 4.4f * f);

    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    ImFont* titleFont = atlas->Fonts.Size >= 3 ? atlas->Fonts[2] : nullptr;
    if (titleFont) ImGui::PushFont(titleFont);
    centredText("Brivel Studio", cardMin.y + 7.2f * f, ImGui::GetColorU32(ImGuiCol_Text));
    if (titleFont) ImGui::PopFont();
    centredText("Sign in with your Brivel account to start building.", cardMin.y + 9.8f * f, colours.textMuted);

    placeAt(centre.x - 11 * f, cardMin.y + 12.4f * f);
    const bool busy = !jobs.empty();
    if (busy) ImGui::BeginDisabled();
    if (accentButton("Sign in with browser", ui::Icon::Account, ImVec2(22 * f, 2.6f * f), 0.5f * f)) {
        openBrowserSignIn();
    }
    if (busy) ImGui::EndDisabled();

    const float statusTop = cardMin.y + 16.2f * f;
    if (busy) {
        const float middle = statusTop + 0.45f * f;
        ui::spinnerArc(ImVec2(centre.x, middle), 0.45f * f, 2.5f);
        centredText("Signing in...", middle + 1.4f * f, colours.textMuted);
    } else {
        placeAt(cardMin.x + 2 * f, statusTop);
        ImGui::PushTextWrapPos(cardMax.x - 2 * f - origin.x);
        const bool hint = statusText.empty();
        ImGui::PushStyleColor(ImGuiCol_Text, statusError && !hint ? colours.error : colours.textMuted);
        ImGui::TextUnformatted(hint ? "Your browser opens the Brivel sign-in page. When you are signed in, it sends "
                                      "you straight back here."
                                    : statusText.c_str());
        ImGui::PopStyleColor();
        ImGui::PopTextWrapPos();
    }
    centredText("Projects, games and publishing all need an account.", cardMax.y - 2.2f * f, colours.textMuted);
    ImGui::End();
    drawLinkQuestion();
}

void GameManager::answerLinkQuestion(bool signIn) {
    const std::string token = linkToConfirm;
    linkToConfirm.clear();
    if (signIn) signInWithLaunchToken(token);
}

void GameManager::drawLinkQuestion() {
    // Opening over another popup would close it: the question waits until none is open.
    if (!linkToConfirm.empty() && !ui::anyPopupOpen()) {
        ImGui::OpenPopup(kLinkQuestion);
    }
    if (!ImGui::BeginPopupModal(kLinkQuestion, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    if (linkToConfirm.empty()) {
        // Answered elsewhere (a sign-in the user started took a newer link).
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        return;
    }
    const float f = ImGui::GetFontSize();
    ImGui::PushTextWrapPos(28 * f);
    ImGui::TextUnformatted("A brivel-studio:// sign-in link arrived that this Studio did not ask for.");
    ImGui::TextUnformatted(signedIn() ? "Signing in with it replaces the account you are signed in with. Only go on "
                                        "if you just signed in on the Brivel website yourself."
                                      : "Only sign in with it if you just signed in on the Brivel website yourself.");
    ImGui::PopTextWrapPos();
    ImGui::Spacing();
    if (ImGui::Button("Sign in", ImVec2(120, 0))) {
        answerLinkQuestion(true);
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    if (ImGui::Button("Ignore", ImVec2(120, 0)) || ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape))) {
        answerLinkQuestion(false);
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

}  // namespace studio
