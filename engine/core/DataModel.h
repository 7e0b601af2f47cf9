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
    // taken apart (signals disconnected first, so no handler runs, then destroyed and its
    // instance references cleared), even while references inside it or pointers got from the
    // tree remain.
    static std::shared_ptr<DataModel> create();

    int64_t PlaceId = 0;
    int64_t GameId = 0;
    int64_t PlaceVersion = 0;
    std::string JobId;
    std::string gameName;
    bool singlePlayer = true;  // false for a game played on a dedicated server
    double gameTime = 0;       // seconds, advanced by the game session each frame
    double serverTimeOffset = 0;  // seconds added to the local clock to read the server's clock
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

    // The services made by getService, or null before that and once they are destroyed. The
    // service classes other than the workspace are defined by the classes library: include
    // their headers to call these.
    Workspace* workspace() const;
    template <class T = Players>
    T* players() const { return static_cast<T*>(cached(ServiceSlot::Players)); }
    template <class T = Lighting>
    T* lighting() const { return static_cast<T*>(cached(ServiceSlot::Lighting)); }
    template <class T = RunService>
    T* runService() const { return static_cast<T*>(cached(ServiceSlot::RunService)); }
    template <class T = UserInputService>
    T* userInputService() const { return static_cast<T*>(cached(ServiceSlot::UserInputService)); }
    template <class T = TweenService>
    T* tweenService() const { return static_cast<T*>(cached(ServiceSlot::TweenService)); }
    template <class T = Debris>
    T* debris() const { return static_cast<T*>(cached(ServiceSlot::Debris)); }

private:
    // The services kept at hand, each found by its class name.
    enum class ServiceSlot { Workspace, Players, Lighting, RunService, UserInputService, TweenService, Debris, Count };

    Instance* cached(ServiceSlot slot) const;
    void cacheService(const std::shared_ptr<Instance>& service);

    std::weak_ptr<Instance> services_[static_cast<size_t>(ServiceSlot::Count)];
};

}  // namespace brivel
