// Animation tracks and the animator that advances them and poses its rig's joints.
#include "classes/Animator.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "classes/Animation.h"
#include "classes/AnimationClip.h"
#include "classes/AnimationTrack.h"
#include "classes/JointInstance.h"
#include "core/BasePart.h"
#include "core/DataModel.h"
#include "core/ScriptError.h"
#include "platform/AssetStore.h"

namespace brivel {

namespace {

[[noreturn]] void throwLoadFailure(const std::string& animationId, const std::string& reason) {
    throw ScriptError("Failed to load animation \"" + animationId + "\": " + reason);
}

// Stops a track whose clip has run out: it fades out from where it is.
void endPass(AnimationTrack& track, double endTime) {
    track.TimePosition = endTime;
    track.IsPlaying = false;
    track.stopping = true;
    track.WeightTarget = 0;
    track.firePropertyChanged("IsPlaying");
    track.Stopped.fire({});
}

// Moves the weight towards its target, then the time; fires markers, loops and the end.
// Returns true when the track has faded out.
bool advance(const std::shared_ptr<AnimationTrack>& track, double dt) {
    const double rate = track->fadeTime > 0 ? dt / track->fadeTime : 1e9;
    if (track->WeightCurrent < track->WeightTarget) {
        track->WeightCurrent = std::min(track->WeightCurrent + rate, track->WeightTarget);
    } else {
        track->WeightCurrent = std::max(track->WeightCurrent - rate, track->WeightTarget);
    }
    // Steps of dt / fadeTime add up to the target only up to rounding; land on it exactly.
    if (std::fabs(track->WeightCurrent - track->WeightTarget) < 1e-9) track->WeightCurrent = track->WeightTarget;
    if (track->stopping && track->WeightCurrent <= 0) return true;
    if (!track->IsPlaying || !track->clip) return false;

    const std::shared_ptr<const AnimationClip> clip = track->clip;
    const double old = track->TimePosition;
    const bool passStart = track->passStart;
    track->passStart = false;
    track->TimePosition = old + track->Speed * dt;
    for (const auto& [time, name] : clip->markers) {
        // The time at which a pass starts belongs to it, so a marker there fires once.
        const bool after = old < time || (passStart && time == old);
        if (after && time <= track->TimePosition) track->KeyframeReached.fire({Value(name)});
    }
    if (!track->IsPlaying) return false;  // a marker's handler stopped it

    const double length = clip->length;
    if (length > 0 && track->TimePosition >= length) {
        if (track->Looped) {
            track->TimePosition = std::fmod(track->TimePosition, length);
            track->DidLoop.fire({});
            // The next pass has begun at time 0: its markers there fire now.
            for (const auto& [time, name] : clip->markers) {
                if (time == 0 && track->IsPlaying) track->KeyframeReached.fire({Value(name)});
            }
        } else {
            endPass(*track, length);
        }
    } else if (!(length > 0) && !track->Looped) {
        // A clip without duration has nothing to play: it ends at once.
        endPass(*track, 0);
    }
    return false;
}

}  // namespace

void AnimationTrack::play(double fade, double weight, double speed) {
    fadeTime = std::max(fade, 0.0);
    WeightTarget = weight;
    Speed = speed;
    if (!IsPlaying) {
        TimePosition = 0;
        passStart = true;
        // A track still fading out goes on from its weight, without a jump.
        if (!stopping) WeightCurrent = fadeTime > 0 ? 0 : weight;
    }
    stopping = false;
    IsPlaying = true;
    const std::shared_ptr<AnimationTrack> self = std::static_pointer_cast<AnimationTrack>(shared_from_this());
    firePropertyChanged("IsPlaying");
    if (std::shared_ptr<Animator> owner = animator.lock()) owner->addTrack(self);
}

void AnimationTrack::stop(double fade) {
    if (!IsPlaying) return;
    fadeTime = std::max(fade, 0.0);
    WeightTarget = 0;
    stopping = true;
    IsPlaying = false;
    const std::shared_ptr<Instance> keepAlive = shared_from_this();
    firePropertyChanged("IsPlaying");
    Stopped.fire({});
}

std::shared_ptr<AnimationTrack> Animator::loadAnimation(const std::shared_ptr<Animation>& animation) {
    if (!animation) throw ScriptError("Animator:LoadAnimation requires an Animation");
    DataModel* game = dataModel();
    if (!game || !game->assetStore) throw ScriptError("Animator must be in the DataModel to load animations");

    const std::string id = animation->AnimationId;
    std::string bytes;
    std::string error;
    if (!game->assetStore->load(id, bytes, error)) throwLoadFailure(id, error);
    std::shared_ptr<AnimationClip> clip;
    try {
        clip = AnimationClip::fromJson(bytes);
    } catch (const std::exception& failure) {
        throwLoadFailure(id, failure.what());
    }

    auto track = std::make_shared<AnimationTrack>();
    track->Name = animation->Name;
    track->clip = clip;
    track->animation = animation;
    track->animator = std::static_pointer_cast<Animator>(shared_from_this());
    track->Looped = clip->looped;
    track->Priority = clip->priority;
    return track;
}

void Animator::addTrack(const std::shared_ptr<AnimationTrack>& track) {
    if (std::find(tracks.begin(), tracks.end(), track) == tracks.end()) tracks.push_back(track);
}

std::vector<std::shared_ptr<AnimationTrack>> Animator::playingTracks() const {
    std::vector<std::shared_ptr<AnimationTrack>> playing;
    for (const auto& track : tracks) {
        if (track->IsPlaying) playing.push_back(track);
    }
    return playing;
}

Instance* Animator::rigRoot() const {
    Instance* parent = parentRaw();
    return parent ? parent->parentRaw() : nullptr;
}

void Animator::step(double dt) {
    const std::shared_ptr<Instance> keepAlive = shared_from_this();

    // Tracks: handlers may change `tracks`, so the walk is over a copy.
    const std::vector<std::shared_ptr<AnimationTrack>> current = tracks;
    std::vector<std::shared_ptr<AnimationTrack>> finished;
    for (const auto& track : current) {
        if (advance(track, dt)) finished.push_back(track);
    }
    for (const auto& track : finished) {
        if (!track->stopping) continue;  // played again by a handler since it faded out
        tracks.erase(std::remove(tracks.begin(), tracks.end(), track), tracks.end());
        track->stopping = false;
        track->Ended.fire({});
    }

    Instance* rig = rigRoot();
    if (!rig) return;
    bool stale = joints.empty();
    for (const auto& [name, joint] : joints) {
        const std::shared_ptr<Motor6D> motor = joint.lock();
        if (!motor || motor->isDestroyed()) {
            stale = true;
            break;
        }
    }
    if (stale) {
        joints.clear();
        for (const std::shared_ptr<Instance>& descendant : rig->getDescendants()) {
            auto motor = std::dynamic_pointer_cast<Motor6D>(descendant);
            if (!motor) continue;
            if (std::shared_ptr<BasePart> part1 = motor->Part1.lock()) joints[part1->Name] = motor;
        }
    }

    // Highest priority first; equal priorities keep their order in `tracks`.
    std::vector<const AnimationTrack*> order;
    order.reserve(tracks.size());
    for (const auto& track : tracks) {
        if (track->clip && track->WeightCurrent > 0) order.push_back(track.get());
    }
    std::stable_sort(order.begin(), order.end(),
                     [](const AnimationTrack* a, const AnimationTrack* b) { return a->Priority > b->Priority; });

    for (const auto& [name, joint] : joints) {
        const std::shared_ptr<Motor6D> motor = joint.lock();
        if (!motor) continue;
        CFrame total;
        double used = 0;
        double left = 1;
        size_t i = 0;
        while (i < order.size() && left > 1e-6) {
            const int32_t priority = order[i]->Priority;
            CFrame group;
            double weightSum = 0;
            for (; i < order.size() && order[i]->Priority == priority; ++i) {
                const AnimationTrack& track = *order[i];
                CFrame pose;
                if (!track.clip->sample(name, track.TimePosition, pose)) continue;
                if (weightSum == 0) {
                    group = pose;
                    weightSum = track.WeightCurrent;
                } else {
                    weightSum += track.WeightCurrent;
                    group = CFrame::lerp(group, pose, track.WeightCurrent / weightSum);
                }
            }
            if (weightSum == 0) continue;
            const double share = std::min(weightSum, 1.0) * left;
            if (used == 0) {
                total = group;
                used = share;
            } else {
                used += share;
                total = CFrame::lerp(total, group, share / used);
            }
            left -= share;
        }
        if (used >= 1) {
            motor->Transform = total;
        } else {
            motor->Transform = used > 0 ? CFrame::lerp(CFrame{}, total, used) : CFrame{};
        }
    }
}

}  // namespace brivel
