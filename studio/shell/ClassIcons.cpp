#include "studio/shell/ClassIcons.h"

#include <imgui.h>

#include <initializer_list>
#include <string_view>

#include "core/BasePart.h"
#include "core/ClassRegistry.h"
#include "core/Instance.h"

namespace studio::ui {

namespace {

IconStyle style(Icon icon, int r, int g, int b) { return IconStyle{icon, IM_COL32(r, g, b, 255)}; }

bool oneOf(const std::string& name, std::initializer_list<std::string_view> names) {
    for (std::string_view candidate : names)
        if (name == candidate) return true;
    return false;
}

}  // namespace

IconStyle classIcon(const std::string& className, bool isService, bool isPart) {
    const std::string& n = className;
    // Services first, so that a named service keeps its own icon.
    if (oneOf(n, {"Teams", "Players"})) return style(Icon::Players, 120, 196, 255);
    if (n == "Lighting") return style(Icon::Lighting, 255, 204, 84);
    if (n == "Workspace") return style(Icon::Workspace, 110, 170, 255);
    if (oneOf(n, {"ReplicatedFirst", "ReplicatedStorage"})) return style(Icon::Storage, 236, 168, 88);
    if (n == "ServerStorage") return style(Icon::ServerStorage, 170, 180, 204);
    if (n == "ServerScriptService") return style(Icon::Server, 86, 204, 128);
    if (n == "StarterPlayer") return style(Icon::StarterPlayer, 120, 196, 255);
    if (oneOf(n, {"StarterPlayerScripts", "StarterCharacterScripts"})) return style(Icon::Folder, 80, 200, 235);
    if (n == "StarterGui") return style(Icon::StarterGui, 140, 210, 190);
    if (n == "StarterPack") return style(Icon::Toolbox, 220, 170, 110);
    if (n == "SoundService") return style(Icon::Sound, 255, 130, 170);
    if (isService) return style(Icon::Service, 140, 150, 172);

    if (oneOf(n, {"Script", "Script (Server)"})) return style(Icon::Script, 86, 204, 128);
    if (n == "Script (Client)") return style(Icon::Script, 80, 200, 235);
    if (n == "Configuration") return style(Icon::Settings, 170, 174, 186);
    if (n == "LocalScript") return style(Icon::LocalScript, 80, 200, 235);
    if (n == "ModuleScript") return style(Icon::ModuleScript, 176, 130, 246);
    if (n == "Model") return style(Icon::Model, 240, 160, 64);
    if (n == "Folder") return style(Icon::Folder, 214, 184, 120);
    if (n == "SpawnLocation") return style(Icon::Spawn, 110, 214, 140);
    if (n == "Sphere") return style(Icon::Sphere, 96, 156, 255);
    if (n == "Cylinder") return style(Icon::Cylinder, 96, 156, 255);
    if (oneOf(n, {"WedgePart", "Wedge", "CornerWedge", "CornerWedgePart"})) return style(Icon::Wedge, 96, 156, 255);
    if (n == "MeshPart") return style(Icon::MeshPart, 126, 176, 255);
    if (n == "Terrain") return style(Icon::Terrain, 120, 190, 100);
    if (n == "Part" || isPart) return style(Icon::Part, 96, 156, 255);

    if (oneOf(n, {"RemoteEvent", "UnreliableRemoteEvent"})) return style(Icon::RemoteEvent, 244, 200, 64);
    if (n == "RemoteFunction") return style(Icon::RemoteFunction, 244, 200, 64);
    if (oneOf(n, {"BindableEvent", "BindableFunction"})) return style(Icon::Bindable, 222, 178, 92);
    if (oneOf(n, {"PointLight", "SpotLight", "SurfaceLight"})) return style(Icon::Light, 255, 226, 110);
    if (n == "Camera") return style(Icon::Camera, 160, 200, 255);
    if (n == "Sound") return style(Icon::Sound, 255, 130, 170);
    if (n == "ScreenGui") return style(Icon::StarterGui, 120, 210, 190);
    if (n == "Frame") return style(Icon::GuiFrame, 120, 210, 190);
    if (n == "TextLabel") return style(Icon::GuiLabel, 120, 210, 190);
    if (oneOf(n, {"TextButton", "ImageButton"})) return style(Icon::GuiButton, 120, 210, 190);
    if (n == "TextBox") return style(Icon::GuiTextBox, 120, 210, 190);
    if (n == "ImageLabel") return style(Icon::Image, 120, 210, 190);
    if (n == "ScrollingFrame") return style(Icon::GuiScroll, 120, 210, 190);
    if (oneOf(n, {"UIListLayout", "UIPadding", "UICorner", "UIStroke"})) return style(Icon::UIModifier, 150, 170, 200);
    if (n == "PlayerGui") return style(Icon::StarterGui, 120, 210, 190);
    if (n == "Attachment") return style(Icon::Attachment, 110, 214, 140);
    if (n == "Humanoid") return style(Icon::Humanoid, 255, 196, 140);
    if (oneOf(n, {"Animation", "Animator", "KeyframeSequence"})) return style(Icon::Animation, 255, 150, 110);
    if (n.find("Weld") != std::string::npos || n == "Motor6D" || n.find("Constraint") != std::string::npos)
        return style(Icon::Weld, 184, 184, 196);
    // "Value" alone is no value object.
    if (n.size() >= 6 && n.compare(n.size() - 5, 5, "Value") == 0) return style(Icon::Value, 232, 120, 200);
    return style(Icon::Generic, 170, 174, 186);
}

IconStyle classIcon(const brivel::Instance& instance) {
    if (const auto* part = dynamic_cast<const brivel::BasePart*>(&instance); part && instance.className() != "MeshPart") {
        switch (part->shape()) {
        case brivel::BasePart::ShapeBall:
            return classIcon("Sphere", false, true);
        case brivel::BasePart::ShapeCylinder:
            return classIcon("Cylinder", false, true);
        case brivel::BasePart::ShapeWedge:
            return classIcon("WedgePart", false, true);
        default:
            break;
        }
    }
    const brivel::ClassInfo& info = instance.classInfo();
    return classIcon(instance.className(), info.isService, info.isA("BasePart"));
}

IconStyle assetIcon(const std::string& kind) {
    if (kind == "Mesh") return style(Icon::MeshPart, 126, 176, 255);
    if (kind == "Data") return style(Icon::Data, 200, 190, 140);
    if (kind == "Audio") return style(Icon::Sound, 255, 130, 170);
    if (kind == "Model") return style(Icon::Model, 240, 160, 64);
    if (kind == "Texture") return style(Icon::Image, 120, 200, 160);
    if (kind == "Animation") return style(Icon::Animation, 255, 150, 110);
    return style(Icon::File, 170, 174, 186);
}

}  // namespace studio::ui
