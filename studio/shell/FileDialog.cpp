#include "studio/shell/FileDialog.h"

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <time.h>

#include <algorithm>
#include <cfloat>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <utility>

#include "studio/shell/ClassIcons.h"
#include "studio/shell/FileBrowser.h"
#include "studio/shell/IconWidgets.h"
#include "studio/shell/TextWidgets.h"
#include "studio/shell/base/Text.h"
#include "studio/shell/base/TextEncoding.h"

namespace fs = std::filesystem;

namespace studio {

namespace {

constexpr const char* kDialogId = "###BrivelFileDialog";
constexpr const char* kReplaceId = "Confirm Save As###BrivelFileDialogReplace";
constexpr std::size_t kMaxInitialName = 4095;

using Answer = std::vector<std::string>;

struct Request {
    FileDialogKind kind = FileDialogKind::Open;
    std::vector<FileFilter> filters;
    std::string title;
    std::string initialName;
    std::string defaultExtension;
    std::function<void(Answer)> done;
};

// The dialog on screen: the front request and its browsing state.
struct ShownDialog {
    explicit ShownDialog(Request r)
        : request(std::move(r)), browser(request.kind, request.filters, request.defaultExtension) {}

    Request request;
    FileBrowser browser;
    std::string folderField;
    std::string problem;
    std::string replacePath;
    std::string replaceQuestion;
    bool askReplace = false;
    bool focusName = true;
};

std::deque<Request> gRequests;
std::unique_ptr<ShownDialog> gShown;
// Where the last answered dialog was; the next one starts there.
std::string gLastFolder;
// The scripted answers' value as last read, and the next answer to hand out.
std::string gAnswersSeen;
std::size_t gNextAnswer = 0;

std::string homeFolder() {
    const char* home = std::getenv("HOME");
    return home != nullptr && *home != '\0' ? std::string(home) : std::string("/");
}

std::string currentFolder() {
    std::error_code ec;
    const fs::path current = fs::current_path(ec);
    return ec ? homeFolder() : pathToUtf8(current);
}

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return parts;
}

// The next scripted answer for the request, or nothing when answers are not scripted.
std::optional<Answer> scriptedAnswer(const Request& request) {
    const char* value = std::getenv(kDialogAnswersVariable);
    if (value == nullptr) return std::nullopt;
    if (gAnswersSeen != value) {
        gAnswersSeen = value;
        gNextAnswer = 0;
    }
    const std::vector<std::string> answers = split(gAnswersSeen, '\n');
    Answer paths;
    if (gAnswersSeen.empty() || gNextAnswer >= answers.size()) return paths;
    std::string line = answers[gNextAnswer++];
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) return paths;
    const std::string base = currentFolder();
    for (const std::string& path : split(line, '|')) {
        if (path.empty()) continue;
        std::string resolved = resolveTypedPath(path, base);
        if (request.kind == FileDialogKind::Save) {
            if (!request.defaultExtension.empty() && u8path(resolved).extension().empty())
                resolved += "." + request.defaultExtension;
            paths.push_back(resolved);
            break;
        }
        paths.push_back(resolved);
    }
    return paths;
}

bool isFolder(const std::string& path) {
    std::error_code ec;
    return !path.empty() && fs::is_directory(u8path(path), ec);
}

void startBrowsing(ShownDialog& dialog) {
    std::string name = cutUtf8(dialog.request.initialName, kMaxInitialName);
    std::string start;
    const std::size_t slash = name.rfind('/');
    if (slash != std::string::npos) {
        const std::string parent = resolveTypedPath(name.substr(0, slash + 1), currentFolder());
        if (isFolder(parent)) start = parent;
        name = name.substr(slash + 1);
    }
    if (start.empty()) start = isFolder(gLastFolder) ? gLastFolder : currentFolder();
    std::string error;
    for (const std::string& candidate : {start, homeFolder(), std::string("/")})
        if (dialog.browser.openFolder(candidate, error)) break;
    dialog.browser.nameField() = name;
    dialog.folderField = dialog.browser.folder();
}

std::string formatModified(std::int64_t seconds) {
    if (seconds == 0) return {};
    const time_t time = static_cast<time_t>(seconds);
    struct tm local {};
    if (localtime_r(&time, &local) == nullptr) return {};
    char text[32];
    return strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local) > 0 ? std::string(text) : std::string();
}

