#pragma once
// The studio's one application object: start-up and exit, the main window and its frame loop,
// and everything that lives as long as the process.
//
// A panel or tool not built yet gets its member at its marked place in the member list below
// (construction order is the list's order) and its calls at the marked steps of frame() in
// StudioFrame.cpp.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "studio/editing/ExplorerPanel.h"
#include "studio/editing/PropertiesPanel.h"
#include "studio/editing/TerrainEditor.h"
#include "studio/editing/Toolbox.h"
#include "studio/editing/Viewport.h"
#include "studio/editing/model/Editor.h"
#include "studio/online/GameManager.h"
#include "studio/online/api/Publisher.h"
#include "studio/online/api/ValidationReport.h"
#include "studio/projects/play/PlayRuntime.h"
#include "studio/scripting/ScriptEditorPanel.h"
#include "studio/shell/DockLayout.h"
#include "studio/shell/RecoveryScan.h"
#include "studio/shell/SessionLock.h"
#include "studio/shell/SingleInstance.h"
#include "studio/shell/StudioContext.h"
#include "studio/shell/base/PackageFiles.h"
#include "studio/shell/base/Settings.h"

struct GLFWwindow;

namespace brivel {
class GlfwUse;
}

namespace studio {

struct OutputEntry;

inline constexpr const char* kStudioVersion = "1.0.0";
inline constexpr const char* kEngineVersion = "0.1.0";

class StudioApp {
public:
    using RecoveryItem = studio::RecoveryItem;

    // Members at their defaults; stores the application for the native callbacks. One per process.
    StudioApp();
    // Forgets the application for the callbacks, shutdown(), then the members in reverse order.
    ~StudioApp();
    StudioApp(const StudioApp&) = delete;
    StudioApp& operator=(const StudioApp&) = delete;

    // The application of the process, null outside its life; what native callbacks go through.
    static StudioApp* current();

    // The whole life of the studio: start(), the main loop while `running` and no termination
    // signal came, finish() (finishOnSignal() after such a signal). `args` is
    // the command line with the program's path at index 0 (never looked at). Returns the exit
    // code: 0 after a normal end and when the link went to another studio, 1 when the main window
    // cannot be made or an automation command was refused.
    int run(const std::vector<std::string>& args);
    // Start-up up to the main loop. Returns -1 when the loop should run, else the exit code.
    int start(const std::vector<std::string>& args);
    // One pass of the main loop: window events and links, then a frame, or, while the window is
    // minimised, a short wait and the autosave only.
    void loopOnce();
    // After the loop: the exit steps; returns the exit code (1 after a refused automation
    // command, else 0).
    int finish();
    // After the loop when SIGTERM, SIGHUP or SIGINT ended it: unsaved work is written as a
    // recovery copy (as the crash path writes it), the settings are saved and the lock released,
    // without a question; returns 128 + the signal.
    int finishOnSignal(int signalNumber);
    // When the connection to the display breaks (inside Xlib, on the main thread; nothing may
    // draw or call GLFW again): unsaved work is written as a recovery copy unless the end under
    // way has kept it or let it go, the log says why the studio ends, the settings are saved and
    // the locks released; then the process ends, by the termination signal that came when one did,
    // else with status 1. Never returns.
    [[noreturn]] void endOnLostDisplay();

    // True when a studio already running took the link.
    bool forwardToRunningInstance(const std::string& link);
    // Acts on a "brivel-studio:" link (start-up, another studio's message, automation). A sign-in
    // link is taken at once only while a sign-in the studio started waits for it, or when it comes
    // `fromUser` (the automation's own command file); otherwise the user is asked first.
    void handleProtocolUrl(const std::string& url, bool fromUser = false);
    // Ends the window, Dear ImGui and GLFW, and deletes the session lock; tears down only what
    // exists, so it is safe to call twice.
    void shutdown();

