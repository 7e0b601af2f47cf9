// Importing files from disk into the open project's package.
#include <cstdint>
#include <exception>
#include <string>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/DataModel.h"
#include "gui/ImageDecode.h"
#include "render/MeshLoader.h"
#include "studio/editing/Toolbox.h"
#include "studio/editing/ToolboxPackage.h"
#include "studio/editing/model/Editor.h"
#include "studio/shell/StudioContext.h"
#include "studio/shell/base/FileNames.h"
#include "studio/shell/base/FileKind.h"
#include "studio/shell/base/Files.h"
#include "studio/shell/base/JsonNesting.h"
#include "studio/shell/base/OutputLog.h"
#include "studio/shell/base/Text.h"

namespace studio {
namespace {

constexpr const char* kUnsupported =
    ": unsupported file type (textures: png/jpg/bmp/tga, meshes: obj/glb/gltf, audio: wav/mp3/flac, models: json)";

void importError(const std::string& name, const std::string& what) {
    OutputLog::get().add(OutputLevel::Error, "Studio", "Import " + name + what);
}

// True when stb_image knows the header and can give the image's size. Decoding with a largest
// side of 0 stops right after the header is read, so no pixel is decoded.
bool hasImageHeader(const std::string& bytes) {
    brivel::DecodedImage header;
    return brivel::decodeImage(bytes, 0, header) == brivel::ImageDecodeResult::TooLarge;
}

bool isSoundFile(const std::string& bytes) {
    const auto byte = [&bytes](std::size_t at) { return static_cast<unsigned char>(bytes[at]); };
    if (bytes.size() < 4) return false;
    if (bytes.size() >= 13 && bytes.compare(0, 4, "RIFF") == 0 && bytes.compare(8, 4, "WAVE") == 0) return true;
    if (bytes.size() >= 5 && bytes.compare(0, 4, "fLaC") == 0) return true;
    if (bytes.compare(0, 3, "ID3") == 0) return true;
    return byte(0) == 0xFF && byte(1) >= 0xE0;
}

// Empty when the bytes are a subtree document (or an array whose first one is), else the reason.
std::string modelProblem(const std::string& bytes) {
    try {
        nlohmann::json document;
        std::string reason;
        if (!parseJsonWithin(bytes, kInstanceDocumentNesting, document, reason)) return reason;
        const nlohmann::json& root = document.is_array() ? document.at(0) : document;
        if (!root.is_object() || !root.contains("class")) return "no \"class\"";
        return {};
    } catch (const std::exception& failure) {
        return failure.what();
    }
}

std::string utf8(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace

std::string Toolbox::packageFolderFor(const std::string& extension) {
    const std::string ext = toLower(extension);
    if (ext == ".png" || ext == ".jpg" || ext == ".jpeg" || ext == ".bmp" || ext == ".tga") return "textures";
    if (ext == ".obj" || ext == ".glb" || ext == ".gltf") return "meshes";
    if (ext == ".wav" || ext == ".mp3" || ext == ".flac") return "audio";
    if (ext == ".json") return "models";
    return {};
}

void Toolbox::importFiles(StudioContext& ctx, const std::vector<std::string>& paths) {
    std::vector<std::filesystem::path> converted;
    converted.reserve(paths.size());
    for (const std::string& path : paths) converted.emplace_back(std::u8string(path.begin(), path.end()));
    importFiles(ctx, converted);
}

void Toolbox::importFiles(StudioContext& ctx, const std::vector<std::filesystem::path>& paths) {
    if (paths.empty() || !ctx.editor) return;
    Project& project = ctx.editor->project;
    PackageFiles& files = *project.files;
    std::vector<std::string> stored;
    for (const std::filesystem::path& source : paths) {
        const std::string name = utf8(source.filename());
        // Only regular files are read: a folder has nothing to import, and reading a named pipe
        // or a device could wait forever. The kind is looked at without opening the file.
        if (const std::string notAFile = notAFileReason(source); !notAFile.empty()) {
            importError(name, ": " + notAFile);
            continue;
        }
        const std::string extension = toLower(utf8(source.extension()));
        const std::string folder = packageFolderFor(extension);
        if (folder.empty()) {
            importError(name, kUnsupported);
            continue;
        }
        // A file too large for a package entry is refused before it is read into memory.
        std::error_code sizeError;
        const std::uintmax_t size = std::filesystem::file_size(source, sizeError);
        std::string limit;
        if (!sizeError && !packageEntryFits(size, limit)) {
            importError(name, ": " + limit);
            continue;
        }
        std::string bytes;
        if (!readFile(source, bytes)) {
            importError(name, ": cannot read the file");
            continue;
        }
        if (!packageEntryFits(bytes.size(), limit)) {
            importError(name, ": " + limit);
            continue;
        }

        if (folder == "textures") {
            if (!hasImageHeader(bytes)) {
                importError(name, ": not a decodable image");
                continue;
            }
        } else if (folder == "meshes") {
            brivel::MeshData mesh;
            std::string error;
            if (!brivel::loadMeshFromMemory(bytes, name, mesh, error)) {
                importError(name, ": " + error + " (glTF must be .glb or embed its buffers)");
                continue;
            }
        } else if (folder == "audio") {
            if (!isSoundFile(bytes)) {
                importError(name, ": not a WAV, MP3 or FLAC file");
                continue;
            }
        } else {
            const std::string problem = modelProblem(bytes);
            if (!problem.empty()) {
                importError(name, ": not a Brivel model (" + problem + ")");
                continue;
            }
        }

        const std::string stem = sanitizeFileName(utf8(source.stem()));
        std::string packagePath = folder + "/" + stem + extension;
        for (int counter = 2;; ++counter) {
            const auto found = files.find(packagePath);
            if (found == files.end() || found->second == bytes) break;
            packagePath = folder + "/" + stem + "-" + std::to_string(counter) + extension;
        }
        if (!files.count(packagePath) && !packageHasRoomForFile(project, limit)) {
            importError(name, ": " + limit);
            continue;
        }
        const std::uint64_t byteCount = bytes.size();
        files[packagePath] = std::move(bytes);
        stored.push_back(packagePath);
        selectedAsset = packagePath;
        OutputLog::get().add(OutputLevel::Success, "Studio",
                             "Imported " + name + " as bvasset://" + packagePath + " (" + formatBytes(byteCount) + ")");
    }
    if (!stored.empty()) {
        project.dirty = true;
        ++project.changeCounter;
        project.filesChanged(stored);
    }
}

}  // namespace studio
