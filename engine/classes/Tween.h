#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "classes/TweenInfo.h"
#include "core/Instance.h"
#include "core/Signal.h"

namespace brivel {

class TweenService;

// Items of the "PlaybackState" enum.
enum class PlaybackState : int32_t { Begin = 0, Delayed = 1, Playing = 2, Paused = 3, Completed = 4, Cancelled = 5 };

// Moves properties of one instance towards goals over time; made only by the tween service.
// Playing and stepping are done by the physics library (physics/Tween.cpp).
class Tween : public Instance {
public:
    // One property and the values it runs between.
    struct Goal {
        std::string property;
        Value from;  // nil until the tween starts, then the property's value at the start
        Value to;    // of the property's type
        // For frame goals, the rotations of `from` and `to` kept for interpolation.
        Quat fromRotation;
        Quat toRotation;
    };

    Tween() : Instance("Tween") {}

    std::weak_ptr<TweenService> service;
    std::weak_ptr<Instance> target;
    TweenInfo info;
    std::vector<Goal> goals;    // in the order given to create
    int32_t PlaybackState = 0;  // PlaybackState: Begin
    Signal Completed;           // (PlaybackState item: Completed or Cancelled)
    double elapsed = 0;         // seconds into the delay or the current leg
    int32_t completedCycles = 0;
    bool reversing = false;     // the current leg runs from the goal back to the start
    bool started = false;       // the `from` values have been taken

    // Starts (or, after it ended, restarts) the tween, or resumes it when paused or delayed;
    // parents it to its service and has the service step it. Does nothing while playing.
    void play();
    // A delayed or playing tween becomes Paused; any other is left alone.
    void pause();
    // Ends the tween as Cancelled; the properties keep the values they have reached.
    void cancel();
    // Sets the final state (Completed or Cancelled), fires its change and Completed(state);
    // does nothing when the tween has already ended.
    void finish(brivel::PlaybackState state);
    // Writes the values at the fraction `alpha` of a leg, eased; a value the property refuses
    // is skipped.
    void apply(double alpha);
    // Advances the tween by dt seconds; false when the service should drop it. The work per
    // call is bounded however many legs dt spans.
    bool step(double dt);
    // Delayed, Playing or Paused: kept by the service.
    bool isActive() const;
};

}  // namespace brivel
