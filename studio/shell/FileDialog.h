#pragma once
// The studio's file dialogs, drawn with Dear ImGui: pick one existing file, several, or a name to
// write.
//
// A dialog is a request answered later, not a call that blocks: Dear ImGui cannot begin a frame
// inside a frame, and the callers sit in menus and modals. Each function queues its request and
// returns at once; drawFileDialogs, which the application calls once per frame after its own
// modals, shows the queued dialogs one at a time, in order, and hands each answer to its `done`
// when the user closes the dialog: the chosen path(s), or empty when cancelled. `done` runs on the
// UI thread from drawFileDialogs, outside any window. A request waits while another modal is open,
// so a caller inside a modal closes it before asking.
//
// Automation and tests: when the environment variable BRIVEL_STUDIO_DIALOG_ANSWERS is set, no
// dialog is shown. Each request takes the next answer from its value, in the order the requests
// were made: answers are separated by newlines; an empty answer, or none left, cancels; the paths
// of one answer of the several-file dialog are separated by "|". A relative path is taken from the
// current folder, and a save answer without an extension gets the default one. A change of the
// value starts again at its first answer.

#include <functional>
#include <string>
#include <vector>

#include "studio/shell/FileFilter.h"

namespace studio {

// The variable holding scripted answers (see above).
inline constexpr const char* kDialogAnswersVariable = "BRIVEL_STUDIO_DIALOG_ANSWERS";

// Asks for one or more existing files, listed under `filters` (the first one chosen; an empty
// list shows every file), in a dialog titled `title`. `done` gets the absolute paths in the
// dialog's order, empty when cancelled.
void openFilesDialog(const std::vector<FileFilter>& filters, const std::string& title,
                     std::function<void(std::vector<std::string> paths)> done);

// As openFilesDialog; `done` gets the first chosen path, empty when cancelled.
void openFileDialog(const std::vector<FileFilter>& filters, const std::string& title,
                    std::function<void(std::string path)> done);

// Asks for a file name to write, starting from `initialName` (cut to 4095 bytes; a folder part
// that exists is where the dialog starts). A name typed without an extension gets
// `defaultExtension` (without the dot); an existing file is replaced only after the user agrees.
// `done` gets the absolute path, empty when cancelled.
void saveFileDialog(const std::vector<FileFilter>& filters, const std::string& title, const std::string& initialName,
                    const std::string& defaultExtension, std::function<void(std::string path)> done);

// Shows the front request's dialog and delivers finished answers; call once per frame, inside a
// Dear ImGui frame and outside any window, after the application's own modals.
void drawFileDialogs();

// True while a request waits or its dialog shows.
bool fileDialogsPending();

// Drops every request without answering it (for shutting down).
void discardFileDialogs();

}  // namespace studio
