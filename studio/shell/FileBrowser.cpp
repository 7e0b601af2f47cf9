#include "studio/shell/FileBrowser.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <utility>

#include "studio/shell/base/Text.h"
#include "studio/shell/base/TextEncoding.h"

namespace fs = std::filesystem;

namespace studio {

namespace {

std::string homeFolder() {
    const char* home = std::getenv("HOME");
    return home != nullptr && *home != '\0' ? std::string(home) : std::string("/");
}

std::string trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    const std::size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// The names in the name field: each quoted name when there are quotes, else the whole text.
std::vector<std::string> typedNames(const std::string& text, bool& quoted) {
    std::vector<std::string> names;
    quoted = text.find('"') != std::string::npos;
    if (!quoted) {
        const std::string name = trimmed(text);
        if (!name.empty()) names.push_back(name);
        return names;
    }
    std::size_t at = 0;
    while ((at = text.find('"', at)) != std::string::npos) {
        const std::size_t end = text.find('"', at + 1);
        const std::string name = text.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
        if (!name.empty()) names.push_back(name);
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return names;
}

std::string baseName(const std::string& path) { return pathToUtf8(u8path(path).filename()); }

bool isFolder(const std::string& path) {
    std::error_code ec;
    return fs::is_directory(u8path(path), ec);
}

bool isFile(const std::string& path) {
    std::error_code ec;
    return fs::is_regular_file(u8path(path), ec);
}

// Folders first, then by name ignoring case; byte order breaks ties.
bool listedBefore(const FolderEntry& a, const FolderEntry& b) {
    if (a.folder != b.folder) return a.folder;
    const std::string la = toLower(a.name);
    const std::string lb = toLower(b.name);
    return la != lb ? la < lb : a.name < b.name;
}

}  // namespace

std::string resolveTypedPath(const std::string& typed, const std::string& base) {
    std::string text = typed;
    if (text == "~" || startsWith(text, "~/")) text = homeFolder() + text.substr(1);
    fs::path path = u8path(text);
    if (path.is_relative()) path = u8path(base) / path;
    std::string out = pathToUtf8(path.lexically_normal());
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    return out;
}

FileBrowser::FileBrowser(FileDialogKind kind, std::vector<FileFilter> filters, std::string defaultExtension)
    : kind_(kind), filters_(std::move(filters)), defaultExtension_(std::move(defaultExtension)) {
    while (!defaultExtension_.empty() && defaultExtension_.front() == '.') defaultExtension_.erase(0, 1);
}

bool FileBrowser::openFolder(const std::string& folder, std::string& error) {
    std::error_code ec;
    const std::string base = folder_.empty() ? pathToUtf8(fs::current_path(ec)) : folder_;
    const std::string target = resolveTypedPath(folder, base.empty() ? homeFolder() : base);
    fs::directory_iterator probe(u8path(target), ec);
    if (ec) {
        error = "Cannot open the folder \"" + target + "\": " + ec.message() + ".";
        return false;
    }
    folder_ = target;
    list();
    return true;
}

void FileBrowser::refresh() {
    if (!folder_.empty()) list();
}

bool FileBrowser::up(std::string& error) {
    const fs::path current = u8path(folder_);
    if (folder_.empty() || current == current.root_path()) return false;
    return openFolder(pathToUtf8(current.parent_path()), error);
}

void FileBrowser::setFilterIndex(int index) {
    if (index < 0 || index >= static_cast<int>(filters_.size()) || index == filterIndex_) return;
    filterIndex_ = index;
    refresh();
}

void FileBrowser::list() {
    entries_.clear();
    std::error_code ec;
    const std::string pattern = filters_.empty() ? std::string("*") : filters_[static_cast<std::size_t>(filterIndex_)].pattern;
    for (fs::directory_iterator it(u8path(folder_), fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec)) {
        FolderEntry entry;
        entry.name = pathToUtf8(it->path().filename());
        if (entry.name.empty() || entry.name.front() == '.') continue;
        std::error_code statusError;
        const fs::file_status status = it->status(statusError);  // follows links; a broken one is left out
        if (statusError) continue;
        if (fs::is_directory(status)) {
            entry.folder = true;
        } else if (fs::is_regular_file(status)) {
            if (!matchesPattern(entry.name, pattern)) continue;
            std::error_code sizeError;
            const std::uintmax_t size = it->file_size(sizeError);
            entry.size = sizeError ? 0 : static_cast<std::uint64_t>(size);
        } else {
            continue;
        }
        std::error_code timeError;
        const fs::file_time_type written = it->last_write_time(timeError);
        if (!timeError) {
            const auto system = std::chrono::file_clock::to_sys(written);
            entry.modified = std::chrono::duration_cast<std::chrono::seconds>(system.time_since_epoch()).count();
        }
        entries_.push_back(std::move(entry));
    }
    std::sort(entries_.begin(), entries_.end(), listedBefore);
    selected_.assign(entries_.size(), false);
    anchor_ = -1;
}

bool FileBrowser::isSelected(int index) const {
    return index >= 0 && index < static_cast<int>(selected_.size()) && selected_[static_cast<std::size_t>(index)];
}

void FileBrowser::click(int index, bool toggle, bool extend) {
    if (index < 0 || index >= static_cast<int>(entries_.size())) return;
    const auto at = static_cast<std::size_t>(index);
    if (kind_ == FileDialogKind::Open && extend && anchor_ >= 0) {
        selected_.assign(entries_.size(), false);
        const int from = std::min(anchor_, index);
        const int to = std::max(anchor_, index);
        for (int i = from; i <= to; ++i) selected_[static_cast<std::size_t>(i)] = true;
    } else if (kind_ == FileDialogKind::Open && toggle) {
        selected_[at] = !selected_[at];
        anchor_ = index;
    } else {
        selected_.assign(entries_.size(), false);
        selected_[at] = true;
        anchor_ = index;
    }

    std::vector<const FolderEntry*> files;
    for (std::size_t i = 0; i < entries_.size(); ++i)
        if (selected_[i] && !entries_[i].folder) files.push_back(&entries_[i]);
    if (files.size() == 1) {
        name_ = files.front()->name;
    } else if (files.size() > 1) {
        name_.clear();
        for (const FolderEntry* file : files) {
            if (!name_.empty()) name_ += ' ';
            name_ += '"' + file->name + '"';
        }
    }
}

BrowserOutcome FileBrowser::navigate(const std::string& folder) {
    BrowserOutcome outcome;
    std::string error;
    if (openFolder(folder, error)) {
        name_.clear();
        outcome.kind = BrowserOutcome::Kind::Navigated;
    } else {
        outcome.kind = BrowserOutcome::Kind::Problem;
        outcome.message = error;
    }
    return outcome;
}

BrowserOutcome FileBrowser::chooseForSave(const std::string& path) {
    BrowserOutcome outcome;
    const std::string parent = pathToUtf8(u8path(path).parent_path());
    if (!isFolder(parent)) {
        outcome.kind = BrowserOutcome::Kind::Problem;
        outcome.message = "The folder \"" + parent + "\" does not exist. Check the path and try again.";
        return outcome;
    }
    outcome.paths.push_back(path);
    std::error_code ec;
    if (fs::exists(u8path(path), ec)) {
        outcome.kind = BrowserOutcome::Kind::AskReplace;
        outcome.message = baseName(path) + " already exists.\nDo you want to replace it?";
    } else {
        outcome.kind = BrowserOutcome::Kind::Chosen;
    }
    return outcome;
}

BrowserOutcome FileBrowser::activate(int index) {
    if (index < 0 || index >= static_cast<int>(entries_.size())) return {};
    const FolderEntry entry = entries_[static_cast<std::size_t>(index)];
    const std::string path = pathToUtf8(u8path(folder_) / u8path(entry.name));
    if (entry.folder) return navigate(path);
    if (kind_ == FileDialogKind::Save) {
        name_ = entry.name;
        return chooseForSave(path);
    }
    BrowserOutcome outcome;
    outcome.kind = BrowserOutcome::Kind::Chosen;
    outcome.paths.push_back(path);
    return outcome;
}

BrowserOutcome FileBrowser::submit() {
    BrowserOutcome outcome;
    bool quoted = false;
    const std::vector<std::string> names = typedNames(name_, quoted);
    if (names.empty()) {
        // Open with only a folder selected opens that folder.
        int onlyFolder = -1;
        int count = 0;
        for (std::size_t i = 0; i < selected_.size(); ++i)
            if (selected_[i]) {
                ++count;
                if (entries_[i].folder) onlyFolder = static_cast<int>(i);
            }
        if (count == 1 && onlyFolder >= 0) return activate(onlyFolder);
        return outcome;
    }

    if (names.size() == 1) {
        std::string path = resolveTypedPath(names.front(), folder_);
        if (isFolder(path)) return navigate(path);
        if (kind_ == FileDialogKind::Save) {
            if (!quoted && !defaultExtension_.empty() && u8path(path).extension().empty()) {
                path += "." + defaultExtension_;
                if (isFolder(path)) return navigate(path);
            }
            return chooseForSave(path);
        }
    } else if (kind_ == FileDialogKind::Save) {
        outcome.kind = BrowserOutcome::Kind::Problem;
        outcome.message = "Type one file name to save to.";
        return outcome;
    }

    for (const std::string& name : names) {
        const std::string path = resolveTypedPath(name, folder_);
        if (!isFile(path)) {
            outcome.kind = BrowserOutcome::Kind::Problem;
            outcome.paths.clear();
            outcome.message = name + "\nFile not found. Check the file name and try again.";
            return outcome;
        }
        outcome.paths.push_back(path);
    }
    outcome.kind = BrowserOutcome::Kind::Chosen;
    return outcome;
}

}  // namespace studio
