#pragma once
// Temporary multiplayer's limits and the platform's stand-ins: docs/networking.md.

#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/MathTypes.h"
#include "platform/AvatarData.h"
#include "platform/ItemModel.h"
#include "script/host/OwnerScripts.h"

namespace brivel {

class AnimationTrack;
class BasePart;
class BrivelApi;
class DataModel;
class HatDownloader;
class HttpClient;
struct HttpRequest;
class Humanoid;
class Model;
class Player;

// The settings a session gives temporary multiplayer.
struct TempMultiplayerConfig {
    std::string serverUrl;  // base URL of the game-server host; the routes are appended as they are
    std::int64_t placeId = 0;
    std::string ticket;        // sent as "ticket" in every request body; never logged
    std::string sessionToken;  // bearer token; empty when not signed in
    std::int64_t userId = 0;   // the local player's user id
    std::int32_t syncIntervalMs = 100;
    std::int32_t requestTimeoutMs = 5000;
};

// Temporary multiplayer of a single-player game: a background worker polls the game-server
// host with the local character's state and outgoing chat; each reply brings the other
// players, chat lines and signed owner commands, which `update` hands out on the main thread.
// Every other player appears as a Player with a character that follows the relayed states.
class TempMultiplayer {
public:
    // One player entry of a reply.
    struct RemoteState {
        std::int64_t userId = 0;  // never 0
        std::string name;         // never empty
        Vec3 position;            // finite
        double yaw = 0;           // radians
        std::string state;        // at most 32 bytes; empty when absent
        double speed = -1;        // horizontal speed, at most 1000; -1 when unknown
        double time = -1;         // server time stamp in seconds; -1 when unknown
        AvatarData avatar;        // body colours and at most 3 hat ids
    };

    // One chat entry of a reply.
    struct ChatLine {
        std::int64_t id = 0;
        std::int64_t userId = 0;
        std::string name;  // may be empty
        std::string text;  // never empty
    };

    // One parsed reply.
    struct Snapshot {
        std::vector<RemoteState> players;
        std::vector<ChatLine> chat;
        std::vector<owner::OwnerScript> commands;  // at most 16
        double receivedAt = 0;                     // now() just after the reply arrived
    };

    // One pose of a remote player.
    struct Sample {
        double time = 0;  // local steady-clock seconds
        Vec3 position;
        double yaw = 0;
        std::string state;
        double speed = -1;
    };

    // Plays a remote player back a short, adaptive delay behind its newest sample.
    struct Interpolator {
        static constexpr std::size_t kMaxSamples = 64;

        std::deque<Sample> samples;  // oldest first, strictly increasing times
        double interval = 0.1;       // running mean of the time between samples
        double jitter = 0.02;        // running mean deviation of that time
        double playbackDelay = 0.15;

        // Adds a sample: forced 1 ms after the newest when not later; a move of more than 40
        // units drops the history; a long pause holds the old pose until the last interval.
        void push(Sample sample);
        // Moves the playback delay toward its target for a frame of dt seconds.
        void advanceDelay(double dt);
        // The pose to show at local time `now`; false only when there are no samples.
        bool sample(double now, Vec3& position, double& yaw, Vec3& velocity, const Sample*& nearest);
    };

    // One remote player.
    struct Remote {
        std::shared_ptr<Player> player;
        std::shared_ptr<Model> character;
        std::shared_ptr<Humanoid> humanoid;  // may be null
        std::shared_ptr<BasePart> rootPart;  // may be null
        Interpolator interpolator;
        double clockOffset = 0;
        bool hasClockOffset = false;
        double lastServerTime = -1;
        std::array<std::shared_ptr<AnimationTrack>, 4> tracks;  // Idle, Walk, Jump, Fall
        std::int32_t currentTrack = -1;
        Vec3 smoothedVelocity;
        bool seen = false;
        std::vector<long long> hats;  // the hat ids last requested
        std::future<std::vector<ItemModel>> hatTask;
        std::uint64_t hatJob = 0;  // the download's request, for cancelling it
    };

    // Remote players shown at most; further players of a reply are left out.
    static constexpr std::size_t kMaxRemotes = 100;
    static constexpr std::size_t kMaxSnapshots = 32;
    static constexpr std::size_t kMaxOutgoingChat = 20;
    static constexpr std::size_t kMaxPendingOwnerScripts = 64;
    static constexpr const char* kTrackNames[4] = {"Idle", "Walk", "Jump", "Fall"};
    static constexpr const char* kTrackIds[4] = {
        "bvcore://animations/idle.json", "bvcore://animations/walk.json",
        "bvcore://animations/jump.json", "bvcore://animations/fall.json"};