    // Makes everything visible: GLFW, the window, Dear ImGui and its back ends. False with `error`
    // ("GLFW initialisation failed", "cannot create the main window", or the GL back end's).
    bool initWindow(std::string& error);
    // Adds the three fonts to the atlas at contentScale × uiScale.
    void loadFonts();
    // The theme of settings.darkTheme at contentScale × uiScale.
    void applyTheme();
    // The hooks between GLFW, Dear ImGui and the play test.
    void installInputHooks();
    // Files dropped on the window: the last ".bvpk" among them opens (through requestAction), the
    // others go to the toolbox's import.
    void dropFiles(const std::vector<std::string>& paths);
    // One frame, in the order documented in StudioFrame.cpp.
    void frame();
    // Step 8 of the frame while signed in: the shell, its layout and its panels, its modals and
    // the shortcuts.
    void drawShell();
    // True while nobody is signed in.
    bool loginRequired() const;
    // Ends a running or paused play test: the runtime stops, the play cursor is released, and the
    // output log says "Stopped" (category "Play"). Nothing while no play test runs.
    void stopPlay();
    // Steps 2 to 4 of the frame: a play test that asked to stop, or whose user signed out, ends;
    // context.playing follows the runtime.
    void updatePlayState();
    // Captures or releases the cursor for the play view.
    void updatePlayCursor();
    void forwardScriptErrors();
    void updateTitle();
    // Writes the back buffer of the frame just drawn to `screenshotPath` as a PNG.
    void captureScreenshot();
    // One automation step; a no-op while there is neither a command nor a screenshot path. While
    // nobody is signed in, a command that acts on what the sign-in screen hides is refused with an
    // error line (log file and output log) naming its verb, and sets automationRefused.
    void runAutomation();
    // Whether the open project has unsaved changes. A plain read, safe in a signal handler.
    bool unsavedChanges() const;
    // Runs `action` now, or, while the project has unsaved changes, keeps it (replacing any kept
    // one) for the "Unsaved changes" question.
    void requestAction(std::function<void()> action);
    // requestAction of ending the main loop: the window's close button and the menu's Exit.
    void requestExit();
    // The default layout: default split ratios, and the panels' first front tabs.
    void buildDefaultLayout();

    // --- Project file actions (ProjectActions.cpp). None asks about unsaved changes: callers that
    // replace the project go through requestAction. Every outcome is one output-log line
    // (category "Studio"); a failure leaves the open project as it was.

    // Replaces the project with a new one from the template `name` (bin/studio/templates).
    void newProject(const std::string& name);
    // Replaces the project with the package at `path` (made absolute); a failure also sets
    // problemText.
    void openProject(const std::filesystem::path& path);
    // Asks for a package with the open dialog (answered in a later frame), then openProject.
    void openProjectDialog();
    // saveTo the project's own path, or through saveAs when it has none. True when saved now;
    // false after a failure (problemText set, the project stays dirty) and when the save dialog
    // had to be asked, whose answer saves in a later frame. `onSaved` runs after a successful
    // save, now or then (the unsaved-changes question's "Save" continues with it).
    bool save(std::function<void()> onSaved = {});
    // Saves to `path` (made absolute), which becomes the project's path only when the file was
    // written; a failure leaves the project's path, its unsaved state and the disk as they were.
    // Otherwise as save().
    bool saveTo(const std::filesystem::path& path, std::function<void()> onSaved = {});
    // Asks for a file with the save dialog and returns false; on an answer saveTo that file, the
    // project taking, while unnamed or "Untitled", the file's stem as its name (kept only when the
    // save worked). A cancelled dialog does nothing.
    bool saveAs(std::function<void()> onSaved = {});
    // Once a frame: after autosaveIntervalSec without an autosave, a changed project is written
    // as a recovery copy, or into its own file when autosaveToProjectFile says so.
    void autosave();
    // The crash path's save: a dirty project's recovery copy of this studio's own (beside any
    // copy still waiting for a decision), nothing logged, no interface call. True when a copy was
    // written; false with nothing unsaved, or with the reason in `error` when given.
    bool emergencySave(std::string* error = nullptr);
    // Loads the development signing key the editor signs saves with; a missing or malformed seed
    // is one warning, and saves are then unsigned.
    void loadSigningKey();
    // The viewport's edit camera at its reset pose.
    void resetCamera();

    // --- Menus, toolbar and shortcuts (StudioMenus.cpp, StudioToolbar.cpp) ------------------------

    // The main menu bar; a chosen entry acts at once, inside the call.
    void drawMenuBar();
    // The toolbar strip under the menu bar; clicks act at once.
    void drawToolbar();
    // The toolbar's height in pixels for the current font, padding and label setting.
    float toolbarHeight() const;
    // Help > Documentation: hands the file to the desktop's opener; a missing file, or an opener
    // that cannot be started, is an error line in the Output panel.
    void openDocumentation(const std::filesystem::path& file);
    // Tests the global key chords once per frame (a held chord acts once); none acts while a popup
    // (a modal, a menu) shows or in the frame after one closed.
    void handleShortcuts();
    // Selects every direct child of the workspace, in child order, except cameras and "Terrain".
    void selectAllInWorkspace();
    // One undo step `changeName` setting the boolean `property` on every selected part; nothing
    // (no step) when no part is selected.
    void setOnSelectedParts(const char* property, bool value, const char* changeName);
    // Pauses a running play test, resumes a paused one.
    void togglePause();
    // Starts a play test from the files a save would write; nothing while one runs.
    void play();
    // Runs the pre-publish checks into validationReport, logs their totals ("Validate"), and with
    // `show` shows and focuses the "Validation" panel.
    void runValidation(bool show);
    // "Assets from Files...": the multi-file dialog, whose paths go to the toolbox's import.
    void importAssetsDialog();

