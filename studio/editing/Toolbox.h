#pragma once
// The "Toolbox" panel: inserting objects, models and materials, the package's files (import,
// preview, removal) and platform assets fetched by id.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace brivel {
class AudioEngine;
class DataModel;
class Sound;
struct AssetStore;
}  // namespace brivel

namespace studio {

struct StudioContext;

// One per application, built and destroyed with it. It keeps no copy of the scene or of the
// package: every frame it reads the editor's project afresh, and changes the scene only through
// studio::Editor and the package through the project's file map. UI thread only.
class Toolbox {
public:
    // One preview texture: a GL texture name (0 when the image could not be made) and its size.
    struct Tex {
        unsigned int texture = 0;
        std::int32_t width = 0;
        std::int32_t height = 0;
    };

    Toolbox();
    // releasePreviews().
    ~Toolbox();
    Toolbox(const Toolbox&) = delete;
    Toolbox& operator=(const Toolbox&) = delete;

    // The window "Toolbox"; `open` is the panel's visibility flag, cleared by its close button.
    void draw(StudioContext& ctx, bool* open);
    // Selects a package file for the Package tab and asks for that tab at the next shown draw.
    // The path is not checked: a missing one simply shows no preview.
    void selectAsset(const std::string& path);
    // Stops the audio preview and deletes the preview textures; the application calls it while the
    // window's GL context is still current.
    void releasePreviews();
    // Once per frame before the interface: keeps the audio preview's engine going and ends the
    // preview when its sound has played to its end.
    void update();

    // --- Import (ToolboxImport.cpp) ---

    // The package folder of an extension given with its dot, in any case: "textures", "meshes",
    // "audio" or "models"; empty when the extension is not importable.
    static std::string packageFolderFor(const std::string& extension);
    // Copies the files into the open project's package in order, each checked by its content
    // first, one output line per file. One filesRevision step per call when anything was stored;
    // never an undo step. An empty list does nothing.
    void importFiles(StudioContext& ctx, const std::vector<std::filesystem::path>& paths);
    void importFiles(StudioContext& ctx, const std::vector<std::string>& paths);

    // --- Preview and its actions (ToolboxPreview.cpp) ---

    // The preview area and action buttons of one package file; nothing for a path that is not in
    // the package.
    void drawPreview(StudioContext& ctx, const std::string& path);
    // The cached texture of a package image (decoded and uploaded on first use for the current
    // filesRevision), 0 when there is none; valid until the cache is flushed.
    unsigned int textureFor(StudioContext& ctx, const std::string& path, int& width, int& height);
    // Plays a content id through a private audio engine over the context's asset store; stops
    // any preview first. Logs why when it cannot.
    void playAudio(StudioContext& ctx, const std::string& contentId);
    // Ends the audio preview; safe when nothing plays.
    void stopAudio();
    // The preview sound, null while idle.
    const brivel::Sound* previewSoundState() const { return previewSound.get(); }

    // "Insert as MeshPart": a MeshPart named after the file showing it at the mesh's native size.
    void insertMeshPart(StudioContext& ctx, const std::string& path);
    // "Apply to selected MeshParts": sets TextureID on the selected MeshParts as one step; warns and
    // leaves no step when none took it.
    void applyTextureToSelection(StudioContext& ctx, const std::string& path);
    // "Insert Sound": a Sound under the last selected instance (else the Workspace).
    void insertSound(StudioContext& ctx, const std::string& path);
    // The full name of the last instance (in scan order) whose string property or string
    // attribute is the file's content id or bare path; empty when nothing uses it.
    static std::string findPackageFileUser(StudioContext& ctx, const std::string& path);
    // "Remove from package": refused with an error naming a user while the file is in use;
    // otherwise erased as one filesRevision step (not an undo step). True when removed.
    bool removeFromPackage(StudioContext& ctx, const std::string& path);

    // --- Platform assets (ToolboxPlatform.cpp) ---

    // Fetches platformIdText from the API server into platformBytes and sets platformStatus.
    void fetchPlatformAsset(StudioContext& ctx);
    // One undo step `stepName`, then `property` = "bvassetid://" + id on every selected instance
    // of exactly `className`.
    void usePlatformAsset(StudioContext& ctx, const std::string& stepName, const std::string& className,
                          const std::string& property);
    // The package path a stored copy of the fetched bytes gets for the current id text.
    std::string platformPackagePath() const;
    // Stores platformBytes into the package (overwriting), as one filesRevision step. False when
    // there are no bytes or the package limits refuse it.
    bool storePlatformAsset(StudioContext& ctx);
    // The extension (with its dot) of a stored copy, from the bytes' signature.
    static std::string platformExtensionFor(const std::string& bytes);

    // --- Members ---

    std::string searchText;
    std::string requestedTab;   // a tab to bring forward at the next shown draw; empty when none
    std::string selectedAsset;  // package path selected in the Package tab; empty when none
    std::map<std::string, Tex> textureCache;
    std::int64_t textureCacheRevision = -1;  // the filesRevision textureCache belongs to
    float previewAngle = 0;                  // the mesh preview's turn, radians
    std::string platformIdText;
    std::string platformStatus;
    std::string platformBytes;
    std::unique_ptr<brivel::AudioEngine> previewEngine;
    std::shared_ptr<brivel::Sound> previewSound;
    brivel::AssetStore* previewAssetStore = nullptr;  // the store previewEngine was opened with
    std::string playingContentId;

private:
    void drawObjects(StudioContext& ctx);
    void drawModels(StudioContext& ctx);
    void drawPackageAssets(StudioContext& ctx);
    void drawPlatform(StudioContext& ctx);
    void drawMaterials(StudioContext& ctx);
    void releaseTextures();

    // The engine drops the voices of sounds outside a data model, so the preview sound lives in
    // a private one of its own.
    std::shared_ptr<brivel::DataModel> previewModel_;
};

// The kind of a package file by its lower-cased extension: "Texture", "Mesh", "Audio", "Model"
// (".json" under "models/"), "Data" (other ".json") or "File".
std::string packageFileKind(const std::string& path);

// True when `query` is empty or occurs in `name`, ASCII letters compared without case.
bool toolboxMatches(const std::string& name, const std::string& query);

}  // namespace studio
