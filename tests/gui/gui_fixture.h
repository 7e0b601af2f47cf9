#pragma once
// A game with a local player whose PlayerGui holds one screen GUI, and a GUI system showing it.

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "classes/GuiBase.h"
#include "classes/Player.h"
#include "core/ClassRegistry.h"
#include "core/DataModel.h"
#include "classes/Players.h"
#include "core/Value.h"
#include "gui/GuiSystem.h"
#include "gui/UiDrawList.h"
#include "gui_test_atlas.h"

namespace brivel::test {

template <class T = Instance>
std::shared_ptr<T> make(const char* className, const std::shared_ptr<Instance>& parent = nullptr) {
    auto instance = std::dynamic_pointer_cast<T>(ClassRegistry::create(className));
    if (!instance) throw std::logic_error(std::string("cannot create ") + className);
    if (parent) instance->setParent(parent);
    return instance;
}

inline UDim2 offset(double x, double y) { return {{0, x}, {0, y}}; }
inline UDim2 scale(double x, double y) { return {{x, 0}, {y, 0}}; }

// "x,y wxh" of an object's written-back rectangle.
inline std::string absRect(const GuiBase2d& object) {
    auto number = [](double v) {
        std::string text = std::to_string(v);
        text.erase(text.find_last_not_of('0') + 1);
        if (text.back() == '.') text.pop_back();
        return text;
    };
    return number(object.AbsolutePosition.x) + "," + number(object.AbsolutePosition.y) + " " +
           number(object.AbsoluteSize.x) + "x" + number(object.AbsoluteSize.y);
}

struct GuiFixture {
    std::shared_ptr<DataModel> model = DataModel::create();
    std::shared_ptr<Player> player;
    std::shared_ptr<Instance> playerGui;
    std::shared_ptr<ScreenGui> screen;
    GuiSystem gui{*model, GuiSystem::Source::PlayerGui};
    UiDrawList list;

    GuiFixture() {
        model->getService("GuiService");  // the session makes it at its start
        player = make<Player>("Player", model->getService("Players"));
        model->players()->setLocalPlayer(player);
        playerGui = make("PlayerGui", player);
        screen = make<ScreenGui>("ScreenGui", playerGui);
        screen->IgnoreGuiInset = true;
        gui.shareAtlas(std::shared_ptr<const ui::Atlas>(&bakedAtlas(), [](const ui::Atlas*) {}));
    }

    // A GUI object of that class under `parent` (the screen GUI by default).
    template <class T = GuiObject>
    std::shared_ptr<T> add(const char* className, UDim2 position, UDim2 size, std::shared_ptr<Instance> parent = nullptr) {
        auto object = make<T>(className, parent ? parent : screen);
        object->Position = position;
        object->Size = size;
        return object;
    }

    void frame(int width = 800, int height = 600, double dt = 0) {
        list.clear();
        gui.build(width, height, dt, list);
    }
};

}  // namespace brivel::test