bool keyPressed(ImGuiKey key) { return ImGui::IsKeyPressed(ImGui::GetKeyIndex(key), false); }

// True when a character typed this frame is `lower` in either case.
bool typed(char lower) {
    const ImVector<ImWchar>& queue = ImGui::GetIO().InputQueueCharacters;
    for (ImWchar c : queue)
        if (c == static_cast<ImWchar>(lower) || c == static_cast<ImWchar>(lower - 'a' + 'A')) return true;
    return false;
}

void apply(ShownDialog& dialog, const BrowserOutcome& outcome, std::optional<Answer>& answer) {
    switch (outcome.kind) {
    case BrowserOutcome::Kind::Nothing:
        break;
    case BrowserOutcome::Kind::Navigated:
        dialog.problem.clear();
        dialog.folderField = dialog.browser.folder();
        dialog.focusName = true;
        break;
    case BrowserOutcome::Kind::Chosen:
        answer = outcome.paths;
        break;
    case BrowserOutcome::Kind::AskReplace:
        dialog.problem.clear();
        dialog.replacePath = outcome.paths.front();
        dialog.replaceQuestion = outcome.message;
        dialog.askReplace = true;
        break;
    case BrowserOutcome::Kind::Problem:
        dialog.problem = outcome.message;
        dialog.focusName = true;
        break;
    }
}

void drawEntries(ShownDialog& dialog, float height, int& clicked, int& activated) {
    FileBrowser& browser = dialog.browser;
    const float fs = ImGui::GetFontSize();
    const ImGuiTableFlags flags = ImGuiTableFlags_ScrollY | ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersOuter |
                                  ImGuiTableFlags_Resizable;
    if (!ImGui::BeginTable("##entries", 3, flags, ImVec2(0, height))) return;
    ImGui::TableSetupScrollFreeze(0, 1);
    ImGui::TableSetupColumn("Name", ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn("Size", ImGuiTableColumnFlags_WidthFixed, 6 * fs);
    ImGui::TableSetupColumn("Modified", ImGuiTableColumnFlags_WidthFixed, 8.5f * fs);
    ImGui::TableHeadersRow();

    const ui::IconStyle folderStyle = ui::classIcon("Folder", false, false);
    const ui::IconStyle fileStyle = ui::assetIcon("File");
    const std::vector<FolderEntry>& entries = browser.entries();
    ImGuiListClipper clipper;
    clipper.Begin(static_cast<int>(entries.size()));
    while (clipper.Step()) {
        for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
            const FolderEntry& entry = entries[static_cast<std::size_t>(i)];
            ImGui::TableNextRow();
            ImGui::TableSetColumnIndex(0);
            ImGui::PushID(i);
            const ImVec2 at = ImGui::GetCursorScreenPos();
            if (ui::selectableText(entry.name, "entry", browser.isSelected(i),
                                   ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowDoubleClick, true)) {
                if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left))
                    activated = i;
                else
                    clicked = i;
            }
            ui::drawIcon(ImGui::GetWindowDrawList(), entry.folder ? folderStyle.icon : fileStyle.icon, at,
                         ImGui::GetTextLineHeight(), ImGui::GetColorU32(entry.folder ? folderStyle.color : fileStyle.color));
            ImGui::TableSetColumnIndex(1);
            if (!entry.folder) ImGui::TextUnformatted(formatBytes(entry.size).c_str());
            ImGui::TableSetColumnIndex(2);
            ImGui::TextDisabled("%s", formatModified(entry.modified).c_str());
            ImGui::PopID();
        }
    }
    ImGui::EndTable();
}

