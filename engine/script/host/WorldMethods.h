#pragma once

// The script methods of the world classes.

namespace brivel {

// Workspace, Model, BasePart, Players and Player (WorldMethods.cpp).
void registerWorldMethods();
// Humanoid, Animator and AnimationTrack (HumanoidMethods.cpp).
void registerHumanoidMethods();
// Camera (CameraMethods.cpp).
void registerCameraMethods();

}  // namespace brivel
