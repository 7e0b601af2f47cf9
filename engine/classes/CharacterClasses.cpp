// Catalogue entries of the humanoid, animation, sound and tween classes.
#include "classes/Animation.h"
#include "classes/AnimationTrack.h"
#include "classes/Animator.h"
#include "core/BasePart.h"
#include "classes/Humanoid.h"
#include "classes/Registration.h"
#include "classes/Sound.h"
#include "classes/Tween.h"
#include "classes/TweenService.h"

namespace brivel {

namespace {

void registerHumanoid() {
    ClassInfo& info = ClassRegistry::define("Humanoid", "Instance", factory<Humanoid>(), false);
    info.prop<Humanoid>(
        "Health", ValueType::Number, [](const Humanoid& h) { return Value(h.Health); },
        [](Humanoid& h, const Value& v) { h.setHealth(v.get<double>()); });
    info.prop<Humanoid>(
        "MaxHealth", ValueType::Number, [](const Humanoid& h) { return Value(h.MaxHealth); },
        [](Humanoid& h, const Value& v) { h.setMaxHealth(v.get<double>()); });
    field<Humanoid>(info, "WalkSpeed", ValueType::Number, &Humanoid::WalkSpeed);
    field<Humanoid>(info, "JumpPower", ValueType::Number, &Humanoid::JumpPower);
    field<Humanoid>(info, "JumpHeight", ValueType::Number, &Humanoid::JumpHeight);
    field<Humanoid>(info, "UseJumpPower", ValueType::Boolean, &Humanoid::UseJumpPower);
    checkedField(info, "HipHeight", ValueType::Number, &Humanoid::HipHeight, requireFiniteNumber);
    field<Humanoid>(info, "AutoRotate", ValueType::Boolean, &Humanoid::AutoRotate);
    field<Humanoid>(info, "Jump", ValueType::Boolean, &Humanoid::Jump);
    field<Humanoid>(info, "BreakJointsOnDeath", ValueType::Boolean, &Humanoid::BreakJointsOnDeath);
    field<Humanoid>(info, "RequiresNeck", ValueType::Boolean, &Humanoid::RequiresNeck);
    field<Humanoid>(info, "PlatformStand", ValueType::Boolean, &Humanoid::PlatformStand);
    roField<Humanoid>(info, "MoveDirection", ValueType::Vector3, &Humanoid::MoveDirection);
    // Points and heights that place the character or its camera: NaN and infinities are refused.
    checkedField(info, "WalkToPoint", ValueType::Vector3, &Humanoid::WalkToPoint, requireFiniteVector);
    checkedField(info, "CameraOffset", ValueType::Vector3, &Humanoid::CameraOffset, requireFiniteVector);
    field<Humanoid>(info, "DisplayName", ValueType::String, &Humanoid::DisplayName);
    roField<Humanoid>(info, "FloorMaterial", ValueType::EnumItem, &Humanoid::FloorMaterial, "Material");
    info.prop<Humanoid>("RootPart", ValueType::Instance, [](const Humanoid& h) {
        std::shared_ptr<BasePart> root = h.rootPart();
        return root ? Value(std::shared_ptr<Instance>(std::move(root))) : Value();
    });
    info.event<Humanoid>("Died", &Humanoid::Died)
        .event<Humanoid>("HealthChanged", &Humanoid::HealthChanged)
        .event<Humanoid>("Running", &Humanoid::Running)
        .event<Humanoid>("Jumping", &Humanoid::Jumping)
        .event<Humanoid>("FreeFalling", &Humanoid::FreeFalling)
        .event<Humanoid>("StateChanged", &Humanoid::StateChanged)
        .event<Humanoid>("MoveToFinished", &Humanoid::MoveToFinished);
}

void registerAnimation() {
    ClassRegistry::define("Animator", "Instance", factory<Animator>(), false);
    field<Animation>(ClassRegistry::define("Animation", "Instance", factory<Animation>(), false), "AnimationId",
                     ValueType::String, &Animation::AnimationId);

    ClassInfo& track = ClassRegistry::define("AnimationTrack", "Instance", {}, false);
    roField<AnimationTrack>(track, "IsPlaying", ValueType::Boolean, &AnimationTrack::IsPlaying);
    field<AnimationTrack>(track, "Looped", ValueType::Boolean, &AnimationTrack::Looped);
    field<AnimationTrack>(track, "Priority", ValueType::EnumItem, &AnimationTrack::Priority, "AnimationPriority");
    roField<AnimationTrack>(track, "Speed", ValueType::Number, &AnimationTrack::Speed);
    field<AnimationTrack>(track, "TimePosition", ValueType::Number, &AnimationTrack::TimePosition);
    roField<AnimationTrack>(track, "WeightCurrent", ValueType::Number, &AnimationTrack::WeightCurrent);
    roField<AnimationTrack>(track, "WeightTarget", ValueType::Number, &AnimationTrack::WeightTarget);
    track.prop<AnimationTrack>("Length", ValueType::Number, [](const AnimationTrack& t) { return Value(t.length()); });
    track.prop<AnimationTrack>("Animation", ValueType::Instance, [](const AnimationTrack& t) {
        std::shared_ptr<Animation> animation = t.animation.lock();
        return animation ? Value(std::shared_ptr<Instance>(std::move(animation))) : Value();
    });
    track.event<AnimationTrack>("Stopped", &AnimationTrack::Stopped)
        .event<AnimationTrack>("Ended", &AnimationTrack::Ended)
        .event<AnimationTrack>("DidLoop", &AnimationTrack::DidLoop)
        .event<AnimationTrack>("KeyframeReached", &AnimationTrack::KeyframeReached);
}

void registerSound() {
    ClassInfo& info = ClassRegistry::define("Sound", "Instance", factory<Sound>(), false);
    field<Sound>(info, "SoundId", ValueType::String, &Sound::SoundId);
    field<Sound>(info, "Volume", ValueType::Number, &Sound::Volume);
    field<Sound>(info, "PlaybackSpeed", ValueType::Number, &Sound::PlaybackSpeed);
    field<Sound>(info, "Looped", ValueType::Boolean, &Sound::Looped);
    field<Sound>(info, "PlayOnRemove", ValueType::Boolean, &Sound::PlayOnRemove);
    // How far the sound carries around its part: NaN and infinities are refused.
    checkedField(info, "RollOffMinDistance", ValueType::Number, &Sound::RollOffMinDistance, requireFiniteNumber);
    checkedField(info, "RollOffMaxDistance", ValueType::Number, &Sound::RollOffMaxDistance, requireFiniteNumber);
    // A view of IsPlaying that starts and stops the sound; clone leaves it alone.
    info.prop<Sound>(
        "Playing", ValueType::Boolean, [](const Sound& s) { return Value(s.IsPlaying); },
        [](Sound& s, const Value& v) {
            if (v.get<bool>()) {
                s.play();
            } else {
                s.stop();
            }
        });
    info.properties.back().isView = true;
    // Playback state belongs to the sound's voice, which a clone does not have: a clone starts stopped.
    roField<Sound>(info, "IsPlaying", ValueType::Boolean, &Sound::IsPlaying);
    info.properties.back().isView = true;
    roField<Sound>(info, "IsPaused", ValueType::Boolean, &Sound::IsPaused);
    info.properties.back().isView = true;
    roField<Sound>(info, "IsLoaded", ValueType::Boolean, &Sound::IsLoaded);
    roField<Sound>(info, "TimeLength", ValueType::Number, &Sound::TimeLength);
    info.prop<Sound>(
        "TimePosition", ValueType::Number, [](const Sound& s) { return Value(s.TimePosition); },
        [](Sound& s, const Value& v) { s.setTimePosition(v.get<double>()); });
    info.event<Sound>("Played", &Sound::Played)
        .event<Sound>("Ended", &Sound::Ended)
        .event<Sound>("Stopped", &Sound::Stopped)
        .event<Sound>("Paused", &Sound::Paused)
        .event<Sound>("Resumed", &Sound::Resumed)
        .event<Sound>("Loaded", &Sound::Loaded)
        .event<Sound>("DidLoop", &Sound::DidLoop);
}

}  // namespace

void registerCharacterClasses() {
    registerHumanoid();
    registerAnimation();
    registerSound();
    ClassRegistry::define("TweenService", "Instance", factory<TweenService>(), true);
    ClassInfo& tween = ClassRegistry::define("Tween", "Instance", {}, false);
    roField<Tween>(tween, "PlaybackState", ValueType::EnumItem, &Tween::PlaybackState, "PlaybackState");
    tween.event<Tween>("Completed", &Tween::Completed);
}

}  // namespace brivel
