// Catalogue entries of the user-interface classes and the attachment, defined after the world
// classes, bases before the classes registered under them.
#include "classes/Attachment.h"
#include "classes/Containers.h"
#include "classes/GuiBase.h"
#include "classes/GuiImage.h"
#include "classes/GuiText.h"
#include "classes/Registration.h"
#include "classes/ScrollingFrame.h"
#include "classes/UIComponents.h"
#include "core/BasePart.h"
#include "core/ClassRegistry.h"

namespace brivel {

namespace {

constexpr double kDegrees = 57.29577951308232;   // 180 / pi
constexpr double kRadians = 0.017453292519943295;  // pi / 180

void registerGuiObjectProperties(ClassInfo& c) {
    gfield<GuiObject, GuiObject>(c, "Position", ValueType::UDim2, &GuiObject::Position);
    gfield<GuiObject, GuiObject>(c, "Size", ValueType::UDim2, &GuiObject::Size);
    gfield<GuiObject, GuiObject>(c, "AnchorPoint", ValueType::Vector2, &GuiObject::AnchorPoint);
    gfield<GuiObject, GuiObject>(c, "Rotation", ValueType::Number, &GuiObject::Rotation);
    gfield<GuiObject, GuiObject>(c, "BackgroundColor3", ValueType::Color3, &GuiObject::BackgroundColor3);
    gfield<GuiObject, GuiObject>(c, "BackgroundTransparency", ValueType::Number, &GuiObject::BackgroundTransparency);
    gfield<GuiObject, GuiObject>(c, "BorderColor3", ValueType::Color3, &GuiObject::BorderColor3);
    gfield<GuiObject, GuiObject>(c, "BorderSizePixel", ValueType::Number, &GuiObject::BorderSizePixel);
    gfield<GuiObject, GuiObject>(c, "Visible", ValueType::Boolean, &GuiObject::Visible);
    gfield<GuiObject, GuiObject>(c, "ZIndex", ValueType::Number, &GuiObject::ZIndex);
    gfield<GuiObject, GuiObject>(c, "LayoutOrder", ValueType::Number, &GuiObject::LayoutOrder);
    gfield<GuiObject, GuiObject>(c, "AutomaticSize", ValueType::EnumItem, &GuiObject::AutomaticSize, "AutomaticSize");
    gfield<GuiObject, GuiObject>(c, "ClipsDescendants", ValueType::Boolean, &GuiObject::ClipsDescendants);
    gfield<GuiObject, GuiObject>(c, "Active", ValueType::Boolean, &GuiObject::Active);
    c.event<GuiObject>("MouseEnter", &GuiObject::MouseEnter)
        .event<GuiObject>("MouseLeave", &GuiObject::MouseLeave)
        .event<GuiObject>("MouseMoved", &GuiObject::MouseMoved)
        .event<GuiObject>("MouseWheelForward", &GuiObject::MouseWheelForward)
        .event<GuiObject>("MouseWheelBackward", &GuiObject::MouseWheelBackward)
        .event<GuiObject>("InputBegan", &GuiObject::InputBegan)
        .event<GuiObject>("InputEnded", &GuiObject::InputEnded)
        .event<GuiObject>("InputChanged", &GuiObject::InputChanged);
}

void registerGuiButtonProperties(ClassInfo& c) {
    gfield<GuiButton, GuiButton>(c, "AutoButtonColor", ValueType::Boolean, &GuiButton::AutoButtonColor);
    gfield<GuiButton, GuiButton>(c, "Modal", ValueType::Boolean, &GuiButton::Modal);
    gfield<GuiButton, GuiButton>(c, "Selected", ValueType::Boolean, &GuiButton::Selected);
    c.event<GuiButton>("MouseButton1Click", &GuiButton::MouseButton1Click)
        .event<GuiButton>("MouseButton1Down", &GuiButton::MouseButton1Down)
        .event<GuiButton>("MouseButton1Up", &GuiButton::MouseButton1Up)
        .event<GuiButton>("MouseButton2Click", &GuiButton::MouseButton2Click)
        .event<GuiButton>("MouseButton2Down", &GuiButton::MouseButton2Down)
        .event<GuiButton>("MouseButton2Up", &GuiButton::MouseButton2Up)
        .event<GuiButton>("Activated", &GuiButton::Activated);
}

// The thirteen text properties, registered again on each text class.
template <class T>
void registerTextProperties(ClassInfo& c) {
    gfield<T, TextProps>(c, "Text", ValueType::String, &TextProps::Text);
    gfield<T, TextProps>(c, "TextColor3", ValueType::Color3, &TextProps::TextColor3);
    gfield<T, TextProps>(c, "TextSize", ValueType::Number, &TextProps::TextSize);
    gfield<T, TextProps>(c, "TextTransparency", ValueType::Number, &TextProps::TextTransparency);
    gfield<T, TextProps>(c, "TextXAlignment", ValueType::EnumItem, &TextProps::TextXAlignment, "TextXAlignment");
    gfield<T, TextProps>(c, "TextYAlignment", ValueType::EnumItem, &TextProps::TextYAlignment, "TextYAlignment");
    gfield<T, TextProps>(c, "TextWrapped", ValueType::Boolean, &TextProps::TextWrapped);
    gfield<T, TextProps>(c, "TextScaled", ValueType::Boolean, &TextProps::TextScaled);
    gfield<T, TextProps>(c, "Font", ValueType::EnumItem, &TextProps::Font, "Font");
    gfield<T, TextProps>(c, "TextStrokeColor3", ValueType::Color3, &TextProps::TextStrokeColor3);
    gfield<T, TextProps>(c, "TextStrokeTransparency", ValueType::Number, &TextProps::TextStrokeTransparency);
    gfield<T, TextProps>(c, "LineHeight", ValueType::Number, &TextProps::LineHeight);
    groField<T, TextProps>(c, "TextBounds", ValueType::Vector2, &TextProps::TextBounds);
}

// The six image properties, registered again on each image class.
template <class T>
void registerImageProperties(ClassInfo& c) {
    gfield<T, ImageProps>(c, "Image", ValueType::String, &ImageProps::Image);
    gfield<T, ImageProps>(c, "ImageColor3", ValueType::Color3, &ImageProps::ImageColor3);
    gfield<T, ImageProps>(c, "ImageTransparency", ValueType::Number, &ImageProps::ImageTransparency);
    gfield<T, ImageProps>(c, "ScaleType", ValueType::EnumItem, &ImageProps::ScaleType, "ScaleType");
    gfield<T, ImageProps>(c, "ImageRectOffset", ValueType::Vector2, &ImageProps::ImageRectOffset);
    gfield<T, ImageProps>(c, "ImageRectSize", ValueType::Vector2, &ImageProps::ImageRectSize);
}

void registerAttachment() {
    ClassInfo& c = ClassRegistry::define("Attachment", "Instance", factory<Attachment>(), false);
    // A point placed in the world: NaN and infinities are refused, here and in its views.
    checkedField(c, "CFrame", ValueType::CFrame, &Attachment::CFrame, requireFiniteFrame);
    gfield<Attachment, Attachment>(c, "Visible", ValueType::Boolean, &Attachment::Visible);
    // Views of CFrame: they announce themselves and then CFrame; cloning skips them.
    c.prop<Attachment>(
        "Position", ValueType::Vector3, [](const Attachment& a) { return Value(a.CFrame.position); },
        [](Attachment& a, const Value& value) {
            const Vec3& position = value.get<Vec3>();
            requireFiniteVector(position, "Position");
            if (position == a.CFrame.position) return;
            a.CFrame.position = position;
            a.firePropertyChanged("Position");
            a.firePropertyChanged("CFrame");
        });
    c.properties.back().isView = true;
    // Every assignment stores and fires, even of the same angles.
    c.prop<Attachment>(
        "Orientation", ValueType::Vector3,
        [](const Attachment& a) {
            double x = 0, y = 0, z = 0;
            a.CFrame.toEulerYXZ(x, y, z);
            return Value(Vec3{x * kDegrees, y * kDegrees, z * kDegrees});
        },
        [](Attachment& a, const Value& value) {
            const Vec3& degrees = value.get<Vec3>();
            // An angle past single precision would still give a finite turn.
            requireFiniteVector(degrees, "Orientation");
            a.CFrame.rotation =
                CFrame::fromEulerYXZ(degrees.x * kRadians, degrees.y * kRadians, degrees.z * kRadians).rotation;
            a.firePropertyChanged("Orientation");
            a.firePropertyChanged("CFrame");
        });
    c.properties.back().isView = true;
    c.prop<Attachment>("WorldCFrame", ValueType::CFrame, [](const Attachment& a) { return Value(a.worldCFrame()); });
    c.properties.back().isView = true;
    c.prop<Attachment>("WorldPosition", ValueType::Vector3,
                       [](const Attachment& a) { return Value(a.worldCFrame().position); });
    c.properties.back().isView = true;
}

}  // namespace

void registerGuiClasses() {
    ClassRegistry::define("PlayerGui", "Instance", factory<PlayerGui>(), false);
    ClassRegistry::define("GuiService", "Instance", factory<GuiService>(), true);

    ClassInfo& base2d = ClassRegistry::define("GuiBase2d", "Instance", {}, false);
    groField<GuiBase2d, GuiBase2d>(base2d, "AbsolutePosition", ValueType::Vector2, &GuiBase2d::AbsolutePosition);
    groField<GuiBase2d, GuiBase2d>(base2d, "AbsoluteSize", ValueType::Vector2, &GuiBase2d::AbsoluteSize);
    groField<GuiBase2d, GuiBase2d>(base2d, "AbsoluteRotation", ValueType::Number, &GuiBase2d::AbsoluteRotation);

    ClassInfo& screen = ClassRegistry::define("ScreenGui", "GuiBase2d", factory<ScreenGui>(), false);
    gfield<ScreenGui, ScreenGui>(screen, "Enabled", ValueType::Boolean, &ScreenGui::Enabled);
    gfield<ScreenGui, ScreenGui>(screen, "DisplayOrder", ValueType::Number, &ScreenGui::DisplayOrder);
    gfield<ScreenGui, ScreenGui>(screen, "IgnoreGuiInset", ValueType::Boolean, &ScreenGui::IgnoreGuiInset);
    gfield<ScreenGui, ScreenGui>(screen, "ResetOnSpawn", ValueType::Boolean, &ScreenGui::ResetOnSpawn);
    gfield<ScreenGui, ScreenGui>(screen, "ZIndexBehavior", ValueType::EnumItem, &ScreenGui::ZIndexBehavior,
                                 "ZIndexBehavior");

    registerGuiObjectProperties(ClassRegistry::define("GuiObject", "GuiBase2d", {}, false));
    registerGuiButtonProperties(ClassRegistry::define("GuiButton", "GuiObject", {}, false));
    ClassRegistry::define("Frame", "GuiObject", factory<Frame>(), false);

    registerTextProperties<TextLabel>(ClassRegistry::define("TextLabel", "GuiObject", factory<TextLabel>(), false));
    registerTextProperties<TextButton>(ClassRegistry::define("TextButton", "GuiButton", factory<TextButton>(), false));

    ClassInfo& box = ClassRegistry::define("TextBox", "GuiObject", factory<TextBox>(), false);
    registerTextProperties<TextBox>(box);
    gfield<TextBox, TextBox>(box, "PlaceholderText", ValueType::String, &TextBox::PlaceholderText);
    gfield<TextBox, TextBox>(box, "PlaceholderColor3", ValueType::Color3, &TextBox::PlaceholderColor3);
    gfield<TextBox, TextBox>(box, "ClearTextOnFocus", ValueType::Boolean, &TextBox::ClearTextOnFocus);
    gfield<TextBox, TextBox>(box, "TextEditable", ValueType::Boolean, &TextBox::TextEditable);
    gfield<TextBox, TextBox>(box, "MultiLine", ValueType::Boolean, &TextBox::MultiLine);
    box.event<TextBox>("Focused", &TextBox::Focused).event<TextBox>("FocusLost", &TextBox::FocusLost);

    registerImageProperties<ImageLabel>(ClassRegistry::define("ImageLabel", "GuiObject", factory<ImageLabel>(), false));
    registerImageProperties<ImageButton>(
        ClassRegistry::define("ImageButton", "GuiButton", factory<ImageButton>(), false));

    ClassInfo& scroll = ClassRegistry::define("ScrollingFrame", "GuiObject", factory<ScrollingFrame>(), false);
    gfield<ScrollingFrame, ScrollingFrame>(scroll, "CanvasSize", ValueType::UDim2, &ScrollingFrame::CanvasSize);
    gfield<ScrollingFrame, ScrollingFrame>(scroll, "CanvasPosition", ValueType::Vector2,
                                           &ScrollingFrame::CanvasPosition);
    gfield<ScrollingFrame, ScrollingFrame>(scroll, "ScrollBarThickness", ValueType::Number,
                                           &ScrollingFrame::ScrollBarThickness);
    gfield<ScrollingFrame, ScrollingFrame>(scroll, "ScrollBarImageColor3", ValueType::Color3,
                                           &ScrollingFrame::ScrollBarImageColor3);
    gfield<ScrollingFrame, ScrollingFrame>(scroll, "ScrollBarImageTransparency", ValueType::Number,
                                           &ScrollingFrame::ScrollBarImageTransparency);
    gfield<ScrollingFrame, ScrollingFrame>(scroll, "ScrollingEnabled", ValueType::Boolean,
                                           &ScrollingFrame::ScrollingEnabled);
    gfield<ScrollingFrame, ScrollingFrame>(scroll, "ScrollingDirection", ValueType::EnumItem,
                                           &ScrollingFrame::ScrollingDirection, "ScrollingDirection");
    gfield<ScrollingFrame, ScrollingFrame>(scroll, "AutomaticCanvasSize", ValueType::EnumItem,
                                           &ScrollingFrame::AutomaticCanvasSize, "AutomaticSize");
    groField<ScrollingFrame, ScrollingFrame>(scroll, "AbsoluteCanvasSize", ValueType::Vector2,
                                             &ScrollingFrame::AbsoluteCanvasSize);
    groField<ScrollingFrame, ScrollingFrame>(scroll, "AbsoluteWindowSize", ValueType::Vector2,
                                             &ScrollingFrame::AbsoluteWindowSize);

    // UILayout has no type of its own: UIListLayout derives from UIComponent in code.
    ClassRegistry::define("UIComponent", "Instance", {}, false);
    ClassRegistry::define("UILayout", "UIComponent", {}, false);

    ClassInfo& list = ClassRegistry::define("UIListLayout", "UILayout", factory<UIListLayout>(), false);
    gfield<UIListLayout, UIListLayout>(list, "Padding", ValueType::UDim, &UIListLayout::Padding);
    gfield<UIListLayout, UIListLayout>(list, "FillDirection", ValueType::EnumItem, &UIListLayout::FillDirection,
                                       "FillDirection");
    gfield<UIListLayout, UIListLayout>(list, "HorizontalAlignment", ValueType::EnumItem,
                                       &UIListLayout::HorizontalAlignment, "HorizontalAlignment");
    gfield<UIListLayout, UIListLayout>(list, "VerticalAlignment", ValueType::EnumItem,
                                       &UIListLayout::VerticalAlignment, "VerticalAlignment");
    gfield<UIListLayout, UIListLayout>(list, "SortOrder", ValueType::EnumItem, &UIListLayout::SortOrder,
                                       "SortOrder");
    groField<UIListLayout, UIListLayout>(list, "AbsoluteContentSize", ValueType::Vector2,
                                         &UIListLayout::AbsoluteContentSize);

    ClassInfo& padding = ClassRegistry::define("UIPadding", "UIComponent", factory<UIPadding>(), false);
    gfield<UIPadding, UIPadding>(padding, "PaddingTop", ValueType::UDim, &UIPadding::PaddingTop);
    gfield<UIPadding, UIPadding>(padding, "PaddingBottom", ValueType::UDim, &UIPadding::PaddingBottom);
    gfield<UIPadding, UIPadding>(padding, "PaddingLeft", ValueType::UDim, &UIPadding::PaddingLeft);
    gfield<UIPadding, UIPadding>(padding, "PaddingRight", ValueType::UDim, &UIPadding::PaddingRight);

    ClassInfo& corner = ClassRegistry::define("UICorner", "UIComponent", factory<UICorner>(), false);
    gfield<UICorner, UICorner>(corner, "CornerRadius", ValueType::UDim, &UICorner::CornerRadius);

    ClassInfo& stroke = ClassRegistry::define("UIStroke", "UIComponent", factory<UIStroke>(), false);
    gfield<UIStroke, UIStroke>(stroke, "Color", ValueType::Color3, &UIStroke::Color);
    gfield<UIStroke, UIStroke>(stroke, "Thickness", ValueType::Number, &UIStroke::Thickness);
    gfield<UIStroke, UIStroke>(stroke, "Transparency", ValueType::Number, &UIStroke::Transparency);
    gfield<UIStroke, UIStroke>(stroke, "Enabled", ValueType::Boolean, &UIStroke::Enabled);
    gfield<UIStroke, UIStroke>(stroke, "ApplyStrokeMode", ValueType::EnumItem, &UIStroke::ApplyStrokeMode,
                               "ApplyStrokeMode");

    registerAttachment();
}

}  // namespace brivel
