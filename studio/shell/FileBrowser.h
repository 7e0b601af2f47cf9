#pragma once
// What a file dialog shows and does, apart from its drawing: the folder being browsed, its
// entries under the chosen file type, the selection, the typed file name, and what the dialog's
// Open or Save does with them. Reads the file system; writes nothing.

#include <cstdint>
#include <string>
#include <vector>

#include "studio/shell/FileFilter.h"

namespace studio {

enum class FileDialogKind {
    Open,  // one or more existing files
    Save,  // one name to write, existing or not
};

// One entry of the browsed folder.
struct FolderEntry {
    std::string name;
    bool folder = false;
    std::uint64_t size = 0;     // bytes, files only
    std::int64_t modified = 0;  // seconds since 1970 (UTC), 0 when unknown
};

// What an action of the dialog came to.
struct BrowserOutcome {
    enum class Kind {
        Nothing,     // nothing to do (an empty name)
        Navigated,   // now showing another folder
        Chosen,      // the dialog's answer is `paths`
        AskReplace,  // `paths[0]` exists: ask `message` before choosing it
        Problem,     // tell the user `message`; the dialog stays
    };
    Kind kind = Kind::Nothing;
    std::vector<std::string> paths;
    std::string message;
};

class FileBrowser {
public:
    // `defaultExtension` (without the dot) is added to a saved name that has none.
    FileBrowser(FileDialogKind kind, std::vector<FileFilter> filters, std::string defaultExtension = {});

    FileDialogKind kind() const { return kind_; }

    // Shows `folder` (made absolute; "~" is the home folder): its subfolders, then its files that
    // match the current file type, each by name regardless of case; names starting with "." are
    // left out. False with `error` set when the folder cannot be read; the browser then stays where
    // it was. Clears the selection.
    bool openFolder(const std::string& folder, std::string& error);
    // Lists the current folder again.
    void refresh();
    // Shows the parent folder; false at the root or when it cannot be read.
    bool up(std::string& error);

    // The absolute path of the folder shown; empty before the first openFolder.
    const std::string& folder() const { return folder_; }
    const std::vector<FolderEntry>& entries() const { return entries_; }
    const std::vector<FileFilter>& filters() const { return filters_; }

    // The file type listed: an index into filters(), the first one to begin with.
    int filterIndex() const { return filterIndex_; }
    // Chooses the file type and lists the folder again; an index out of range is ignored.
    void setFilterIndex(int index);

    bool isSelected(int index) const;
    // A click on an entry: selects it alone; `toggle` (Ctrl) adds or removes it and `extend`
    // (Shift) selects the run from the last clicked entry, both only when opening. The selected
    // files' names go into the name field, several as a list of quoted names.
    void click(int index, bool toggle, bool extend);
    // A double click on an entry: a folder is opened, a file is chosen (asking first when saving
    // over it).
    BrowserOutcome activate(int index);
    // The dialog's Open or Save button (or Enter) with the name field: a folder name opens that
    // folder; when opening, each name (one, or several quoted) must be an existing file; when
    // saving, one name whose folder exists, given the default extension when it has none (unless
    // quoted), and an existing file asks first. Names are taken from the folder shown unless
    // absolute; "~" is the home folder.
    BrowserOutcome submit();

    // The file name field, as typed or as set by clicks.
    std::string& nameField() { return name_; }

private:
    void list();
    BrowserOutcome navigate(const std::string& folder);
    BrowserOutcome chooseForSave(const std::string& path);

    FileDialogKind kind_;
    std::vector<FileFilter> filters_;
    std::string defaultExtension_;
    int filterIndex_ = 0;
    std::string folder_;
    std::vector<FolderEntry> entries_;
    std::vector<bool> selected_;
    int anchor_ = -1;
    std::string name_;
};

// The path typed by a user, with a leading "~" made the home folder and a relative path taken from
// `base`; lexically normal, without a trailing "/" (except the root).
std::string resolveTypedPath(const std::string& typed, const std::string& base);

}  // namespace studio