// The overwrite question; sets the answer when the user agrees.
void drawReplaceQuestion(ShownDialog& dialog, std::optional<Answer>& answer) {
    if (dialog.askReplace) {
        ImGui::OpenPopup(kReplaceId);
        dialog.askReplace = false;
    }
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    if (!ImGui::BeginPopupModal(kReplaceId, nullptr, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings))
        return;
    ImGui::TextUnformatted(dialog.replaceQuestion.c_str());
    ImGui::Spacing();
    const float width = 6 * ImGui::GetFontSize();
    // "Yes" and "No" also answer to their first letters, as message boxes do.
    const bool yes = ImGui::Button("Yes", ImVec2(width, 0)) || typed('y');
    ImGui::SameLine();
    const bool no = ImGui::Button("No", ImVec2(width, 0)) || typed('n') || keyPressed(ImGuiKey_Escape);
    if (yes) {
        answer = Answer{dialog.replacePath};
        ImGui::CloseCurrentPopup();
    } else if (no) {
        dialog.focusName = true;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

// One frame of the shown dialog; the answer once it is closed.
std::optional<Answer> drawDialog(ShownDialog& dialog) {
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    const float fs = ImGui::GetFontSize();
    ImGui::SetNextWindowPos(viewport->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(std::min(46 * fs, viewport->WorkSize.x * 0.95f), std::min(28 * fs, viewport->WorkSize.y * 0.9f)),
                             ImGuiCond_Appearing);
    bool open = true;
    const std::string name = dialog.request.title + kDialogId;
    if (!ImGui::BeginPopupModal(name.c_str(), &open, ImGuiWindowFlags_NoSavedSettings)) {
        if (!open) return Answer{};  // its close button
        return std::nullopt;
    }

    FileBrowser& browser = dialog.browser;
    std::optional<Answer> answer;
    BrowserOutcome outcome;
    const ImGuiStyle& style = ImGui::GetStyle();
    // Escape belongs to the combo or the question while one of them is open.
    const bool childOpen = ImGui::IsPopupOpen(nullptr, ImGuiPopupFlags_AnyPopupId);

    if (ImGui::ArrowButton("##up", ImGuiDir_Up)) {
        std::string error;
        if (browser.up(error))
            outcome.kind = BrowserOutcome::Kind::Navigated;
        else if (!error.empty())
            dialog.problem = error;
    }
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Up one folder");
    ImGui::SameLine();
    if (ImGui::Button("Home")) {
        std::string error;
        if (browser.openFolder(homeFolder(), error))
            outcome.kind = BrowserOutcome::Kind::Navigated;
        else
            dialog.problem = error;
    }
    ImGui::SameLine();
    ImGui::SetNextItemWidth(-FLT_MIN);
    if (ImGui::InputText("##folder", &dialog.folderField, ImGuiInputTextFlags_EnterReturnsTrue)) {
        std::string error;
        if (browser.openFolder(dialog.folderField, error)) {
            outcome.kind = BrowserOutcome::Kind::Navigated;
        } else {
            dialog.problem = error;
        }
    } else if (!ImGui::IsItemActive()) {
        dialog.folderField = browser.folder();
    }

    const float rows = dialog.problem.empty() ? 2.0f : 3.0f;
    const float footer = rows * ImGui::GetFrameHeightWithSpacing() + style.ItemSpacing.y;
    int clicked = -1;
    int activated = -1;
    drawEntries(dialog, std::max(ImGui::GetContentRegionAvail().y - footer, 4 * fs), clicked, activated);
    const ImGuiIO& io = ImGui::GetIO();
    if (activated >= 0)
        outcome = browser.activate(activated);
    else if (clicked >= 0)
        browser.click(clicked, io.KeyCtrl, io.KeyShift);

    if (!dialog.problem.empty()) {
        ImGui::AlignTextToFramePadding();
        ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(255, 106, 106, 255));
        ImGui::TextUnformatted(dialog.problem.c_str());
        ImGui::PopStyleColor();
    }

    const float labelWidth = std::max(ImGui::CalcTextSize("File name:").x, ImGui::CalcTextSize("Files of type:").x) +
                             style.ItemSpacing.x;
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("File name:");
    ImGui::SameLine(labelWidth + style.WindowPadding.x);
    ImGui::SetNextItemWidth(-FLT_MIN);
    if (dialog.focusName && !childOpen) {
        ImGui::SetKeyboardFocusHere();
        dialog.focusName = false;
    }
    const bool entered = ImGui::InputText("##name", &browser.nameField(), ImGuiInputTextFlags_EnterReturnsTrue);

    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Files of type:");
    ImGui::SameLine(labelWidth + style.WindowPadding.x);
    const float buttonWidth = 6 * fs;
    const float buttons = 2 * buttonWidth + style.ItemSpacing.x;
    ImGui::SetNextItemWidth(std::max(ImGui::GetContentRegionAvail().x - buttons - style.ItemSpacing.x, 6 * fs));
    const std::vector<FileFilter>& filters = browser.filters();
    const std::string current = filters.empty() ? std::string("All files") : filterLabel(filters[static_cast<std::size_t>(browser.filterIndex())]);
    if (ImGui::BeginCombo("##type", current.c_str())) {
        for (int i = 0; i < static_cast<int>(filters.size()); ++i) {
            if (ImGui::Selectable(filterLabel(filters[static_cast<std::size_t>(i)]).c_str(), i == browser.filterIndex()))
                browser.setFilterIndex(i);
        }
        ImGui::EndCombo();
    }
    ImGui::SameLine();
    const bool accept = ImGui::Button(browser.kind() == FileDialogKind::Save ? "Save" : "Open", ImVec2(buttonWidth, 0));
    ImGui::SameLine();
    const bool cancel = ImGui::Button("Cancel", ImVec2(buttonWidth, 0)) || (!childOpen && keyPressed(ImGuiKey_Escape));

    if (cancel) {
        answer = Answer{};
    } else if ((accept || entered) && outcome.kind == BrowserOutcome::Kind::Nothing) {
        outcome = browser.submit();
    }
    if (!answer) apply(dialog, outcome, answer);
    if (!answer) drawReplaceQuestion(dialog, answer);
    if (answer) {
        if (!answer->empty()) gLastFolder = browser.folder();
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
    return answer;
}

void request(Request r) { gRequests.push_back(std::move(r)); }

}  // namespace

void openFilesDialog(const std::vector<FileFilter>& filters, const std::string& title,
                     std::function<void(std::vector<std::string> paths)> done) {
    Request r;
    r.kind = FileDialogKind::Open;
    r.filters = filters;
    r.title = title;
    r.done = std::move(done);
    request(std::move(r));
}

void openFileDialog(const std::vector<FileFilter>& filters, const std::string& title,
                    std::function<void(std::string path)> done) {
    openFilesDialog(filters, title, [done = std::move(done)](std::vector<std::string> paths) {
        if (done) done(paths.empty() ? std::string() : std::move(paths.front()));
    });
}

void saveFileDialog(const std::vector<FileFilter>& filters, const std::string& title, const std::string& initialName,
                    const std::string& defaultExtension, std::function<void(std::string path)> done) {
    Request r;
    r.kind = FileDialogKind::Save;
    r.filters = filters;
    r.title = title;
    r.initialName = initialName;
    r.defaultExtension = defaultExtension;
    while (!r.defaultExtension.empty() && r.defaultExtension.front() == '.') r.defaultExtension.erase(0, 1);
    r.done = [done = std::move(done)](std::vector<std::string> paths) {
        if (done) done(paths.empty() ? std::string() : std::move(paths.front()));
    };
    request(std::move(r));
}

void drawFileDialogs() {
    // Scripted answers: automation never sees a dialog.
    while (!gShown && !gRequests.empty()) {
        std::optional<Answer> answer = scriptedAnswer(gRequests.front());
        if (!answer) break;
        Request done = std::move(gRequests.front());
        gRequests.pop_front();
        if (done.done) done.done(std::move(*answer));
    }
    if (!gShown) {
        if (gRequests.empty() || ImGui::GetTopMostAndVisiblePopupModal() != nullptr) return;
        gShown = std::make_unique<ShownDialog>(std::move(gRequests.front()));
        gRequests.pop_front();
        startBrowsing(*gShown);
    }
    // Opened here, and again should another popup of this level have pushed it out.
    if (!ImGui::IsPopupOpen(kDialogId)) {
        if (ImGui::GetTopMostAndVisiblePopupModal() != nullptr) return;
        ImGui::OpenPopup(kDialogId);
    }
    std::optional<Answer> answer = drawDialog(*gShown);
    if (!answer) return;
    Request finished = std::move(gShown->request);
    gShown.reset();
    if (finished.done) finished.done(std::move(*answer));
}

bool fileDialogsPending() { return gShown != nullptr || !gRequests.empty(); }

void discardFileDialogs() {
    gRequests.clear();
    gShown.reset();
}

}  // namespace studio