    // --- Export and import (ExportActions.cpp). Every outcome is one output-log line (category
    // "Studio"); the exports change nothing in the project.

    // Runs the checks (errors only warn), asks for a file, and writes the package signed with the
    // development key, which the client plays in its debug mode.
    void exportPackage();
    // Asks for a file and writes the unsigned package body.
    void exportUnsignedBody();
    // Asks for a file and writes the selected non-service instances as a model file: one subtree
    // document alone, or an array of them. Nothing with an empty selection.
    void exportSelectionAsModel();
    // Asks for a model file and inserts its documents under the Workspace at the insertion point,
    // as the undo step "Insert model"; the new roots become the selection.
    void importModelFile();
    // Opens a game's downloaded source as a new, unsaved project linked to the game and version,
    // through requestAction. A failure leaves the open project as it was.
    void openSourceBundle(PackageFiles files, const StudioGame& game, std::int64_t version);
    // The "Validation" panel while `showValidation` is set: the last report's issues.
    void drawValidation();
    // The "Recover unsaved work" modal: opens once when recoveryOffered is set; each copy can be
    // restored (replacing the project at once, unsaved) or discarded (its files deleted).
    void drawRecovery();
    // The "Welcome to Brivel Studio" modal while no recovery is offered: templates, recent
    // projects, the open dialog and the games window. The first three replace the project, so
    // they go through requestAction.
    void drawWelcome();

    // --- Shell panels and dialogs (ShellPanels.cpp, OutputPanel.cpp, ShellDialogs.cpp) -----------

    // The "Output" panel while `showOutput` is set: the log's lines by level and filter text. A
    // click on a line that names a script location goes to openScriptLocation after the panel.
    void drawOutput();
    // Shows the script at the line through `openScriptAt`; when there is no hook or it does not
    // find the script, warns "<path> is not in the current project" (category "Studio").
    void openScriptLocation(const std::string& path, int line);
    // The "Icon Gallery" window while `showIconGallery` is set: every icon with its name.
    void drawIconGallery();
    // The status bar across the bottom of the work area. Its autosave and account items, at the
    // right end, are left out when they do not fit beside the others.
    void drawStatusBar();
    // The status bar's autosave item: "Autosave off" for an interval of 0 or less, else
    // "Autosave <seconds>s".
    static std::string autosaveStatus(int intervalSec);
    // Every modal: the one-shot requests open theirs, "Problem" opens while `problemText` is set.
    // A request waits while another popup is open, so two modals never replace each other.
    void drawModals();
    // The "Publish to Brivel" modal: opened by showPublishDialog (running the checks first), the
    // project's game settings, the checks' totals and the games manager's publish tab.
    void drawPublishDialog();
    // The "Settings" modal; its Cancel is cancelSettings().
    void drawSettingsDialog();
    // Takes back the dialog's live changes: the settings as start-up would read them from
    // "settings.json" (defaults for what the file lacks; the server addresses, which the file
    // never sets, kept), and the theme again when the reload changed `darkTheme`.
    void cancelSettings();
    // The rows the Output panel showed in its last frame.
    std::size_t outputRowsShown() const { return outputRows_.size(); }
    // The GL renderer of the window's context; empty before the window exists.
    const std::string& adapterName() const { return adapterName_; }

    // The window title for a project's display name: "Brivel Studio - <name>", " *" appended
    // while changes are unsaved.
    static std::string windowTitle(const std::string& displayName, bool unsaved);

    // --- Members, in construction order ---------------------------------------------------------

