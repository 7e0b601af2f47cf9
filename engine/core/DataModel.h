#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/Instance.h"

namespace brivel {

struct AssetStore;
class AudioPlayback;
class Debris;
class Lighting;
class PhysicsRaycast;
class Players;
class RemoteTransport;
class RunService;
class TweenService;
class UserInputService;
class Workspace;

// The root of a game tree and the parent of its services. Game thread only.
class DataModel : public Instance {
public:
    // Use create(); a data model must be owned by a shared_ptr.
    DataModel();

    // A complete game tree: the fifteen standard services, the workspace's camera and the two
    // starter script containers. Once every copy of the returned pointer is gone the tree is
    // destroyed, even while references inside it (or pointers got from the tree) remain.
    static std::shared_ptr<DataModel> create();

    int64_t PlaceId = 0;
    int64_t GameId = 0;
    int64_t PlaceVersion = 0;
    std::string JobId;
    std::string gameName;
    bool singlePlayer = true;  // false for a game played on a dedicated server
    double gameTime = 0;       // seconds, advanced by the game session each frame
    double serverTime = 0;     // the server's clock as last reported
    bool loaded = false;
    Signal Loaded;

    // The session's engine parts; not owned, null while detached.
    PhysicsRaycast* physicsWorld = nullptr;
    AudioPlayback* audioEngine = nullptr;
    AssetStore* assetStore = nullptr;
    RemoteTransport* remoteTransport = nullptr;

    // The service child of that exact class, created, named after its class, parented here and
    // locked on first request. Null when `className` is not a creatable service class.
    std::shared_ptr<Instance> getService(std::string_view className);
    // The existing service child of that exact class, or null; never creates one.
    std::shared_ptr<Instance> findService(std::string_view className) const;

    // The services made by getService, or null before that and once they are destroyed.
    Workspace* workspace() const { return workspace_; }
    Players* players() const { return players_; }
    Lighting* lighting() const { return lighting_; }
    RunService* runService() const { return runService_; }
    UserInputService* userInputService() const { return userInputService_; }
    TweenService* tweenService() const { return tweenService_; }
    Debris* debris() const { return debris_; }

private:
    void cacheService(const std::shared_ptr<Instance>& service);

    Workspace* workspace_ = nullptr;
    Players* players_ = nullptr;
    Lighting* lighting_ = nullptr;
    RunService* runService_ = nullptr;
    UserInputService* userInputService_ = nullptr;
    TweenService* tweenService_ = nullptr;
    Debris* debris_ = nullptr;
};

}  // namespace brivel
