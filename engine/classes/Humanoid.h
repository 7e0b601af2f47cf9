#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/Instance.h"
#include "core/MathTypes.h"
#include "core/Signal.h"

namespace brivel {

class BasePart;

// States of a humanoid (the HumanoidStateType enum).
enum class HumanoidStateType : int32_t {
    FallingDown = 0,
    Ragdoll = 1,
    GettingUp = 2,
    Jumping = 3,
    Swimming = 4,
    Freefall = 5,
    Flying = 6,
    Landed = 7,
    Running = 8,
    RunningNoPhysics = 10,
    StrafingNoPhysics = 11,
    Climbing = 12,
    Seated = 13,
    PlatformStanding = 14,
    Dead = 15,
    Physics = 16,
    None = 18,
};

// Makes its parent model a character: health and death, state, walk and jump settings. The
// character controller of the physics world drives it.
class Humanoid : public Instance {
public:
    static constexpr int32_t kMaterialAir = 1792;

    Humanoid() : Instance("Humanoid") {}

    double Health = 100;
    double MaxHealth = 100;  // never negative
    double WalkSpeed = 16;
    double JumpPower = 50;
    double JumpHeight = 7.2;
    bool UseJumpPower = true;
    double HipHeight = 0;
    bool AutoRotate = true;
    bool Jump = false;
    bool BreakJointsOnDeath = true;
    bool RequiresNeck = true;
    bool PlatformStand = false;
    Vec3 MoveDirection;
    Vec3 WalkToPoint;
    Vec3 CameraOffset;
    std::string DisplayName;
    HumanoidStateType state = HumanoidStateType::Running;
    int32_t FloorMaterial = kMaterialAir;
    Signal Died;            // ()
    Signal HealthChanged;   // (new health)
    Signal Running;         // (horizontal speed)
    Signal Jumping;         // (entering)
    Signal FreeFalling;     // (entering)
    Signal StateChanged;    // (old state, new state)
    Signal MoveToFinished;  // (reached)
    bool diedFired = false;  // Died has been fired
    double deathTime = 0;    // the data model's game time at death
    // Seconds a MoveTo may take before it gives up.
    static constexpr double kMoveToTimeout = 8.0;
    bool moveToActive = false;  // a MoveTo is in progress
    double moveToTimeLeft = 0;  // seconds left for it
    Vec3 moveToTarget;          // its goal
    Vec3 moveInput;             // the walk request made by move: Y 0, length at most 1

    // Clamps to [0, MaxHealth]; when that differs from Health, stores it and fires "Health" and
    // HealthChanged(health), then enters Dead when health is at most 0. NaN is ignored.
    void setHealth(double health);
    // Stores max(value, 0) and fires "MaxHealth" every time, then lowers Health to it when
    // above. NaN is ignored (the old maximum stays, so it cannot kill the humanoid).
    void setMaxHealth(double value);
    // Moves to another state and fires StateChanged and the state's own signals. Dead is final;
    // entering it empties Health and fires Died once.
    void setState(HumanoidStateType newState);
    // Lowers Health by a positive amount, unless the character holds a ForceField.
    void takeDamage(double amount);
    // Asks to walk along the horizontal part of `direction` (longer than 1 is shortened to 1),
    // turned into the current camera's frame when relativeToCamera is set. A request that is
    // not zero ends a MoveTo silently.
    void move(const Vec3& direction, bool relativeToCamera);
    // Walks towards `point` until within 1 stud horizontally, or gives up after 8 seconds;
    // MoveToFinished tells which. Fires "WalkToPoint" every time. Throws requireFiniteVector's
    // ScriptError for WalkToPoint, changing nothing, when the point is not finite.
    void moveTo(const Vec3& point);
    // For the character controller: the walk direction it applied (fires "MoveDirection" when it
    // moved by more than 1e-6) and the material underfoot (fires "FloorMaterial" on a change).
    void setMoveDirection(const Vec3& direction);
    void setFloorMaterial(int32_t material);
    // The take-off speed of a jump: JumpPower, or the speed that rises JumpHeight under `gravity`.
    double effectiveJumpVelocity(double gravity) const;
    // The parent's first child named "HumanoidRootPart" when it is a part, else its first child
    // named "Torso" when it is a part; null without a parent.
    std::shared_ptr<BasePart> rootPart() const;

protected:
    void copyCloneState(Instance& copy) const override;
};

}  // namespace brivel
