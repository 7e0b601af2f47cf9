// Moving content between the open project and the outside: the package for the client's debug
// mode, the unsigned package body, model files out and in, and a game's downloaded source opened
// as the project.
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/ClassRegistry.h"
#include "core/Instance.h"
#include "platform/Package.h"
#include "studio/projects/Bvpk.h"
#include "studio/projects/IdRegistry.h"
#include "studio/projects/OpenReport.h"
#include "studio/projects/PlaceWriter.h"
#include "studio/projects/Project.h"
#include "studio/projects/ProjectIO.h"
#include "studio/projects/ProjectMeta.h"
#include "studio/shell/FileDialog.h"
#include "studio/shell/FileFilter.h"
#include "studio/shell/StudioApp.h"
#include "studio/shell/base/FileNames.h"
#include "studio/shell/base/FileKind.h"
#include "studio/shell/base/Files.h"
#include "studio/shell/base/JsonNesting.h"
#include "studio/shell/base/OutputLog.h"
#include "studio/shell/base/Text.h"
#include "studio/shell/base/TextEncoding.h"

namespace studio {
namespace {

constexpr const char* kCategory = "Studio";

void log(OutputLevel level, const std::string& text) { OutputLog::get().add(level, kCategory, text); }

const std::vector<FileFilter> kModelFilter = {{"Brivel model", "*.json"}};

}  // namespace

void StudioApp::exportPackage() {
    runValidation(false);
    if (validationReport.errors() > 0) {
        log(OutputLevel::Warning, "Exporting a package with validation errors (see Validation)");
    }
    const std::string initialName = sanitizeFileName(editor.project.meta.name) + "-export.bvpk";
    saveFileDialog({{"Brivel package", "*.bvpk"}}, "Export package for BrivelClient", initialName, "bvpk",
                   [this](std::string path) {
                       if (path.empty()) return;
                       std::string bytes;
                       std::string error;
                       // Always with the key record: an export must be signed, and a key that is
                       // not loaded fails the build.
                       if (!ProjectIO::buildPackage(editor.project, &editor.signingKey, bytes, error) ||
                           !writeFileAtomic(u8path(path), bytes, error)) {
                           log(OutputLevel::Error, "Export failed: " + error);
                           return;
                       }
                       log(OutputLevel::Success, "Exported " + path + " (" + formatBytes(bytes.size()) +
                                                     ", signed with the development key). Run: BrivelClient "
                                                     "--debug --run 1 --package \"" +
                                                     path + "\"");
                   });
}

void StudioApp::exportUnsignedBody() {
    const std::string initialName = sanitizeFileName(editor.project.meta.name) + ".bvpkbody";
    saveFileDialog({{"Unsigned package body", "*.bvpkbody"}}, "Export unsigned package body", initialName, "bvpkbody",
                   [this](std::string path) {
                       if (path.empty()) return;
                       std::string body;
                       std::string error;
                       if (!ProjectIO::buildPackage(editor.project, nullptr, body, error) ||
                           !writeFileAtomic(u8path(path), body, error)) {
                           log(OutputLevel::Error, "Export failed: " + error);
                           return;
                       }
                       log(OutputLevel::Success, "Exported unsigned body " + path + " (SHA-512 " +
                                                     brivel::Package::sha512Hex(body).substr(0, 32) + "...)");
                   });
}

void StudioApp::exportSelectionAsModel() {
    const std::vector<std::shared_ptr<brivel::Instance>> selection = editor.selection();
    if (selection.empty()) return;
    const std::string initialName = sanitizeFileName(selection.back()->Name) + ".json";
    // The selection is taken when the answer comes, as the user sees it then.
    saveFileDialog(kModelFilter, "Export model", initialName, "json", [this](std::string path) {
        if (path.empty()) return;
        nlohmann::json documents = nlohmann::json::array();
        for (const std::shared_ptr<brivel::Instance>& instance : editor.selection()) {
            if (instance->classInfo().isService) continue;
            documents.push_back(PlaceWriter::writeSubtree(instance, editor.project.ids, false));
        }
        std::string text;
        try {
            text = (documents.size() == 1 ? documents[0] : documents).dump(1, '\t');
        } catch (const nlohmann::json::exception& failure) {
            log(OutputLevel::Error, std::string("Export failed: ") + failure.what());
            return;
        }
        std::string error;
        if (!writeFileAtomic(u8path(path), text, error)) {
            log(OutputLevel::Error, "Export failed: " + error);
            return;
        }
        log(OutputLevel::Success, "Exported model " + path);
    });
}

void StudioApp::importModelFile() {
    openFileDialog(kModelFilter, "Insert model from file", [this](std::string path) {
        if (path.empty()) return;
        // Said as the toolbox's import says it: the file's name and why it cannot be read.
        const std::filesystem::path file = u8path(path);
        const std::string name = pathToUtf8(file.filename());
        if (const std::string notAFile = notAFileReason(file); !notAFile.empty()) {
            log(OutputLevel::Error, "Import " + name + ": " + notAFile);
            return;
        }
        std::string text;
        if (!readFile(file, text)) {
            log(OutputLevel::Error, "Import " + name + ": cannot read the file");
            return;
        }
        nlohmann::json parsed;
        std::string failure;
        if (!parseJsonWithin(text, kInstanceDocumentNesting, parsed, failure)) {
            log(OutputLevel::Error, "Invalid model file: " + failure);
            return;
        }
        const nlohmann::json documents = parsed.is_array() ? parsed : nlohmann::json::array({parsed});
        const std::shared_ptr<brivel::Instance> workspace = editor.findByFullName("Workspace");
        if (!workspace) {
            log(OutputLevel::Error, "Invalid model file: the project has no Workspace");
            return;
        }
        // Each document is read once on its own first, so a rejected one is reported as the file's
        // fault and the others still go in.
        nlohmann::json accepted = nlohmann::json::array();
        for (const nlohmann::json& document : documents) {
            IdRegistry scratch;
            std::string error;
            if (PlaceWriter::readSubtree(document, nullptr, scratch, error)) {
                accepted.push_back(document);
            } else {
                log(OutputLevel::Error, "Invalid model file: " + error);
            }
        }
        editor.beginChange("Insert model");
        const std::vector<std::shared_ptr<brivel::Instance>> roots =
            accepted.empty() ? std::vector<std::shared_ptr<brivel::Instance>>{}
                             : editor.insertSubtreeJson(accepted, workspace, editor.insertPoint);
        if (roots.empty()) {
            editor.cancelChange();
            return;
        }
        editor.setSelection(roots);
        editor.project.dirty = true;
        ++editor.project.changeCounter;
    });
}

void StudioApp::openSourceBundle(PackageFiles files, const StudioGame& game, std::int64_t version) {
    auto source = std::make_shared<PackageFiles>(std::move(files));
    requestAction([this, source, game, version] {
        std::string body;
        std::string error;
        if (!Bvpk::buildBody(*source, body, error)) {
            log(OutputLevel::Error, "Cannot open the downloaded source: " + error);
            return;
        }
        Project opened;
        OpenReport report;
        if (!ProjectIO::loadFromBytes(body, opened, report, error)) {
            log(OutputLevel::Error, "Cannot open the downloaded source: " + error);
            problemText = "Cannot open " + game.name + "\n\n" + error;
            return;
        }
        ProjectMeta& meta = opened.meta;
        meta.gameId = game.id;
        meta.publishedVersion = version;
        if (meta.name.empty() || meta.name == "Untitled") meta.name = game.name;
        meta.description = game.description;
        meta.serverMode = game.serverMode;
        meta.maxPlayers = clampMaxPlayers(game.maxPlayers);
        if (game.maxWalkSpeed > 0) meta.maxWalkSpeed = clampMaxWalkSpeed(game.maxWalkSpeed);
        // The play test ends quietly; the next frame releases its cursor.
        if (playRuntime.state != PlayState::Idle) playRuntime.stop();
        ProjectIO::discardOwnRecovery(editor.project);
        editor.replaceProject(std::move(opened));
        editor.project.dirty = true;
        ++editor.project.changeCounter;
        resetCamera();
        lastSavedChange = 0;
        showWelcome = false;
        log(OutputLevel::Success, "Opened " + game.name + " version " + std::to_string(version) +
                                      " from Brivel. Save it to keep a local copy.");
        for (const std::string& note : report.notes) log(OutputLevel::Warning, note);
    });
}

}  // namespace studio
