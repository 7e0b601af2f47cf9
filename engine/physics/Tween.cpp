// Tweens and the tween service that steps them.
#include "classes/Tween.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <unordered_set>

#include "classes/TweenService.h"
#include "core/BasePart.h"
#include "core/ClassRegistry.h"
#include "core/Coercion.h"
#include "core/Enums.h"
#include "core/ScriptError.h"
#include "physics/Easing.h"
#include "physics/InterpolateValue.h"

namespace brivel {

namespace {

double mix(double a, double b, double alpha) { return a + (b - a) * alpha; }

UDim mix(const UDim& a, const UDim& b, double alpha) {
    return {mix(a.scale, b.scale, alpha), mix(a.offset, b.offset, alpha)};
}

constexpr double kShortestLeg = 1e-6;

bool finite(double v) { return std::isfinite(v); }

bool finite(const UDim& u) { return finite(u.scale) && finite(u.offset); }

// Whether every number of a goal is finite; frames and vectors as the physics world and the
// renderer hold them, in single precision. Kinds without numbers are.
bool isFiniteGoal(const Value& goal) {
    switch (goal.type()) {
    case ValueType::Number: return finite(goal.get<double>());
    case ValueType::Vector2: return finite(goal.get<Vec2>().x) && finite(goal.get<Vec2>().y);
    case ValueType::Vector3: return isFiniteVector(goal.get<Vec3>());
    case ValueType::CFrame: return isFiniteFrame(goal.get<CFrame>());
    case ValueType::Color3: {
        const Color3& c = goal.get<Color3>();
        return finite(c.r) && finite(c.g) && finite(c.b);
    }
    case ValueType::UDim: return finite(goal.get<UDim>());
    case ValueType::UDim2: return finite(goal.get<UDim2>().x) && finite(goal.get<UDim2>().y);
    default: return true;
    }
}

}  // namespace

Value interpolateValue(const Value& from, const Value& to, double alpha) {
    if (from.type() == to.type()) {
        switch (from.type()) {
        case ValueType::Number: return mix(from.get<double>(), to.get<double>(), alpha);
        case ValueType::Vector2: {
            const Vec2& a = from.get<Vec2>();
            const Vec2& b = to.get<Vec2>();
            return Vec2{mix(a.x, b.x, alpha), mix(a.y, b.y, alpha)};
        }
        case ValueType::Vector3: {
            const Vec3& a = from.get<Vec3>();
            const Vec3& b = to.get<Vec3>();
            return Vec3{mix(a.x, b.x, alpha), mix(a.y, b.y, alpha), mix(a.z, b.z, alpha)};
        }
        case ValueType::Color3: {
            const Color3& a = from.get<Color3>();
            const Color3& b = to.get<Color3>();
            return Color3{mix(a.r, b.r, alpha), mix(a.g, b.g, alpha), mix(a.b, b.b, alpha)};
        }
        case ValueType::UDim: return mix(from.get<UDim>(), to.get<UDim>(), alpha);
        case ValueType::UDim2: {
            const UDim2& a = from.get<UDim2>();
            const UDim2& b = to.get<UDim2>();
            return UDim2{mix(a.x, b.x, alpha), mix(a.y, b.y, alpha)};
        }
        case ValueType::CFrame: return CFrame::lerp(from.get<CFrame>(), to.get<CFrame>(), alpha);
        default: break;
        }
    }
    return alpha >= 1 ? to : from;
}

bool Tween::isActive() const {
    const auto state = static_cast<brivel::PlaybackState>(PlaybackState);
    return state == PlaybackState::Delayed || state == PlaybackState::Playing || state == PlaybackState::Paused;
}

void Tween::play() {
    const auto state = static_cast<brivel::PlaybackState>(PlaybackState);
    if (state == PlaybackState::Playing) return;
    if (state != PlaybackState::Delayed && state != PlaybackState::Paused) {
        elapsed = 0;
        completedCycles = 0;
        reversing = false;
        started = false;
    }
    const bool delayed = info.DelayTime > 0 && elapsed == 0;
    PlaybackState = static_cast<int32_t>(delayed ? PlaybackState::Delayed : PlaybackState::Playing);
    const std::shared_ptr<Tween> self = std::static_pointer_cast<Tween>(shared_from_this());
    firePropertyChanged("PlaybackState");
    const std::shared_ptr<TweenService> owner = service.lock();
    if (!owner || owner->isDestroyed()) return;
    if (!parentRaw()) setParent(owner);
    owner->activate(self);
}

void Tween::pause() {
    const auto state = static_cast<brivel::PlaybackState>(PlaybackState);
    if (state != PlaybackState::Delayed && state != PlaybackState::Playing) return;
    PlaybackState = static_cast<int32_t>(PlaybackState::Paused);
    firePropertyChanged("PlaybackState");
}

void Tween::cancel() { finish(PlaybackState::Cancelled); }

void Tween::finish(brivel::PlaybackState state) {
    const auto current = static_cast<brivel::PlaybackState>(PlaybackState);
    if (current == PlaybackState::Completed || current == PlaybackState::Cancelled) return;
    PlaybackState = static_cast<int32_t>(state);
    const std::shared_ptr<Instance> keepAlive = shared_from_this();
    firePropertyChanged("PlaybackState");
    Completed.fire({Value(EnumValue{Enums::find("PlaybackState"), static_cast<int32_t>(state)})});
}

void Tween::apply(double alpha) {
    const std::shared_ptr<Instance> instance = target.lock();
    if (!instance || instance->isDestroyed()) return;
    const double eased = applyEasing(alpha, static_cast<EasingStyle>(info.EasingStyle),
                                     static_cast<EasingDirection>(info.EasingDirection));
    for (size_t i = 0; i < goals.size(); ++i) {
        const Goal& goal = goals[i];
        Value value;
        if (goal.from.type() == ValueType::CFrame && goal.to.type() == ValueType::CFrame) {
            // CFrame::lerp with the end rotations converted once, when the tween started.
            const Vec3& a = goal.from.get<CFrame>().position;
            const Vec3& b = goal.to.get<CFrame>().position;
            value = CFrame{Quat::slerp(goal.fromRotation, goal.toRotation, eased).toMat3(), a + (b - a) * eased};
        } else {
            value = interpolateValue(goal.from, goal.to, eased);
        }
        try {
            instance->setProperty(goal.property, value);
        } catch (const ScriptError&) {
            // The property refused this value; the goal is skipped this time.
        }
    }
}

bool Tween::step(double dt) {
    const std::shared_ptr<Instance> keepAlive = shared_from_this();
    const auto state = static_cast<brivel::PlaybackState>(PlaybackState);
    if (state != PlaybackState::Delayed && state != PlaybackState::Playing) return state == PlaybackState::Paused;
    const std::shared_ptr<Instance> instance = target.lock();
    if (!instance || instance->isDestroyed()) {
        finish(PlaybackState::Cancelled);
        return isActive();
    }

    elapsed += dt;
    if (state == PlaybackState::Delayed) {
        if (elapsed < info.DelayTime) return true;
        elapsed -= info.DelayTime;
        PlaybackState = static_cast<int32_t>(PlaybackState::Playing);
    }
    if (!started) {
        for (Goal& goal : goals) {
            goal.from = instance->getProperty(goal.property);
            if (goal.from.type() == ValueType::CFrame) goal.fromRotation = Quat::fromMat3(goal.from.get<CFrame>().rotation);
            if (goal.to.type() == ValueType::CFrame) goal.toRotation = Quat::fromMat3(goal.to.get<CFrame>().rotation);
        }
        started = true;
    }

    const double leg = info.Time > kShortestLeg ? info.Time : kShortestLeg;
    const double legsPerCycle = info.Reverses ? 2 : 1;
    // Legs that a long step passes in full are skipped by counting, so the work stays bounded;
    // the last ones are still written below.
    constexpr double kLegsWritten = 2;
    if (elapsed >= (kLegsWritten + 1) * leg) {
        const double passed = std::floor(elapsed / leg);
        const double legIndex = reversing ? 1 : 0;
        double skip = passed - kLegsWritten;
        if (info.RepeatCount >= 0) {
            const double remaining = (static_cast<double>(info.RepeatCount) + 1 - completedCycles) * legsPerCycle - legIndex;
            skip = std::min(skip, remaining - 1);
        }
        if (skip > 0) {
            elapsed = std::fmod(elapsed, leg) + (passed - skip) * leg;
            const double position = legIndex + skip;
            const double cycles = static_cast<double>(completedCycles) + std::floor(position / legsPerCycle);
            completedCycles = cycles >= INT32_MAX ? INT32_MAX : static_cast<int32_t>(cycles);
            reversing = info.Reverses && std::fmod(position, 2) == 1;
        }
    }

    while (elapsed >= leg) {
        apply(reversing ? 0 : 1);
        if (PlaybackState != static_cast<int32_t>(PlaybackState::Playing)) return isActive();  // changed by a handler
        elapsed -= leg;
        if (info.Reverses && !reversing) {
            reversing = true;
            continue;
        }
        reversing = false;
        if (completedCycles < INT32_MAX) ++completedCycles;
        if (info.RepeatCount >= 0 && completedCycles > info.RepeatCount) {
            finish(PlaybackState::Completed);
            return isActive();  // a Completed handler may have played it again
        }
    }
    apply(reversing ? 1 - elapsed / leg : elapsed / leg);
    return true;
}

std::shared_ptr<Tween> TweenService::create(const std::shared_ptr<Instance>& instance, const TweenInfo& info,
                                            const std::vector<std::pair<std::string, Value>>& goals) {
    if (!instance) throw ScriptError("TweenService:Create requires an Instance");
    auto tween = std::make_shared<Tween>();
    tween->target = instance;
    tween->info = info;
    tween->service = std::static_pointer_cast<TweenService>(shared_from_this());
    for (const auto& [name, value] : goals) {
        const PropertyInfo* property = instance->classInfo().findProperty(name);
        if (!property || !property->setter) {
            throw ScriptError("No property named '" + name + "' for object '" + instance->Name + "'");
        }
        Value converted;
        std::string error;
        if (!coerceToPropertyType(*property, value, converted, error)) throw ScriptError(error);
        // Every step would write a value the property refuses or that breaks what it places.
        if (!isFiniteGoal(converted)) {
            throw ScriptError("Tween goal for property '" + name + "' of object '" + instance->Name +
                              "' must be finite");
        }
        Tween::Goal& goal = tween->goals.emplace_back();
        goal.property = name;
        goal.to = std::move(converted);
    }
    tween->Archivable = false;
    return tween;
}

void TweenService::activate(const std::shared_ptr<Tween>& tween) {
    if (std::find(activeTweens.begin(), activeTweens.end(), tween) == activeTweens.end()) activeTweens.push_back(tween);
}

void TweenService::step(double dt) {
    if (!std::isfinite(dt) || dt < 0) dt = 0;
    const std::shared_ptr<Instance> keepAlive = shared_from_this();
    const std::vector<std::shared_ptr<Tween>> current = activeTweens;
    std::vector<Tween*> ended;
    for (const auto& tween : current) {
        if (!tween->step(dt)) ended.push_back(tween.get());
    }
    if (ended.empty()) return;
    // A handler may have played an ended tween again: it stays.
    std::unordered_set<const Tween*> leaving;
    for (Tween* tween : ended) {
        if (!tween->isActive()) leaving.insert(tween);
    }
    std::vector<std::shared_ptr<Tween>> removed;
    std::erase_if(activeTweens, [&](const std::shared_ptr<Tween>& tween) {
        if (!leaving.contains(tween.get())) return false;
        removed.push_back(tween);
        return true;
    });
    for (const auto& tween : removed) {
        if (tween->parentRaw() == this) tween->setParent(nullptr);
    }
}

}  // namespace brivel
