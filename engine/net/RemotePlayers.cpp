// The other players of a temporary-multiplayer game: their avatars, smooth motion between the
// relayed samples, animation and hats.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <numbers>

#include "classes/Animation.h"
#include "classes/AnimationTrack.h"
#include "classes/Animator.h"
#include "classes/Humanoid.h"
#include "classes/Player.h"
#include "classes/Players.h"
#include "core/BasePart.h"
#include "core/DataModel.h"
#include "core/Format.h"
#include "core/Log.h"
#include "core/Model.h"
#include "core/Workspace.h"
#include "net/HatDownloader.h"
#include "net/TempMultiplayer.h"
#include "physics/CharacterLoader.h"

namespace brivel {
namespace {

constexpr double kTeleportDistance = 40;
constexpr double kMaxExtrapolation = 0.15;

// The angle brought into [-pi, pi].
double wrapAngle(double angle) {
    constexpr double kPi = std::numbers::pi;
    while (angle > kPi) angle -= 2 * kPi;
    while (angle < -kPi) angle += 2 * kPi;
    return angle;
}

CFrame poseFrame(const Vec3& position, double yaw) {
    CFrame frame = CFrame::fromAxisAngle({0, 1, 0}, yaw);
    frame.position = position;
    return frame;
}

bool ready(const std::future<std::vector<ItemModel>>& task) {
    return task.valid() && task.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

}  // namespace

void TempMultiplayer::Interpolator::push(Sample sample) {
    if (!samples.empty()) {
        const Sample& last = samples.back();
        if (sample.time <= last.time) sample.time = last.time + 0.001;
        if ((sample.position - last.position).length() > kTeleportDistance) {
            samples.clear();
        } else {
            double gap = sample.time - last.time;
            if (gap > std::max(3 * interval, 0.3)) {
                Sample hold = last;
                hold.time = sample.time - interval;
                // A hold that would not come after the newest sample adds nothing.
                if (hold.time > last.time) samples.push_back(std::move(hold));
            } else {
                interval += (gap - interval) * 0.1;
                jitter += (std::abs(gap - interval) - jitter) * 0.1;
            }
        }
    }
    samples.push_back(std::move(sample));
    while (samples.size() > kMaxSamples) samples.pop_front();
}

void TempMultiplayer::Interpolator::advanceDelay(double dt) {
    double target = std::clamp(interval * 1.25 + jitter * 2 + 0.03, 0.1, 0.5);
    playbackDelay += (target - playbackDelay) * std::min(1.5 * dt, 1.0);
}

bool TempMultiplayer::Interpolator::sample(double now, Vec3& position, double& yaw, Vec3& velocity,
                                           const Sample*& nearest) {
    if (samples.empty()) return false;
    const double t = now - playbackDelay;
    while (samples.size() > 2 && t >= samples[1].time) samples.pop_front();
    const Sample& p = samples.front();
    velocity = {};
    nearest = &p;
    if (samples.size() >= 2 && t > p.time) {
        const Sample& q = samples[1];
        const double span = std::max(q.time - p.time, 0.001);
        velocity = (q.position - p.position) / span;
        if (t >= q.time) {
            position = q.position + velocity * std::min(t - q.time, kMaxExtrapolation);
            yaw = q.yaw;
            nearest = &q;
        } else {
            const double a = (t - p.time) / span;
            position = p.position + (q.position - p.position) * a;
            yaw = wrapAngle(p.yaw + wrapAngle(q.yaw - p.yaw) * a);
            nearest = a < 0.5 ? &p : &q;
        }
        return true;
    }
    position = p.position;
    yaw = p.yaw;
    return true;
}

void TempMultiplayer::applySnapshot(const Snapshot& snapshot) {
    for (auto& [id, remote] : remotes) remote.seen = false;
    for (const RemoteState& state : snapshot.players) {
        if (userId != 0 && state.userId == userId) continue;
        auto found = remotes.find(state.userId);
        if (found == remotes.end()) {
            if (remotes.size() < kMaxRemotes) createRemote(state, snapshot.receivedAt);
            continue;
        }
        Remote& remote = found->second;
        remote.seen = true;
        if (state.avatar.hatIds != remote.hats) requestHats(remote, state.avatar.hatIds);
        double time = snapshot.receivedAt;
        if (state.time != -1) {
            if (state.time == remote.lastServerTime) continue;
            remote.lastServerTime = state.time;
            double candidate = snapshot.receivedAt - state.time;
            if (!remote.hasClockOffset || candidate < remote.clockOffset) {
                remote.clockOffset = candidate;
                remote.hasClockOffset = true;
            }
            remote.clockOffset += 0.0005;
            time = state.time + remote.clockOffset;
        }
        remote.interpolator.push({time, state.position, state.yaw, state.state, state.speed});
    }
    for (auto it = remotes.begin(); it != remotes.end();) {
        if (it->second.seen) {
            ++it;
        } else {
            removeRemote(it->second);
            it = remotes.erase(it);
        }
    }
}

void TempMultiplayer::removeRemote(Remote& remote) {
    for (auto& track : remote.tracks) {
        if (track) track->stop(0);
    }
    if (remote.hatTask.valid() && hatDownloader) hatDownloader->cancel(remote.hatJob);
    remote.hatTask = {};
    if (remote.character) remote.character->destroy();
    if (remote.player) remote.player->destroy();
}

void TempMultiplayer::createRemote(const RemoteState& state, double receivedAt) {
    auto players = dataModel.findService("Players");
    Workspace* workspace = dataModel.workspace();
    if (!players || !workspace) return;

    Remote remote;
    remote.player = std::make_shared<Player>();
    remote.player->Name = state.name;
    remote.player->DisplayName = state.name;
    remote.player->UserId = state.userId;
    remote.player->setParent(players);

    const AvatarData& avatar = state.avatar;
    bool hasColour = avatar.head.valid || avatar.torso.valid || avatar.leftArm.valid || avatar.rightArm.valid ||
                     avatar.leftLeg.valid || avatar.rightLeg.valid;
    bool dressed = hasColour || !avatar.itemIds.empty() || !avatar.hats.empty();
    remote.character = CharacterLoader::buildRig(state.name, dressed ? &avatar : nullptr);
    remote.character->pivotTo(poseFrame(state.position, state.yaw));
    remote.player->setCharacter(remote.character);
    remote.character->setParent(workspace->shared_from_this());

    remote.humanoid = std::dynamic_pointer_cast<Humanoid>(remote.character->findFirstChildWhichIsA("Humanoid"));
    remote.rootPart = remote.character->PrimaryPart.lock();
    if (remote.humanoid) {
        if (auto animator = std::dynamic_pointer_cast<Animator>(remote.humanoid->findFirstChildWhichIsA("Animator"))) {
            for (std::size_t i = 0; i < remote.tracks.size(); ++i) {
                auto animation = std::make_shared<Animation>();
                animation->Name = kTrackNames[i];
                animation->AnimationId = kTrackIds[i];
                try {
                    remote.tracks[i] = animator->loadAnimation(animation);
                } catch (const std::exception& e) {
                    Log::write(LogLevel::Warn, "Multiplayer", format("Remote animation unavailable: %s", e.what()));
                }
            }
        }
    }
    remote.seen = true;
    remote.interpolator.push({receivedAt, state.position, state.yaw, state.state, state.speed});

    Remote& stored = remotes[state.userId] = std::move(remote);
    if (!state.avatar.hatIds.empty()) requestHats(stored, state.avatar.hatIds);
}

void TempMultiplayer::requestHats(Remote& remote, const std::vector<long long>& hatIds) {
    remote.hats = hatIds;
    // A superseded download that has not started is dropped; one that runs finishes unseen.
    if (remote.hatTask.valid() && hatDownloader) hatDownloader->cancel(remote.hatJob);
    remote.hatTask = {};
    if (api && !hatIds.empty()) {
        if (!hatDownloader) hatDownloader = std::make_unique<HatDownloader>(*api);
        remote.hatTask = hatDownloader->request(hatIds, remote.hatJob);
    } else if (remote.character) {
        CharacterLoader::applyHats(*remote.character, {});
    }
}

void TempMultiplayer::pollHats(Remote& remote) {
    if (!ready(remote.hatTask)) return;
    std::vector<ItemModel> items;
    bool ok = true;
    try {
        items = remote.hatTask.get();
    } catch (...) {
        ok = false;
    }
    remote.hatTask = {};
    if (ok && remote.character) CharacterLoader::applyHats(*remote.character, items);
}

void TempMultiplayer::moveRemotes(double dt) {
    const double t = now();
    for (auto& [id, remote] : remotes) {
        if (!remote.character || !remote.rootPart) continue;
        remote.interpolator.advanceDelay(dt);
        Vec3 position, velocity;
        double yaw = 0;
        const Sample* nearest = nullptr;
        if (!remote.interpolator.sample(t, position, yaw, velocity, nearest)) continue;
        remote.rootPart->setCFrame(poseFrame(position, yaw));
        animate(remote, velocity, nearest, dt);
    }
}

void TempMultiplayer::animate(Remote& remote, const Vec3& velocity, const Sample* sample, double dt) {
    const double k = std::min(10 * dt, 1.0);
    remote.smoothedVelocity = remote.smoothedVelocity + (velocity - remote.smoothedVelocity) * k;

    std::string state = sample ? sample->state : std::string();
    double speed = sample ? sample->speed : -1;
    const Vec3& v = remote.smoothedVelocity;
    if (speed < 0) speed = std::sqrt(v.x * v.x + v.z * v.z);
    if (state.empty()) state = v.y > 4 ? "Jumping" : v.y < -6 ? "Freefall" : "Running";

    int track = 0;
    HumanoidStateType humanoidState = HumanoidStateType::Running;
    double fade = 0.25;
    if (state == "Jumping") {
        track = 2, humanoidState = HumanoidStateType::Jumping, fade = 0.1;
    } else if (state == "Freefall") {
        track = 3, humanoidState = HumanoidStateType::Freefall, fade = 0.3;
    } else if (speed > 0.5) {
        track = 1, fade = 0.2;
    }

    if (remote.humanoid && remote.humanoid->state != HumanoidStateType::Dead) remote.humanoid->setState(humanoidState);

    const double playbackSpeed = track == 1 ? std::clamp(speed / 16, 0.3, 3.0) : 1.0;
    const auto& chosen = remote.tracks[static_cast<std::size_t>(track)];
    if (!chosen) return;
    if (remote.currentTrack == track) {
        chosen->Speed = playbackSpeed;
        return;
    }
    if (remote.currentTrack >= 0) {
        if (const auto& current = remote.tracks[static_cast<std::size_t>(remote.currentTrack)]) current->stop(fade);
    }
    remote.currentTrack = track;
    chosen->play(fade, 1, playbackSpeed);
}

}  // namespace brivel
