#include "platform/AssetStore.h"

#include <algorithm>
#include <cstring>

#include "platform/AssetWorkers.h"
#include "platform/FileBytes.h"

namespace brivel {
namespace {

constexpr const char* kCorePrefix = "bvcore://";
constexpr const char* kAssetIdPrefix = "bvassetid://";
constexpr const char* kPackagePrefix = "bvasset://";

}  // namespace

std::string AssetStore::packagePath(const std::string& contentId) {
    const std::size_t prefix = std::strlen(kPackagePrefix);
    return contentId.compare(0, prefix, kPackagePrefix) == 0 ? contentId.substr(prefix) : contentId;
}

bool AssetStore::startsWith(const std::string& text, const char* prefix) {
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

bool AssetStore::isSafeRelativePath(std::string_view path) {
    if (path.empty() || path.size() > 512) return false;
    if (path.front() == '/' || path.front() == '\\') return false;
    if (path.find(':') != std::string_view::npos) return false;
    if (path.back() == '/') path.remove_suffix(1);
    std::size_t start = 0;
    while (true) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        const std::string_view segment = path.substr(start, end - start);
        if (segment.empty() || segment == "." || segment == ".." ||
            segment.find('\\') != std::string_view::npos)
            return false;
        if (end == path.size()) return true;
        start = end + 1;
    }
}

bool AssetStore::load(const std::string& contentId, std::string& bytes, std::string& error) {
    if (contentId.empty()) {
        error = "empty content id";
        return false;
    }
    if (const auto it = memo.find(contentId); it != memo.end()) {
        bytes = it->second;
        return true;
    }
    if (startsWith(contentId, kCorePrefix)) {
        const std::string relative = contentId.substr(std::strlen(kCorePrefix));
        if (!isSafeRelativePath(relative)) {
            error = "invalid core asset path";
            return false;
        }
        std::string data;
        if (!readFileBytes(coreAssetRoot / relative, data)) {
            error = "core asset not found: " + relative;
            return false;
        }
        bytes = memo.emplace(contentId, std::move(data)).first->second;
        return true;
    }
    if (startsWith(contentId, kAssetIdPrefix)) {
        const std::string assetId = contentId.substr(std::strlen(kAssetIdPrefix));
        if (assetId.empty()) {
            error = "missing asset id";
            return false;
        }
        if (assetId.find_first_not_of("0123456789") != std::string::npos) {
            error = "asset ids must be numeric";
            return false;
        }
        if (!fetcher) {
            error = "remote assets are unavailable";
            return false;
        }
        std::string data;
        if (!fetcher(assetId, data, error)) return false;
        bytes = memo.emplace(contentId, std::move(data)).first->second;
        return true;
    }
    if (startsWith(contentId, "http://") || startsWith(contentId, "https://") || startsWith(contentId, "zepasset")) {
        error = "unsupported content id scheme";
        return false;
    }
    const std::string path = packagePath(contentId);
    if (!isSafeRelativePath(path)) {
        error = "invalid package path";
        return false;
    }
    if (!packageFiles) {
        error = "no game package loaded";
        return false;
    }
    const auto it = packageFiles->find(path);
    // A path ending in "/" names a folder, which is never an asset.
    if (it == packageFiles->end() || path.back() == '/') {
        error = "not found in game package: " + path;
        return false;
    }
    bytes = it->second;
    return true;
}

bool AssetStore::isRemote(const std::string& contentId) { return startsWith(contentId, kAssetIdPrefix); }

void AssetStore::loadInBackground(const std::string& contentId, LoadedHandler loaded) {
    if (!workers) workers = std::make_shared<AssetWorkers>();
    // A package file is read here, on the store's thread: its owner may change the files between
    // calls (the studio edits its package), so no worker ever reads the map. Core files and
    // platform assets load on the worker, from a copy without the memo (the fetcher may run on
    // any thread).
    const bool packageFile = !startsWith(contentId, kCorePrefix) && !isRemote(contentId);
    AssetStore view;
    std::string packageBytes;
    std::string packageError;
    bool packageOk = false;
    if (packageFile) {
        packageOk = load(contentId, packageBytes, packageError);
    } else {
        view.coreAssetRoot = coreAssetRoot;
        view.fetcher = fetcher;
        if (const auto it = memo.find(contentId); it != memo.end()) view.memo.emplace(*it);
    }
    workers->submit([view = std::move(view), contentId, packageFile, packageOk, packageBytes = std::move(packageBytes),
                     packageError = std::move(packageError),
                     loaded = std::move(loaded)](const std::atomic<bool>& stopping) mutable {
        std::string bytes, error;
        bool ok = false;
        if (stopping.load()) {
            error = "the game is closing";
        } else if (packageFile) {
            ok = packageOk;
            bytes = std::move(packageBytes);
            error = std::move(packageError);
        } else {
            ok = view.load(contentId, bytes, error);
        }
        loaded(ok, bytes, error);
    });
}

bool AssetStore::exists(const std::string& contentId) const {
    if (startsWith(contentId, kCorePrefix)) {
        const std::string relative = contentId.substr(std::strlen(kCorePrefix));
        std::error_code ec;
        return isSafeRelativePath(relative) && std::filesystem::exists(coreAssetRoot / relative, ec);
    }
    return packageFiles && packageFiles->count(packagePath(contentId)) != 0;
}

}  // namespace brivel
