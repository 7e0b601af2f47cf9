// Platform assets: which files may be uploaded and as what, the upload, and the paged list.
#include "platform/JsonNumbers.h"
#include "studio/online/api/ApiJson.h"
#include "studio/online/api/StudioApi.h"
#include "studio/projects/Digest.h"
#include "studio/shell/base/Guid.h"
#include "studio/shell/base/Text.h"
#include "studio/shell/base/TextEncoding.h"

namespace studio {
namespace {

constexpr int kAssetUploadTimeoutMs = 300000;

// True when the bytes hold `signature` at `offset`.
bool hasAt(const std::string& bytes, std::size_t offset, std::string_view signature) {
    return bytes.size() >= offset + signature.size() && bytes.compare(offset, signature.size(), signature) == 0;
}

// A copy that cannot break out of a quoted form-data parameter.
std::string cleanFormText(std::string text) {
    for (char& c : text)
        if (c == '"' || c == '\r' || c == '\n' || c == '\\') c = '_';
    return text;
}

PlatformAsset assetFromJson(const nlohmann::json& document) {
    PlatformAsset asset;
    asset.assetId = api::num(document, "assetId", 0);
    asset.name = api::str(document, "name");
    asset.type = api::str(document, "type");
    if (document.is_object() && document.contains("contentId")) {
        asset.contentId = api::str(document, "contentId");
    } else {
        asset.contentId = "bvassetid://" + std::to_string(asset.assetId);
    }
    asset.createdAt = api::str(document, "createdAt");
    asset.sha256 = api::str(document, "sha256");
    asset.size = api::num(document, "size", 0);
    return asset;
}

std::string mismatch(const std::string& extension) {
    return "the file content does not match its " + extension + " extension";
}

}  // namespace

std::string StudioApi::detectAssetType(const std::string& fileName, const std::string& bytes, std::string& error) {
    const std::string extension = toLower(pathToUtf8(u8path(fileName).extension()));
    auto fail = [&error](std::string text) {
        error = std::move(text);
        return std::string();
    };
    if (bytes.empty()) return fail("the file is empty");

    if (extension == ".glb") return hasAt(bytes, 0, "glTF") ? "mesh" : fail("not a binary glTF file");
    if (extension == ".gltf") {
        nlohmann::json document;
        if (!api::parseJson(bytes, document) || !document.is_object()) return fail("not a glTF JSON file");
        const auto buffers = document.find("buffers");
        if (buffers != document.end() && buffers->is_structured()) {
            for (const nlohmann::json& buffer : *buffers) {
                if (!buffer.is_object() || !buffer.contains("uri")) continue;
                const nlohmann::json& uri = buffer["uri"];
                // A uri that is not text cannot be an embedded buffer either.
                if (!uri.is_string() || uri.get_ref<const std::string&>().compare(0, 5, "data:") != 0)
                    return fail(".gltf files must embed their buffers (data: URIs); use .glb instead");
            }
        }
        return "mesh";
    }
    if (extension == ".obj") {
        const bool hasVertex = hasAt(bytes, 0, "v ") || bytes.find("\nv ") != std::string::npos;
        return hasVertex ? "mesh" : fail("the OBJ file has no vertices");
    }
    if (extension == ".png") return hasAt(bytes, 0, "\x89PNG") ? "texture" : fail(mismatch(extension));
    if (extension == ".jpg" || extension == ".jpeg")
        return hasAt(bytes, 0, "\xFF\xD8\xFF") ? "texture" : fail(mismatch(extension));
    if (extension == ".bmp") return hasAt(bytes, 0, "BM") ? "texture" : fail(mismatch(extension));
    if (extension == ".tga") return bytes.size() >= 19 ? "texture" : fail(mismatch(extension));
    if (extension == ".wav")
        return hasAt(bytes, 0, "RIFF") && hasAt(bytes, 8, "WAVE") ? "sound" : fail(mismatch(extension));
    if (extension == ".flac") return hasAt(bytes, 0, "fLaC") ? "sound" : fail(mismatch(extension));
    if (extension == ".mp3") {
        const bool frame = bytes.size() >= 3 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
                           static_cast<unsigned char>(bytes[1]) >= 0xE0;
        return hasAt(bytes, 0, "ID3") || frame ? "sound" : fail(mismatch(extension));
    }
    if (extension == ".json") {
        nlohmann::json document;
        return api::parseJson(bytes, document) && document.is_object() ? "animation"
                                                                        : fail("animations must be keyframe JSON objects");
    }
    return fail("unsupported file type " + extension +
                " (meshes .glb/.gltf/.obj, textures PNG/JPEG/BMP/TGA, sounds WAV/MP3/FLAC, animations .json)");
}

ApiResult<PlatformAsset> StudioApi::uploadAsset(const std::string& fileName, const std::string& type,
                                                const std::string& displayName, const std::string& bytes) const {
    const std::string boundary = "----BrivelStudio" + newGuid();
    const std::string cleanName = cleanFormText(displayName);
    const std::string cleanFile = cleanFormText(fileName);
    auto field = [&boundary](const char* name, const std::string& value) {
        return "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
    };
    std::string body = field("type", type) + field("name", cleanName);
    const std::string closing = "\r\n--" + boundary + "--\r\n";
    const std::string fileHead = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" +
                                 cleanFile + "\"\r\nContent-Type: application/octet-stream\r\n\r\n";
    body.reserve(body.size() + fileHead.size() + bytes.size() + closing.size());
    body += fileHead;
    body += bytes;
    body += closing;

    std::map<std::string, std::string> headers;
    headers["Content-Type"] = "multipart/form-data; boundary=" + boundary;
    const HttpResponse response =
        send("POST", base() + "/v1/studio/assets", headers, body, kAssetUploadTimeoutMs);
    if (response.status != 200 && response.status != 201)
        return api::failure<PlatformAsset>(response, "Uploading " + fileName);
    nlohmann::json document;
    if (!api::parseJson(response.body, document) || api::num(document, "assetId", 0) < 1)
        return api::refusal<PlatformAsset>("Uploading the asset: the response has no assetId");
    PlatformAsset asset = assetFromJson(document);
    if (asset.name.empty()) asset.name = displayName;
    if (!asset.sha256.empty() && asset.sha256 != sha256Hex(bytes))
        return api::refusal<PlatformAsset>("Uploading the asset: the stored SHA-256 differs");
    return api::success(std::move(asset), response.status);
}

ApiResult<std::vector<PlatformAsset>> StudioApi::listAssets(const std::string& typeFilter, int page,
                                                            int* nextPage) const {
    using Assets = std::vector<PlatformAsset>;
    std::string url = base() + "/v1/studio/assets?page=" + std::to_string(page < 2 ? 1 : page);
    if (!typeFilter.empty()) url += "&type=" + urlEncode(typeFilter);
    const HttpResponse response = send("GET", url, {}, {}, api::kDefaultTimeoutMs);
    if (response.status != 200) return api::failure<Assets>(response, "Loading your assets");
    nlohmann::json document;
    if (!api::parseJson(response.body, document)) return api::refusal<Assets>("Loading your assets: invalid JSON");
    Assets assets;
    if (document.is_object()) {
        const auto list = document.find("assets");
        if (list != document.end() && list->is_array())
            for (const nlohmann::json& element : *list) assets.push_back(assetFromJson(element));
    }
    if (nextPage) {
        const auto next = document.find("next");
        *nextPage = next != document.end() && next->is_number() ? brivel::jsonInteger<int>(*next) : 0;
    }
    return api::success(std::move(assets), 200);
}

}  // namespace studio