    // Main thread; all run inside update, and onSystemMessage also inside sendChat.
    // onSystemMessage gets "Connected to the multiplayer server." after the first sync that
    // succeeded, the losses and reconnections after that, and the chat rules' refusals.
    std::function<void(const std::string& name, const std::string& text)> onChatMessage;
    std::function<void(const std::string& text)> onSystemMessage;
    std::function<void(const std::string& reason, const std::string& message)> onEnded;

    // Stores the references and the settings; nothing runs and nothing is sent.
    TempMultiplayer(HttpClient& http, TempMultiplayerConfig config, DataModel& dataModel);
    // Stops the worker (a request in flight finishes first), sends "leave", removes the remote
    // players and waits for a running hat download.
    ~TempMultiplayer();
    TempMultiplayer(const TempMultiplayer&) = delete;
    TempMultiplayer& operator=(const TempMultiplayer&) = delete;

    // Starts the sync worker once; later calls do nothing. Throws the standard system error
    // when the thread cannot be created.
    void start();
    // Queues a chat line for the next request after the chat rules; a refused line gives
    // "You are sending messages too quickly." and a 21st waiting line is dropped.
    void sendChat(const std::string& text);
    // Main thread, once a frame: sends the local state along, hands out what arrived, runs
    // owner commands and moves the remote players.
    void update(double dt);

    // The base URL, "/Getserver=" and the place id, then "/" and `name` when it is not empty.
    std::string url(const std::string& name) const;
    // The steady clock in seconds.
    static double now();

    // Replaces `out` with the players, chat lines and owner commands of a reply; false with
    // `error` (and `out` unchanged) when the body is not a JSON object. Any thread.
    static bool parseSync(const std::string& body, Snapshot& out, std::string& error);
    // The reason a 403 or 410 reply gives: the body's "error" string, else `fallback`. Any thread.
    static std::string sessionEndMessage(const std::string& body, const std::string& fallback);
    // Verifies the pending owner commands and runs the accepted ones as local scripts of the
    // local player; keeps them while there is no local player.
    void runOwnerScripts();

    // The remote players by user id.
    const std::map<std::int64_t, Remote>& remotePlayers() const { return remotes; }

    // Set by the session before start; used only for the hat downloads.
    BrivelApi* api = nullptr;
    // Owner commands are verified against this key (64 hex characters).
    std::string ownerPublicKey;
    // The rules outgoing chat passes; the process-wide rules unless replaced.
    std::function<bool(std::string& text, double now)> chatRules;

private:
    // A JSON POST to url(name) with the session's headers.
    HttpRequest post(const std::string& name, const nlohmann::json& body, int timeoutMs) const;
    void worker();
    void endSession(int status, const std::string& body, const std::string& errorText);
    void applySnapshot(const Snapshot& snapshot);
    void removeRemote(Remote& remote);
    void moveRemotes(double dt);
    void createRemote(const RemoteState& state, double receivedAt);
    void requestHats(Remote& remote, const std::vector<long long>& hatIds);
    void pollHats(Remote& remote);
    void animate(Remote& remote, const Vec3& velocity, const Sample* sample, double dt);

    HttpClient& http;
    std::string serverUrl;
    std::int64_t placeId;
    std::string ticket;
    std::string sessionToken;
    std::int64_t userId;
    std::int32_t syncIntervalMs;
    std::int32_t requestTimeoutMs;
    DataModel& dataModel;

    std::thread thread;
    std::mutex mutex;
    std::condition_variable wake;
    bool running = false;

    // Shared with the worker, under the mutex.
    Vec3 localPosition;
    double localYaw = 0;
    std::string localState = "Running";
    double localSpeed = 0;
    bool hasLocalState = false;
    std::vector<std::string> outgoingChat;
    std::int64_t lastChatId = 0;
    std::vector<Snapshot> snapshots;
    std::vector<ChatLine> incomingChat;
    std::vector<std::string> systemMessages;
    bool ended = false;
    std::string endReason;
    std::string endMessage;

    // Main thread only.
    std::vector<owner::OwnerScript> pendingOwnerScripts;
    std::set<std::string> usedNonces;
    std::map<std::int64_t, Remote> remotes;
    std::unique_ptr<HatDownloader> hatDownloader;
};

}  // namespace brivel
