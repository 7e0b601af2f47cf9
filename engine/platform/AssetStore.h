#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace brivel {

// Fetches a platform asset by its decimal id: fills bytes, or error and returns false.
using AssetFetcher = std::function<bool(const std::string& assetId, std::string& bytes, std::string& error)>;

// Turns content ids into bytes for one game: "bvcore://path" (a file under coreAssetRoot),
// "bvassetid://digits" (through fetcher), "bvasset://path" or a bare path (a package file).
// Successful core and platform loads are remembered; failures and package files are not.
// Used from one thread: load changes memo.
struct AssetStore {
    std::shared_ptr<const std::map<std::string, std::string>> packageFiles;  // null: no package
    std::filesystem::path coreAssetRoot;
    AssetFetcher fetcher;  // empty: the game runs without the web API
    std::map<std::string, std::string> memo;  // content id as passed -> bytes

    // On true, bytes holds the whole file or asset; on false, error says why.
    bool load(const std::string& contentId, std::string& bytes, std::string& error);

    // Whether a core file or package file of that id exists; loads nothing, never fetches.
    bool exists(const std::string& contentId) const;

    // 1 to 512 bytes, "/"-separated, no leading "/" or "\", no ":" or "\", no empty, "." or
    // ".." segment; one trailing "/" is allowed. Also the rule for package paths.
    static bool isSafeRelativePath(std::string_view path);

private:
    static bool startsWith(const std::string& text, const char* prefix);
};

}  // namespace brivel
