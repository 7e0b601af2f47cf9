#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace brivel {

class AssetWorkers;

// Fetches a platform asset by its decimal id: fills bytes, or error and returns false.
using AssetFetcher = std::function<bool(const std::string& assetId, std::string& bytes, std::string& error)>;

// Turns content ids into bytes for one game: "bvcore://path" (a file under coreAssetRoot),
// "bvassetid://digits" (through fetcher), "bvasset://path" or a bare path (a package file).
// Successful core and platform loads are remembered; failures and package files are not.
// Used from one thread: load changes memo. Content can also be loaded off that thread, on the
// store's few worker threads (loadInBackground).
struct AssetStore {
    // What a background load hands over, on the worker thread: the bytes, or ok false and why.
    using LoadedHandler = std::function<void(bool ok, std::string& bytes, std::string& error)>;

    std::shared_ptr<const std::map<std::string, std::string>> packageFiles;  // null: no package
    std::filesystem::path coreAssetRoot;
    AssetFetcher fetcher;  // empty: the game runs without the web API; may run on any thread
    std::map<std::string, std::string> memo;  // content id as passed -> bytes
    // The worker threads, made on the first background load and shared by copies of the store.
    // The last owner stops them: queued loads are dropped and running ones are waited for.
    std::shared_ptr<AssetWorkers> workers;

    // On true, bytes holds the whole file or asset; on false, error says why.
    bool load(const std::string& contentId, std::string& bytes, std::string& error);

    // The package path a package file's id names: the id without "bvasset://"; any other id as it
    // is.
    static std::string packagePath(const std::string& contentId);

    // Whether the id is fetched from the web (a platform asset id), so loading it may wait on
    // the network.
    static bool isRemote(const std::string& contentId);

    // Loads on a worker thread and calls `loaded` there with the result (a remembered platform
    // asset comes from the memo; a fetched one is not added to it). A package file is looked up
    // at the call, on the calling thread, so its owner may change packageFiles between calls. The
    // handler must not touch the store. A load still queued when the workers stop never calls its
    // handler.
    void loadInBackground(const std::string& contentId, LoadedHandler loaded);

    // Whether a core file or package file of that id exists; loads nothing, never fetches.
    bool exists(const std::string& contentId) const;

    // 1 to 512 bytes, "/"-separated, no leading "/" or "\", no ":" or "\", no empty, "." or
    // ".." segment; one trailing "/" is allowed. Also the rule for package paths.
    static bool isSafeRelativePath(std::string_view path);

private:
    static bool startsWith(const std::string& text, const char* prefix);
};

}  // namespace brivel
