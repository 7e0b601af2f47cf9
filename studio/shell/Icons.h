#pragma once
// The studio's icon set, drawn as vector shapes on a Dear ImGui draw list, so icons scale with the
// interface and take any colour; the program carries no icon images.

#include <cstdint>

struct ImDrawList;
struct ImVec2;

namespace studio::ui {

// Every icon, numbered from 0; each enumerator is named as iconName returns it. Select to Help
// are interface icons, Part to Attachment stand for object classes and asset kinds.
enum class Icon : std::uint8_t {
    Select, Move, Scale, Rotate, Undo, Redo, Play, Pause, Stop, Terrain,
    Toolbox, Publish, Save, Open, New, Settings, Account, Games, Server, Check,
    Warning, Error, Info, Search, Refresh, Upload, Download, Magnet, Grid, Close,
    Plus, Trash, Copy, Link, Logo, Output, Explorer, Properties, Rollback, Power,
    Keyboard, Help, Part, Sphere, Cylinder, Wedge, MeshPart, Model, Folder, Script,
    LocalScript, ModuleScript, RemoteEvent, RemoteFunction, Bindable, Light, Camera, Sound, Value, Humanoid,
    Weld, Spawn, Workspace, Lighting, Players, Storage, ServerStorage, StarterPlayer, StarterGui, Service,
    Generic, Image, Data, File, Animation, Material, GuiFrame, GuiLabel, GuiButton, GuiTextBox,
    GuiScroll, UIModifier, Attachment,
};

// How many icons there are; values from this one up name none.
inline constexpr int kIconCount = 83;

// The icon's enumerator name ("Select", "Attachment"); "?" for a value that names no icon.
const char* iconName(Icon icon);

// Draws the icon into the square of side `size` whose top-left corner is `topLeft`, in `color`
// (Dear ImGui's packing: red in the lowest byte, alpha in the highest). Strokes are 1.4/16 of the
// size, never thinner than one pixel. A value that names no icon draws nothing. UI thread.
void drawIcon(ImDrawList* list, Icon icon, const ImVec2& topLeft, float size, unsigned int color);

// Each of R, G and B moved towards 255 by the fraction t (c + (255 - c) * t, truncated; t held to
// 0..1); alpha kept.
unsigned int lighter(unsigned int color, float t);
// Each of R, G and B moved towards 0 by the fraction t (c - c * t, truncated; t held to 0..1);
// alpha kept.
unsigned int darker(unsigned int color, float t);

}  // namespace studio::ui
