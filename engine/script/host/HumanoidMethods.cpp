// The methods of humanoids, animators and animation tracks.

#include <memory>
#include <utility>
#include <vector>

#include <lua.hpp>

#include "classes/Animation.h"
#include "classes/AnimationTrack.h"
#include "classes/Animator.h"
#include "classes/Humanoid.h"
#include "core/BasePart.h"
#include "core/Enums.h"
#include "script/host/DataTypes.h"
#include "script/host/InstanceApi.h"
#include "script/host/WorkBudget.h"
#include "script/host/WorldMethods.h"
#include "script/vm/Errors.h"

namespace brivel {

namespace {

constexpr double kDefaultFade = 0.1;

int m_hum_move(lua_State* L) {
    auto humanoid = self<Humanoid>(L, "Humanoid");
    Vec3 direction = checkVector3(L, 2);
    humanoid->move(direction, lua_toboolean(L, 3) != 0);
    return 0;
}

int m_hum_moveTo(lua_State* L) {
    auto humanoid = self<Humanoid>(L, "Humanoid");
    Vec3 target = checkVector3(L, 2);
    // A part makes the position relative to its frame as it is now.
    if (auto part = std::dynamic_pointer_cast<BasePart>(LuaVM::toInstance(L, 3))) target = part->CFrame * target;
    guarded(L, [&] { humanoid->moveTo(target); });
    return 0;
}

int m_hum_takeDamage(lua_State* L) {
    auto humanoid = self<Humanoid>(L, "Humanoid");
    humanoid->takeDamage(vm::checkNumber(L, 2));
    return 0;
}

int m_hum_changeState(lua_State* L) {
    auto humanoid = self<Humanoid>(L, "Humanoid");
    EnumValue item;
    if (!toEnumItem(L, 2, item) || item.type == nullptr || item.type->name != "HumanoidStateType") {
        vm::raiseTypeError(L, 2, "HumanoidStateType");
    }
    humanoid->setState(static_cast<HumanoidStateType>(item.value));
    return 0;
}

int m_hum_getState(lua_State* L) {
    auto humanoid = self<Humanoid>(L, "Humanoid");
    LuaVM::pushEnumItem(L, Enums::find("HumanoidStateType"), static_cast<int>(humanoid->state));
    return 1;
}

// The instance itself when it is an Animator, else its first child of exactly that class; the
// children are looked at.
std::shared_ptr<Animator> findAnimator(lua_State* L, const std::shared_ptr<Instance>& instance) {
    if (auto animator = std::dynamic_pointer_cast<Animator>(instance)) return animator;
    vm::chargeWork(L, instance->children().size() * kStepWork);
    return std::dynamic_pointer_cast<Animator>(instance->findFirstChildOfClass("Animator"));
}

int m_loadAnimation(lua_State* L) {
    auto owner = LuaVM::checkInstance(L, 1);
    auto animation = std::dynamic_pointer_cast<Animation>(LuaVM::toInstance(L, 2));
    if (!animation) vm::raiseTypeError(L, 2, "Animation");
    std::shared_ptr<Animator> animator = findAnimator(L, owner);
    if (!animator) {
        auto made = std::make_shared<Animator>();
        guarded(L, [&] { made->setParent(owner); });
        vm::chargeWork(L, kObjectWork + kMoveWork + ancestryWork(owner.get()));
        animator = made;
    }
    std::shared_ptr<AnimationTrack> track;
    guarded(L, [&] { track = animator->loadAnimation(animation); });
    vm::chargeWork(L, kObjectWork);
    LuaVM::pushInstance(L, track);
    return 1;
}

int m_getPlayingTracks(lua_State* L) {
    auto owner = LuaVM::checkInstance(L, 1);
    std::shared_ptr<Animator> animator = findAnimator(L, owner);
    std::vector<std::shared_ptr<Instance>> playing;
    if (animator) {
        for (std::shared_ptr<AnimationTrack>& track : animator->playingTracks()) playing.push_back(std::move(track));
    }
    return pushInstanceList(L, playing);
}

int m_track_play(lua_State* L) {
    auto track = self<AnimationTrack>(L, "AnimationTrack");
    double fadeTime = vm::optNumber(L, 2, kDefaultFade);
    double weight = vm::optNumber(L, 3, 1);
    double speed = vm::optNumber(L, 4, 1);
    track->play(fadeTime, weight, speed);
    return 0;
}

int m_track_stop(lua_State* L) {
    auto track = self<AnimationTrack>(L, "AnimationTrack");
    track->stop(vm::optNumber(L, 2, kDefaultFade));
    return 0;
}

int m_track_adjustSpeed(lua_State* L) {
    auto track = self<AnimationTrack>(L, "AnimationTrack");
    track->Speed = vm::optNumber(L, 2, 1);
    return 0;
}

int m_track_adjustWeight(lua_State* L) {
    auto track = self<AnimationTrack>(L, "AnimationTrack");
    double weight = vm::optNumber(L, 2, 1);
    double fadeTime = vm::optNumber(L, 3, kDefaultFade);
    track->WeightTarget = weight;
    track->fadeTime = fadeTime;
    return 0;
}

}  // namespace

void registerHumanoidMethods() {
    methods("Humanoid", {{"Move", m_hum_move},
                         {"MoveTo", m_hum_moveTo},
                         {"TakeDamage", m_hum_takeDamage},
                         {"ChangeState", m_hum_changeState},
                         {"GetState", m_hum_getState},
                         {"LoadAnimation", m_loadAnimation},
                         {"GetPlayingAnimationTracks", m_getPlayingTracks}});
    methods("Animator", {{"LoadAnimation", m_loadAnimation}, {"GetPlayingAnimationTracks", m_getPlayingTracks}});
    methods("AnimationTrack", {{"Play", m_track_play},
                               {"Stop", m_track_stop},
                               {"AdjustSpeed", m_track_adjustSpeed},
                               {"AdjustWeight", m_track_adjustWeight}});
}

}  // namespace brivel
