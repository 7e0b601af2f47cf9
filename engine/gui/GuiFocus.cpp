#include "gui/GuiFocus.h"

#include "classes/GuiBase.h"
#include "classes/GuiText.h"
#include "core/DataModel.h"
#include "core/ScriptError.h"

namespace brivel {

namespace {

std::shared_ptr<GuiService> findGuiService(DataModel& model) {
    return std::dynamic_pointer_cast<GuiService>(model.findService("GuiService"));
}

}  // namespace

std::shared_ptr<TextBox> guiFocusedTextBox(DataModel& model) {
    auto service = findGuiService(model);
    if (!service) return nullptr;
    auto box = service->focusedTextBox.lock();
    if (!box) return nullptr;
    if (box->isDestroyed() || box->dataModel() != &model) {
        service->focusedTextBox.reset();
        return nullptr;
    }
    return box;
}

void guiCaptureFocus(TextBox& box) {
    DataModel* model = box.dataModel();
    if (!model) throw ScriptError("CaptureFocus: the TextBox is not in the game");
    auto current = guiFocusedTextBox(*model);
    if (current.get() == &box) return;
    if (current) guiReleaseFocus(*current, false, nullptr);
    auto service = std::dynamic_pointer_cast<GuiService>(model->getService("GuiService"));
    if (!service) return;
    service->focusedTextBox = std::static_pointer_cast<TextBox>(box.shared_from_this());
    if (box.ClearTextOnFocus && box.TextEditable) box.setProperty("Text", Value(std::string()));
    box.Focused.fire({});
}

void guiReleaseFocus(TextBox& box, bool enterPressed, const std::shared_ptr<Instance>& cause) {
    DataModel* model = box.dataModel();
    if (!model) return;
    auto service = findGuiService(*model);
    if (!service || service->focusedTextBox.lock().get() != &box) return;
    service->focusedTextBox.reset();
    box.FocusLost.fire({Value(enterPressed), cause ? Value(cause) : Value()});
}

}  // namespace brivel
