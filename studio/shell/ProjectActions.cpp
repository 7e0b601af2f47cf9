// The project file actions: new from a template, open, save, save as, autosave and the crash
// path's recovery copy. They replace, write and protect the one open project, on the UI thread.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "studio/projects/DevSigningKey.h"
#include "studio/projects/OpenReport.h"
#include "studio/projects/Project.h"
#include "studio/projects/ProjectIO.h"
#include "studio/shell/EditCameraRecord.h"
#include "studio/shell/FileDialog.h"
#include "studio/shell/FileFilter.h"
#include "studio/shell/StudioApp.h"
#include "studio/shell/base/FileNames.h"
#include "studio/shell/base/OutputLog.h"
#include "studio/shell/base/Text.h"
#include "studio/shell/base/TextEncoding.h"

namespace studio {
namespace {

constexpr const char* kCategory = "Studio";

void log(OutputLevel level, const std::string& text) { OutputLog::get().add(level, kCategory, text); }

double monotonicSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The path made absolute against the working folder, so that the project, the recent list and the
// next start name the file the same way whatever the working folder is then; as given when that
// fails.
std::filesystem::path absoluteOrGiven(const std::filesystem::path& given) {
    std::error_code error;
    std::filesystem::path path = std::filesystem::absolute(given, error);
    return error || path.empty() ? given : path;
}

}  // namespace

void StudioApp::newProject(const std::string& name) {
    Project created;
    std::string error;
    if (!ProjectIO::createFromTemplate(name, created, error)) {
        log(OutputLevel::Error, "New project failed: " + error);
        return;
    }
    // The play test ends quietly; the next frame releases its cursor.
    if (playRuntime.state != PlayState::Idle) playRuntime.stop();
    ProjectIO::discardOwnRecovery(editor.project);
    editor.replaceProject(std::move(created));
    resetCamera();
    lastSavedChange = editor.project.changeCounter;
    log(OutputLevel::Info, "New project from template \"" + name + "\"");
}

void StudioApp::openProject(const std::filesystem::path& given) {
    const std::filesystem::path path = absoluteOrGiven(given);
    Project opened;
    OpenReport report;
    std::string error;
    const std::string shown = pathToUtf8(path);
    if (!ProjectIO::openFile(path, opened, report, error)) {
        log(OutputLevel::Error, "Cannot open " + shown + ": " + error);
        problemText = "Cannot open " + shown + "\n\n" + error;
        return;
    }
    ProjectIO::discardOwnRecovery(editor.project);
    editor.replaceProject(std::move(opened));
    resetCamera();
    // The project's stored pose, where it has a readable one.
    EditCameraPose pose{viewport.camera.position, viewport.camera.yaw, viewport.camera.pitch};
    readEditCameraRecord(editor.project.meta.editorCamera, pose);
    viewport.camera.position = pose.position;
    viewport.camera.yaw = pose.yaw;
    viewport.camera.pitch = pose.pitch;
    settings.addRecent(shown);
    lastSavedChange = editor.project.changeCounter;
    showWelcome = false;
    std::string status = signatureStatusName(report.signature);
    if (!report.keyId.empty()) status += ", key " + report.keyId;
    log(OutputLevel::Success, "Opened " + shown + " (" + status + ")");
    if (report.migrated) {
        log(OutputLevel::Warning, "Migrated from project format " + std::to_string(report.fromFormat) +
                                      " to 1; save to keep the upgrade");
    }
    for (const std::string& note : report.notes) log(OutputLevel::Warning, note);
}

void StudioApp::openProjectDialog() {
    openFileDialog(kBvpkFilter, "Open Brivel project", [this](std::string path) {
        if (!path.empty()) openProject(u8path(path));
    });
}

bool StudioApp::save(std::function<void()> onSaved) {
    if (editor.project.path.empty()) return saveAs(std::move(onSaved));
    return saveTo(editor.project.path, std::move(onSaved));
}

bool StudioApp::saveTo(const std::filesystem::path& target, std::function<void()> onSaved) {
    Project& project = editor.project;
    const std::filesystem::path path = absoluteOrGiven(target);
    project.meta.editorCamera =
        editCameraRecord(EditCameraPose{viewport.camera.position, viewport.camera.yaw, viewport.camera.pitch});
    std::string error;
    std::string warning;
    std::vector<std::string> warnings;
    // ProjectIO::save takes the path only when the file was written, so a failure leaves the
    // project on its old path (or none), still unsaved.
    if (!ProjectIO::save(project, path, editor.signingKey, settings.keepBackups, error, warning, &warnings)) {
        log(OutputLevel::Error, "Save failed: " + error);
        problemText = "Save failed\n\n" + error;
        return false;
    }
    if (!warning.empty()) log(OutputLevel::Warning, "Saved " + pathToUtf8(project.path) + ", but " + warning);
    const std::string shown = pathToUtf8(project.path);
    settings.addRecent(shown);
    lastSavedChange = project.changeCounter;
    std::error_code ignored;
    const std::uintmax_t size = std::filesystem::file_size(project.path, ignored);
    log(OutputLevel::Success,
        "Saved " + shown + " (" + formatBytes(size == static_cast<std::uintmax_t>(-1) ? 0 : size) + ")");
    // What the saved place leaves out or lacks is never passed over in silence.
    for (const std::string& line : warnings) log(OutputLevel::Warning, "Save: " + line);
    if (onSaved) onSaved();
    return true;
}

bool StudioApp::saveAs(std::function<void()> onSaved) {
    const std::string initialName = sanitizeFileName(editor.project.meta.name) + ".bvpk";
    // The answer comes in a later frame; it belongs to the project that asked.
    const std::string askedFor = editor.project.meta.projectId;
    saveFileDialog(kBvpkFilter, "Save Brivel project", initialName, "bvpk",
                   [this, askedFor, onSaved = std::move(onSaved)](std::string chosen) mutable {
                       Project& project = editor.project;
                       if (chosen.empty() || project.meta.projectId != askedFor) return;
                       const std::filesystem::path path = u8path(chosen);
                       const std::string previousName = project.meta.name;
                       if (project.meta.name.empty() || project.meta.name == "Untitled") {
                           project.meta.name = pathToUtf8(path.stem());
                       }
                       if (!saveTo(path, std::move(onSaved))) project.meta.name = previousName;
                   });
    return false;
}

void StudioApp::autosave() {
    if (settings.autosaveIntervalSec <= 0) return;
    const double now = monotonicSeconds();
    if (lastAutosaveTime == 0) lastAutosaveTime = now;
    Project& project = editor.project;
    if (!project.dirty || project.changeCounter == lastSavedChange ||
        now - lastAutosaveTime < static_cast<double>(settings.autosaveIntervalSec)) {
        return;
    }
    // A failed autosave is tried again at the next interval: only one that wrote counts as made.
    lastAutosaveTime = now;
    const std::uint64_t change = project.changeCounter;
    std::string error;
    if (settings.autosaveToProjectFile && !project.path.empty()) {
        std::string warning;
        std::vector<std::string> warnings;
        if (ProjectIO::save(project, project.path, editor.signingKey, settings.keepBackups, error, warning, &warnings)) {
            lastSavedChange = change;
            if (warning.empty()) log(OutputLevel::Info, "Autosaved " + project.displayName());
            else log(OutputLevel::Warning, "Autosaved " + project.displayName() + ", but " + warning);
            for (const std::string& line : warnings) log(OutputLevel::Warning, "Save: " + line);
        } else {
            log(OutputLevel::Error, "Autosave failed: " + error);
        }
        return;
    }
    // A copy still waiting for a decision has another studio's name, so this one's goes beside it.
    if (ProjectIO::writeRecovery(project, editor.signingKey, error)) {
        lastSavedChange = change;
        log(OutputLevel::Info, "Autosaved a recovery copy of " + project.displayName());
    } else {
        log(OutputLevel::Error, "Autosave failed: " + error);
    }
}

bool StudioApp::emergencySave(std::string* error) {
    Project& project = editor.project;
    if (!project.dirty) return false;
    // A copy of this studio's own: one still waiting for a decision keeps its own name.
    std::string failure;
    if (ProjectIO::writeRecovery(project, editor.signingKey, failure)) return true;
    if (error) *error = failure;
    return false;
}

void StudioApp::loadSigningKey() {
    std::string error;
    if (!editor.signingKey.load(error)) log(OutputLevel::Warning, error + "; packages are saved unsigned");
}

void StudioApp::resetCamera() { viewport.resetCamera(); }

}  // namespace studio
