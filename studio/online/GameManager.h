#pragma once
// The studio's platform window and web job runner: the signed-in account, the user's games and
// their settings, platform assets, live servers and script error reports.

#include <atomic>
#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "studio/online/api/LivePlayer.h"
#include "studio/online/api/PlatformAsset.h"
#include "studio/online/api/StudioApi.h"
#include "studio/online/api/StudioGame.h"
#include "studio/online/api/StudioSession.h"

struct GLFWwindow;

namespace studio {

class SharedSession;
struct Settings;
struct StudioContext;

// The open command that the "brivel-studio" scheme should run: the running studio's path and the
// link placeholder, as written in its desktop entry's Exec key.
std::string protocolCommand();

// One per studio, owned by the shell; neither copied nor moved. Every operation runs on the UI
// thread. Web work runs as jobs, each on a thread of its own with its own copy of the client; a
// job's completion runs on the UI thread in update(), in the order the jobs were started. A job
// belongs to the sign-in it was started under: its requests use that sign-in's session as a
// refresh renews it, and it is dropped, its completion never run, when that sign-in ends.
class GameManager {
public:
    using Completion = std::function<void()>;
    using Work = std::function<Completion(StudioApi)>;

    // A running job: the label shown while it runs, the completion its work returns, and the
    // sign-in it belongs to (null: none made through this manager).
    struct Job {
        std::string label;
        std::future<Completion> result;
        std::shared_ptr<SharedSession> owner;
    };

    GameManager();
    // Sets cancelUpload, aborts running transfers, waits for every job and drops their completions.
    ~GameManager();
    GameManager(const GameManager&) = delete;
    GameManager& operator=(const GameManager&) = delete;

    // --- Jobs, session, status (the window) ---

    // Starts a job whose client follows the current sign-in's session.
    void run(const std::string& label, Work work);
    // Runs the completions of finished jobs without waiting, then starts a due session refresh.
    void update();
    // Blocks until no job is left, running completions on the way.
    void waitForJobs();
    // Sets the status line and writes it to the output log (category "Brivel").
    void setStatus(const std::string& text, bool isError);
    // The status line as a warning: a failure the user may retry that changed nothing.
    void setWarning(const std::string& text);
    // The client value for a new job: the settings' bases (built-in ones without settings) and
    // the session.
    StudioApi api() const;
    // The entry of `games` with that id, or null.
    StudioGame* findGame(std::int64_t id);
    // Appends a line to the publish log; any thread.
    void publishLog(const std::string& line);
    // True while signed in.
    bool signedIn() const { return !session.sessionToken.empty(); }
    // The window "Brivel"; `open` is cleared by its close button.
    void draw(StudioContext& ctx, bool* open);

    // --- Sign-in and the link scheme ---

    // Exchanges a link token for a session in a job; an empty token does nothing.
    void signInWithLaunchToken(const std::string& linkToken);
    // A sign-in link's token from outside the studio: taken at once while a sign-in that this
    // studio started waits for it, or when `fromUser` (the automation's own command); otherwise
    // kept until the user answers the question drawLinkQuestion shows.
    void acceptSignInLink(const std::string& linkToken, bool fromUser);
    // Opens the sign-in page in the browser (registering the scheme first when needed).
    void openBrowserSignIn();
    // Forgets the session, ends its jobs (their completions are dropped) and clears every list,
    // selection and loaded flag of the account; the status, the publish log, the search text and
    // the asset filter and page stay.
    void signOut();
    // True when the "brivel-studio" scheme opens this very program (its command compared exactly)
    // and is the scheme's default handler.
    static bool protocolRegistered();
    // Registers the scheme for this program; false with `error` set on failure.
    static bool registerProtocol(std::string& error);
    // The account row at the top of the window.
    void drawAccount();
    // The full-window sign-in screen, drawn instead of the whole interface while signed out.
    void drawLoginScreen();
    // The question about a sign-in link this studio did not ask for; drawn every frame by the
    // shell (and by the sign-in screen), outside any window. It waits while another popup is open.
    void drawLinkQuestion();
    // The user's answer to that question: sign in with the kept link, or forget it.
    void answerLinkQuestion(bool signIn);

    // --- Games ---

    // Starts "Loading games" when signed in.
    void refreshGames();
    // The Games tab's actions: each starts its job ("Creating game", "Saving game settings" with
    // editGame, "Downloading source", "Publishing version").
    void createGame(const std::string& name, const std::string& mode, int maxPlayers);
    void saveGameSettings(std::int64_t gameId);
    void downloadSource(const StudioGame& game, std::int64_t version);
    void publishVersion(std::int64_t gameId, std::int64_t version);
    void drawGames(StudioContext& ctx);
    void drawGameDetails(StudioContext& ctx, StudioGame& game);
    // Links the open project to the game: its gameId and publishedVersion become the game's, and
    // it is marked changed (not saved).
    void linkProject(StudioContext& ctx, const StudioGame& game);

    // --- Publishing ---

