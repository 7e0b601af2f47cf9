// Window input on the screen GUIs: hit testing, hover, presses, clicks, the wheel and text boxes.
#include <algorithm>

#include "classes/GuiBase.h"
#include "classes/GuiText.h"
#include "classes/InputObject.h"
#include "core/Utf8.h"
#include "classes/ScrollingFrame.h"
#include "core/DataModel.h"
#include "gui/GuiFocus.h"
#include "gui/GuiSystemImpl.h"
#include "gui/InputCodes.h"

namespace brivel {

namespace {

using namespace input;

constexpr size_t kMaxTextBoxBytes = 16384;

std::shared_ptr<InputObject> makeInput(UserInputType type, UserInputState state, double x, double y) {
    auto input = std::make_shared<InputObject>();
    input->userInputType = type;
    input->userInputState = state;
    input->position = Vec3{x, y, 0};
    return input;
}

// Objects that end the chain of a press: active ones, buttons and text boxes.
bool takesInput(const GuiObject& object) {
    return object.Active || dynamic_cast<const GuiButton*>(&object) || dynamic_cast<const TextBox*>(&object);
}

bool isContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

std::vector<std::shared_ptr<GuiObject>> GuiSystem::Impl::objectsAt(double x, double y) const {
    std::vector<std::shared_ptr<GuiObject>> found;
    for (auto hit = hits.rbegin(); hit != hits.rend(); ++hit) {
        const Rect& r = hit->rect;
        if (!(x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h)) continue;
        auto object = hit->object.lock();
        if (object && !object->isDestroyed()) found.push_back(std::move(object));
    }
    return found;
}

void GuiSystem::Impl::updateHover() {
    const double x = mousePosition.x, y = mousePosition.y;
    const auto now = objectsAt(x, y);
    auto contains = [](const auto& objects, const GuiObject* object) {
        return std::any_of(objects.begin(), objects.end(), [object](const auto& o) { return o.get() == object; });
    };
    std::vector<std::shared_ptr<GuiObject>> before;
    for (const auto& weak : hoverList) {
        if (auto object = weak.lock()) before.push_back(std::move(object));
    }
    for (const auto& object : before) {
        if (!contains(now, object.get())) object->MouseLeave.fire({Value(x), Value(y)});
    }
    for (const auto& object : now) {
        if (!contains(before, object.get())) object->MouseEnter.fire({Value(x), Value(y)});
    }
    hoverSet.clear();
    hoverList.clear();
    for (const auto& object : now) {
        hoverSet.insert(object.get());
        hoverList.push_back(object);
    }
}

void GuiSystem::Impl::setText(TextBox& box, const std::string& text) { box.setProperty("Text", Value(text)); }

bool GuiSystem::onMouseMove(double x, double y) {
    Impl& s = *impl_;
    if (s.source != Source::PlayerGui) return false;
    s.mousePosition = {x, y};
    const auto objects = s.objectsAt(x, y);
    if (!objects.empty()) {
        const auto input = makeInput(UserInputType::MouseMovement, UserInputState::Change, x, y);
        for (const auto& object : objects) {
            object->MouseMoved.fire({Value(x), Value(y)});
            object->InputChanged.fire({Value(input)});
        }
    }
    s.updateHover();
    return false;
}

bool GuiSystem::onMouseButton(int button, bool down, double x, double y) {
    Impl& s = *impl_;
    if (s.source != Source::PlayerGui) return false;
    s.mousePosition = {x, y};
    if (button < 0 || button > 2) return false;
    const auto objects = s.objectsAt(x, y);
    std::vector<std::shared_ptr<GuiObject>> chain;
    std::shared_ptr<GuiObject> target;
    for (const auto& object : objects) {
        chain.push_back(object);
        if (takesInput(*object)) {
            target = object;
            break;
        }
    }
    constexpr UserInputType types[] = {UserInputType::MouseButton1, UserInputType::MouseButton2,
                                       UserInputType::MouseButton3};
    const auto input = makeInput(types[button], down ? UserInputState::Begin : UserInputState::End, x, y);
    const auto index = static_cast<size_t>(button);

    if (down) {
        if (auto focused = s.focusedBox(); focused && focused != target) guiReleaseFocus(*focused, false, input);
        for (const auto& object : chain) object->InputBegan.fire({Value(input)});
        s.pressed[index] = target;
        s.pressConsumed[index] = target ? true : s.modalVisible;
        if (auto* pressedButton = dynamic_cast<GuiButton*>(target.get())) {
            if (button == 0) pressedButton->MouseButton1Down.fire({Value(x), Value(y)});
            if (button == 1) pressedButton->MouseButton2Down.fire({Value(x), Value(y)});
        }
        auto* box = dynamic_cast<TextBox*>(target.get());
        if (box && box->TextEditable && button == 0 && box->dataModel()) guiCaptureFocus(*box);
        return s.pressConsumed[index];
    }

    for (const auto& object : chain) object->InputEnded.fire({Value(input)});
    auto pressedObject = s.pressed[index].lock();
    s.pressed[index].reset();
    auto* pressedButton = dynamic_cast<GuiButton*>(pressedObject.get());
    if (pressedButton && !pressedButton->isDestroyed()) {
        const bool inside = std::find(objects.begin(), objects.end(), pressedObject) != objects.end();
        if (button == 0) {
            pressedButton->MouseButton1Up.fire({Value(x), Value(y)});
            if (inside) {
                pressedButton->MouseButton1Click.fire({});
                pressedButton->Activated.fire({Value(input), Value(1)});
            }
        } else if (button == 1) {
            pressedButton->MouseButton2Up.fire({Value(x), Value(y)});
            if (inside) pressedButton->MouseButton2Click.fire({});
        }
    }
    const bool consumed = s.pressConsumed[index];
    s.pressConsumed[index] = false;
    return consumed;
}

bool GuiSystem::onScroll(double x, double y, double delta) {
    Impl& s = *impl_;
    if (s.source != Source::PlayerGui) return false;
    s.mousePosition = {x, y};
    const auto objects = s.objectsAt(x, y);
    for (const auto& object : objects) {
        (delta > 0 ? object->MouseWheelForward : object->MouseWheelBackward).fire({Value(x), Value(y)});
    }
    for (const auto& object : objects) {
        auto* frame = dynamic_cast<ScrollingFrame*>(object.get());
        if (!frame || !frame->ScrollingEnabled) continue;
        const Vec2 range = frame->AbsoluteCanvasSize - frame->AbsoluteWindowSize;
        const bool canY = range.y > 0 && frame->ScrollingDirection != 1;
        const bool canX = range.x > 0 && frame->ScrollingDirection != 2;
        if (!canY && !canX) continue;
        const double step = -48 * delta;
        Vec2 position = frame->CanvasPosition;
        if (canY) {
            position.y = std::clamp(position.y + step, 0.0, range.y);
        } else {
            position.x = std::clamp(position.x + step, 0.0, range.x);
        }
        frame->setProperty("CanvasPosition", Value(position));
        return true;
    }
    return std::any_of(objects.begin(), objects.end(), [](const auto& object) { return takesInput(*object); });
}

bool GuiSystem::onKey(int key, int action, int mods) {
    Impl& s = *impl_;
    if (s.source != Source::PlayerGui) return false;
    auto box = s.focusedBox();
    if (!box) return false;
    const auto keyInput = [&] {
        return makeInput(UserInputType::Keyboard, UserInputState::Begin, s.mousePosition.x, s.mousePosition.y);
    };
    if (key == kKeyEscape && action == kActionPress) {
        guiReleaseFocus(*box, false, keyInput());
    } else if ((key == kKeyEnter || key == kKeyKeypadEnter) && action == kActionPress) {
        if ((mods & kModShift) && box->MultiLine) {
            s.setText(*box, box->Text + "\n");
        } else {
            guiReleaseFocus(*box, true, keyInput());
        }
    } else if (key == kKeyBackspace && (action == kActionPress || action == kActionRepeat) && box->TextEditable &&
               !box->Text.empty()) {
        std::string text = box->Text;
        if (mods & kModControl) {
            while (!text.empty() && text.back() == ' ') text.pop_back();
            while (!text.empty() && text.back() != ' ') text.pop_back();
        } else {
            while (!text.empty() && isContinuation(text.back())) text.pop_back();
            if (!text.empty()) text.pop_back();
        }
        s.setText(*box, text);
    }
    return true;
}

bool GuiSystem::onChar(uint32_t codepoint) {
    Impl& s = *impl_;
    if (s.source != Source::PlayerGui) return false;
    auto box = s.focusedBox();
    if (!box) return false;
    // Code points beyond Unicode's range have no UTF-8 form and are dropped like control characters.
    if (codepoint > 31 && codepoint != 127 && codepoint <= 0x10FFFF && box->TextEditable) {
        std::string text = box->Text;
        appendUtf8(text, codepoint);
        if (text.size() <= kMaxTextBoxBytes) s.setText(*box, text);
    }
    return true;
}

bool GuiSystem::capturesKeyboard() const { return impl_->focusedBox() != nullptr; }

bool GuiSystem::wantsCursor() const {
    return impl_->source == Source::PlayerGui && (impl_->modalVisible || impl_->focusedBox() != nullptr);
}

std::shared_ptr<GuiObject> GuiSystem::objectAt(double x, double y) const {
    auto objects = impl_->objectsAt(x, y);
    return objects.empty() ? nullptr : objects.front();
}

}  // namespace brivel