    GLFWwindow* window = nullptr;  // the main window (also its native handle on this platform)
    int backBufferWidth = 0;       // the framebuffer size the frame last drew at
    int backBufferHeight = 0;
    bool running = true;
    float contentScale = 1.0f;  // the window's content scale, at least 1
    Settings settings;
    // Start-up's first step, taken before the editor builds its first project's data model.
    bool classesRegistered = registerClasses();
    // The project, selection and history, and the signing key saves use.
    Editor editor;
    StudioContext context;
    // The 3D view and its renderer.
    Viewport viewport;
    ExplorerPanel explorer;
    PropertiesPanel properties;
    // One window per open script, in the centre region.
    ScriptEditorPanel scriptEditor;
    Toolbox toolbox;  // the Toolbox panel: inserts, package files and their previews, platform assets
    TerrainEditor terrainEditor;  // the Terrain Editor window and the viewport's terrain brush
    // The play test; its engine log lines go to the output log.
    PlayRuntime playRuntime;
    // The direct-upload publisher; the publish dialog holds its fields while it runs.
    Publisher publisher;
    // The platform window and web jobs; it holds the session.
    GameManager gameManager;
    // The last validator result, read by the Validation panel.
    ValidationReport validationReport;
    bool validated = false;
    bool showExplorer = true;
    bool showProperties = true;
    bool showToolbox = true;
    bool showOutput = true;
    bool showTerrainEditor = true;
    bool showValidation = false;
    bool showGames = true;
    bool showIconGallery = false;
    std::uint64_t lastLogRevision = 0;  // output-log revision already examined
    std::string pendingLink;            // link from the command line
    bool cursorCaptured = false;        // the cursor is captured for the play view
    bool apiOverridden = false;         // automation replaced the server bases
    std::string savedApiBase;
    std::string savedGameServerBase;
    bool needDefaultLayout = false;  // build the default layout in the next frame
    std::function<void()> pendingAction;
    bool showUnsavedPrompt = false;
    bool showPublishDialog = false;
    bool showSettingsDialog = false;
    bool showAbout = false;
    bool showShortcuts = false;
    bool showWelcome = true;
    bool recoveryOffered = false;
    std::vector<RecoveryItem> recoveryItems;
    std::string problemText;  // text of the "Problem" modal
    std::string outputFilter;
    bool outputShowInfo = true;
    bool outputShowPrints = true;
    bool outputShowWarnings = true;
    bool outputShowErrors = true;
    std::uint64_t outputSeenRevision = 0;
    // Selects the instance of that full name alone and shows it, when it is a script, at a 1-based
    // line (0: no line); false when the project has no instance of that name. Set at construction
    // to the script editor's ScriptEditorPanel::openAt.
    std::function<bool(const std::string& path, int line)> openScriptAt;
    std::vector<std::string> automationQueue;
    std::uint64_t automationIndex = 0;
    int automationWait = 0;
    std::uint64_t frameCount = 0;  // frames completed
    std::filesystem::path screenshotPath;
    bool screenshotRequested = false;
    // Keys and characters of the "key" and "type" verbs not yet given to Dear ImGui (a character
    // is its byte value, a key its negated GLFW key number), and the key held down since the last
    // automation step. Each key stays down for one frame and up for at least one more.
    std::vector<int> automationInput;
    int automationHeldKey = -1;
    bool automationRefused = false;  // a command was refused; the run ends with status 1
    double lastAutosaveTime = 0;
    std::uint64_t lastSavedChange = 0;
    std::string lastTitle;  // title last given to the window

    // The shell's own platform parts: the panel layout, the session lock, the link listener.
    ui::DockLayout layout;
    SessionLock sessionLock;
    RecoveryLock recoveryLock;
    LinkListener linkListener;
    int focusToolboxFrames = 0;  // frames until the default layout's panels are focused

private:
    // The engine's class catalogue (once per process); true.
    static bool registerClasses();
    // Start-up's lock step: joins the running studios' recovery lock, takes the session lock when
    // no other studio holds it, and scans for recovery copies only when no other studio runs;
    // another studio's lock is left alone.
    void lockAndScanRecovery();
    // The session lock held by a forked copy of a studio that has ended (killed while the copy
    // wrote its recovery copy, which holds the lock it inherited): waits for that copy, no longer
    // than a copy's time and the kill after it, saying so in the log, so that what it writes is
    // offered by this start. True once the lock is taken.
    bool waitForEndedStudiosCopy(const std::filesystem::path& lockFile);
    // Reads the automation commands and screenshot path named by the environment.
    void readAutomationFromEnvironment();
    void runAutomationCommand(const std::string& command);
    // Gives Dear ImGui the pending characters up to the next key, or presses that key when no
    // characters come before it, unless it is the key let go in this step (`released`, else -1),
    // which must be seen up for a frame.
    void feedAutomationInput(int released);
    // The "terrain-generate" and "terrain-raise" verbs.
    void automationGenerateTerrain();
    void automationRaiseTerrain(const std::string& argument);
    // The "property" and "source" verbs.
    void automationSetProperty(const std::string& argument);
    void automationSetSource(const std::string& argument);
    void saveLayoutIfChanged(bool force);

    std::unique_ptr<brivel::GlfwUse> glfw_;
    // The end under way has kept the unsaved work or let it go (finish, finishOnSignal).
    bool endSettled_ = false;
    bool imguiContext_ = false;
    bool imguiGlfw_ = false;
    bool imguiOpenGl_ = false;
    std::filesystem::path layoutFile_;  // "layout.ini" in the data folder
    std::string adapterName_;           // the GL renderer of the window's context
    bool popupShownLastFrame_ = false;  // a popup was open when the shortcuts last ran
    // What the Insert menu's kinds took in its last frame (their scrolling region's size).
    float insertKindsWidth_ = 0;
    float insertKindsHeight_ = 0;
    // The Output panel's rows of the current frame (pointers into the log, valid under its lock)
    // and the text of the row being drawn, kept to spare allocations.
    std::vector<const OutputEntry*> outputRows_;
    std::string outputLine_;
};

}  // namespace studio