    // Zips the project's files on this thread, then starts "Publishing": the game created when
    // the project has none, its settings sent, the archive uploaded and waited for, and with
    // `makeLive` the new version made live. A failure to build the archive is a "FAILED: " line
    // and starts nothing.
    void startPublish(StudioContext& ctx, bool makeLive);
    // The publish tab inside the shell's publish dialog; `canPublish` is false when the
    // pre-publish checks found errors.
    void drawPublish(StudioContext& ctx, bool canPublish);
    // The publish tab's "Make v<n> live": "Publishing version" reporting to the publish log.
    void makeUploadLive(std::int64_t gameId, std::int64_t version);

    // --- Assets, live servers, error reports ---

    void drawAssets(StudioContext& ctx);
    void drawServers(StudioContext& ctx);
    // The asset's content id set as `property` on every selected instance whose class has it, as
    // the one undo step "Set <property>"; false (no step) when none has it.
    static bool setOnSelection(StudioContext& ctx, const std::string& property, const std::string& contentId);
    // True when a selected instance's class has the property.
    static bool selectionHas(const StudioContext& ctx, const std::string& property);
    // Starts "Loading assets" for the current filter and page.
    void loadAssets();
    // Reads, checks and uploads the files, each upload a job of its own.
    void uploadFiles(const std::vector<std::string>& paths);
    // Starts "Loading players" for a game id above 0; another game than the one listed empties
    // the list first.
    void loadPlayers(std::int64_t gameId);
    // Starts "Shutting down servers" for the game.
    void shutdownServers(std::int64_t gameId);
    // Opens the shut-down question when confirmShutdown is set and draws it while open; "Shut down"
    // shuts down serversGameId's servers.
    void drawShutdownQuestion(const char* popupId);
    // Reports a play-test script error of the game, at most 20 in any 60 s.
    void reportScriptError(std::int64_t gameId, std::int64_t version, const std::string& text);

    // The wall clock in milliseconds since the Unix epoch; tests may replace it.
    std::function<std::int64_t()> wallClock;

    // --- Fields ---

    std::function<void(std::map<std::string, std::string>, const StudioGame&, std::int64_t)> onOpenSource;
    Settings* settings = nullptr;  // not owned; the manager works without it
    GLFWwindow* window = nullptr;  // the main window
    StudioSession session;         // an empty token: signed out
    std::vector<Job> jobs;         // in the order they were started
    // Jobs of a sign-in that ended, still running; waited for only by the destructor.
    std::vector<std::future<Completion>> droppedJobs;
    bool refreshing = false;
    std::string statusText;
    bool statusError = false;
    bool statusWarning = false;
    std::vector<StudioGame> games;
    bool gamesLoaded = false;
    std::int64_t selectedGameId = 0;
    StudioGame editGame;
    std::int64_t editGameId = -1;  // -1 forces a reload of editGame
    std::string gameFilter;
    std::string newGameName = "My Game";
    std::int32_t newGameMode = 0;  // 0 "singleplayer", 1 "dedicated"
    std::int32_t newGameMaxPlayers = 12;
    std::int64_t openVersion = 0;
    std::int64_t liveVersion = 0;
    std::atomic<bool> publishing{false};
    std::atomic<bool> cancelUpload{false};
    std::mutex publishMutex;
    std::vector<std::string> publishLines;
    bool makeLive = true;
    std::int64_t lastUploadVersion = 0;
    std::int64_t lastUploadGameId = 0;
    std::vector<PlatformAsset> assets;
    std::int32_t assetTypeIndex = 0;  // 0 All, 1 mesh, 2 texture, 3 sound, 4 animation
    std::int32_t assetPage = 1;
    std::int32_t assetNextPage = 0;
    std::int64_t selectedAssetId = 0;
    bool assetsLoaded = false;
    std::int64_t serversGameId = 0;  // 0 takes the project's game
    std::vector<LivePlayer> livePlayers;
    bool playersLoaded = false;
    std::int64_t playersGameId = 0;  // the game that livePlayers and playersLoaded are about
    bool confirmShutdown = false;

    // A sign-in this studio started waits for its link, since signInStartedAt (wall clock, ms);
    // it lapses after kSignInWaitMs, so a link much later is asked about like any other.
    bool signInPending = false;
    std::int64_t signInStartedAt = 0;
    // A link token that waits for the user's answer; empty: none.
    std::string linkToConfirm;
    // When the last session refresh started (wall clock, ms); 0: never.
    std::int64_t lastRefreshAttempt = 0;
    // Send times of the script error reports of the last minute, oldest first.
    std::vector<std::int64_t> reportTimes;

    static constexpr std::int64_t kSignInWaitMs = 600000;
    static constexpr std::int64_t kRefreshAheadMs = 300000;
    static constexpr std::int64_t kRefreshRetryMs = 360000;
    static constexpr std::int64_t kMinRefreshIntervalMs = 30000;
    static constexpr std::int64_t kReportWindowMs = 60000;
    static constexpr std::size_t kMaxReports = 20;

private:
    // The session of the current sign-in, shared with its jobs; null while signed out or signed
    // in from outside (a session written into `session` directly).
    std::shared_ptr<SharedSession> sharedSession;

    std::int64_t now() const;
    // Ends the current sign-in: its session, its jobs and everything loaded for its account.
    void endSession();
    // The game of the open project; 0 while there is none.
    static std::int64_t projectGameId(const StudioContext& ctx);
    void startRefresh();
    void startLoadGames();
};

}  // namespace studio
