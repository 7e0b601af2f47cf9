#include "gui/GuiSystem.h"

#include "gui/GuiSystemImpl.h"

namespace brivel {

GuiSystem::Impl::Impl(DataModel& model, Source source) : model(model), source(source) {}

GuiSystem::GuiSystem(DataModel& model, Source source) : impl_(std::make_unique<Impl>(model, source)) {}

GuiSystem::~GuiSystem() = default;

bool GuiSystem::init(std::string& error) {
    auto baked = std::make_unique<ui::Atlas>();
    baked->width = 2048;
    baked->height = 1024;
    if (!ui::bakeAtlas(*baked, error)) return false;
    impl_->ownAtlas = std::move(baked);
    impl_->atlas = std::shared_ptr<const ui::Atlas>(impl_->ownAtlas.get(), [](const ui::Atlas*) {});
    return true;
}

void GuiSystem::shareAtlas(std::shared_ptr<const ui::Atlas> atlas) { impl_->atlas = std::move(atlas); }

void GuiSystem::build(int width, int height, double dt, UiDrawList& list) {
    if (!impl_->atlas) return;
    impl_->build(width, height, dt, list);
}

}  // namespace brivel
