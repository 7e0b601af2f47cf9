#pragma once

// The script methods of the sound, input, run, tween, debris and text-focus services and objects.

struct lua_State;

namespace brivel {

// UserInputService, RunService and the TextBox focus methods (InputMethods.cpp).
void registerInputMethods();
// Sound and SoundService (SoundMethods.cpp).
void registerSoundMethods();
// TweenService, Tween, the GuiObject tweens and Debris (TweenMethods.cpp).
void registerTweenMethods();

// The value of the optional enum argument at `index`, an item of the enum type `name`: nil or
// absence gives `fallback`; an item of that type, the name of one of its items or the number of
// one of them gives that item's value. Anything else raises "argument <index>: Enum.<name> expected".
int optEnum(lua_State* L, int index, const char* name, int fallback);

// TweenSize, TweenPosition and TweenSizeAndPosition of a GuiObject; pushes one boolean.
int guiTween(lua_State* L, bool size, bool position);

}  // namespace brivel
