// The move, rotate and scale handles around the selection: drawing, hit testing and the drag that
// turns mouse motion into new frames and sizes, one undo step per drag.
#include <algorithm>
#include <cmath>
#include <exception>

#include <imgui.h>

#include "core/BasePart.h"
#include "studio/editing/Viewport.h"
#include "studio/editing/ViewportColours.h"
#include "studio/editing/model/Editor.h"
#include "studio/shell/StudioContext.h"
#include "studio/shell/base/Settings.h"

namespace studio {

namespace {

using Handle = Viewport::Handle;

constexpr double kPi = 3.14159265358979323846;
constexpr double kMinScaledSize = 0.05;

const brivel::Vec3 kWorldAxes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

int handleValue(Handle handle) { return static_cast<int>(handle); }
bool isMove(Handle handle) { return handleValue(handle) >= 1 && handleValue(handle) <= 3; }
bool isRotate(Handle handle) { return handleValue(handle) >= 4 && handleValue(handle) <= 6; }
bool isScale(Handle handle) { return handleValue(handle) >= 7 && handleValue(handle) <= 12; }

// The axis index of a handle (0 X, 1 Y, 2 Z) and, for scale handles, the face's sign.
int axisOf(Handle handle) {
    const int value = handleValue(handle);
    if (value <= 3) return value - 1;
    if (value <= 6) return value - 4;
    return (value - 7) / 2;
}
double signOf(Handle handle) { return (handleValue(handle) - 7) % 2 == 0 ? 1.0 : -1.0; }

double component(const brivel::Vec3& v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }
void setComponent(brivel::Vec3& v, int axis, double value) { (axis == 0 ? v.x : axis == 1 ? v.y : v.z) = value; }

// The distance from the mouse to the projected segment a-b.
float segmentDistance(const ImVec2& mouse, const ImVec2& a, const ImVec2& b) {
    const float ex = b.x - a.x;
    const float ey = b.y - a.y;
    const float lengthSquared = ex * ex + ey * ey;
    float t = 0;
    if (lengthSquared > 0) t = std::clamp(((mouse.x - a.x) * ex + (mouse.y - a.y) * ey) / lengthSquared, 0.0f, 1.0f);
    const float dx = a.x + t * ex - mouse.x;
    const float dy = a.y + t * ey - mouse.y;
    return std::sqrt(dx * dx + dy * dy);
}

// The parameter s of the point of the line pivot + s axis closest to the ray; false when the ray
// runs parallel to the axis.
bool closestOnAxis(const brivel::Vec3& pivot, const brivel::Vec3& axis, const brivel::Vec3& origin,
                   const brivel::Vec3& dir, double& s) {
    const double c = axis.dot(dir);
    const double denominator = 1 - c * c;
    if (std::fabs(denominator) <= 1e-6) return false;
    const brivel::Vec3 w = pivot - origin;
    s = (c * dir.dot(w) - axis.dot(w)) / denominator;
    return true;
}

// The angle of the ray's cut with the plane through the pivot perpendicular to the axis, measured
// in that plane from its first to its second axis; false when there is no cut in front.
bool ringAngle(int axis, const brivel::Vec3& pivot, const brivel::Vec3& origin, const brivel::Vec3& dir,
               double& angle) {
    const brivel::Vec3& normal = kWorldAxes[axis];
    const double c = dir.dot(normal);
    if (std::fabs(c) < 1e-9) return false;
    const double t = (pivot - origin).dot(normal) / c;
    if (t < 0) return false;
    const brivel::Vec3 q = origin + dir * t - pivot;
    static const int kFirst[3] = {1, 2, 0};
    static const int kSecond[3] = {2, 0, 1};
    angle = std::atan2(component(q, kSecond[axis]), component(q, kFirst[axis]));
    return true;
}

// A point of ring `axis` at angle a.
brivel::Vec3 ringPoint(int axis, const brivel::Vec3& pivot, double r, double a) {
    if (axis == 0) return pivot + brivel::Vec3{0, std::cos(a), std::sin(a)} * r;
    if (axis == 1) return pivot + brivel::Vec3{std::sin(a), 0, std::cos(a)} * r;
    return pivot + brivel::Vec3{std::cos(a), std::sin(a), 0} * r;
}

double snapTo(double value, double step) { return step > 0 ? std::round(value / step) * step : value; }

// The one part the scale handles belong to, or null unless exactly one part is selected.
brivel::BasePart* scaledPart(StudioContext& context) {
    const std::vector<brivel::BasePart*> parts = context.editor->selectedParts();
    return parts.size() == 1 ? parts.front() : nullptr;
}

// A scale handle's face centre and tip for the part.
void scaleHandle(const brivel::BasePart& part, int index, double length, brivel::Vec3& face, brivel::Vec3& tip) {
    const int axis = index / 2;
    const double sign = index % 2 == 0 ? 1.0 : -1.0;
    const brivel::Vec3 outward = part.CFrame.rotation * (kWorldAxes[axis] * sign);
    face = part.CFrame.position + outward * (component(part.Size, axis) / 2);
    tip = face + outward * length;
}

}  // namespace

bool Viewport::gizmoPivot(StudioContext& context, brivel::Vec3& out) const {
    if (!context.editor) return false;
    brivel::Vec3 size;
    return context.editor->selectionBounds(out, size);
}

Viewport::Handle Viewport::hitHandle(StudioContext& context, const ImVec2& mouse) const {
    brivel::Vec3 pivot;
    if (!gizmoPivot(context, pivot)) return Handle::None;
    const double m = std::max(0.16 * (pivot - viewPosition).length(), 2.0);
    switch (context.tool) {
        case EditTool::Move: {
            ImVec2 centre;
            if (!project(pivot, centre)) return Handle::None;
            for (int axis = 0; axis < 3; ++axis) {
                ImVec2 plus;
                ImVec2 minus;
                if (!project(pivot + kWorldAxes[axis] * m, plus) || !project(pivot - kWorldAxes[axis] * m, minus)) continue;
                if (segmentDistance(mouse, minus, plus) < 8) return static_cast<Handle>(1 + axis);
            }
            return Handle::None;
        }
        case EditTool::Rotate: {
            const double r = 0.9 * m;
            for (int axis = 0; axis < 3; ++axis) {
                ImVec2 previous;
                bool previousProjects = false;
                for (int k = 0; k <= 48; ++k) {
                    ImVec2 point;
                    const bool projects = project(ringPoint(axis, pivot, r, k / 48.0 * 2 * kPi), point);
                    if (projects && previousProjects && segmentDistance(mouse, previous, point) < 7) {
                        return static_cast<Handle>(4 + axis);
                    }
                    previous = point;
                    previousProjects = projects;
                }
            }
            return Handle::None;
        }
        case EditTool::Scale: {
            const brivel::BasePart* part = scaledPart(context);
            if (!part) return Handle::None;
            for (int index = 0; index < 6; ++index) {
                brivel::Vec3 face;
                brivel::Vec3 tip;
                scaleHandle(*part, index, m / 4, face, tip);
                ImVec2 screen;
                if (!project(tip, screen)) continue;
                const float dx = screen.x - mouse.x;
                const float dy = screen.y - mouse.y;
                if (dx * dx + dy * dy < 100) return static_cast<Handle>(7 + index);
            }
            return Handle::None;
        }
        default: return Handle::None;
    }
}

void Viewport::drawGizmo(ImDrawList* list, StudioContext& context, Handle highlighted) const {
    brivel::Vec3 pivot;
    if (!gizmoPivot(context, pivot)) return;
    const double m = std::max(0.16 * (pivot - viewPosition).length(), 2.0);
    auto colourOf = [highlighted](Handle handle, int axis) {
        return handle == highlighted ? kHandleHighlight : kAxis[axis];
    };
    switch (context.tool) {
        case EditTool::Move:
            for (int axis = 0; axis < 3; ++axis) {
                const std::uint32_t colour = colourOf(static_cast<Handle>(1 + axis), axis);
                const brivel::Vec3 plus = pivot + kWorldAxes[axis] * m;
                const brivel::Vec3 minus = pivot - kWorldAxes[axis] * m;
                drawLine3D(list, minus, plus, colour, 3.5f);
                ImVec2 end;
                if (project(plus, end)) list->AddCircleFilled(end, 6, colour);
                if (project(minus, end)) list->AddCircleFilled(end, 6, colour);
            }
            break;
        case EditTool::Rotate: {
            const double r = 0.9 * m;
            for (int axis = 0; axis < 3; ++axis) {
                const std::uint32_t colour = colourOf(static_cast<Handle>(4 + axis), axis);
                for (int k = 0; k < 64; ++k) {
                    drawLine3D(list, ringPoint(axis, pivot, r, k * 2 * kPi / 64), ringPoint(axis, pivot, r, (k + 1) * 2 * kPi / 64),
                               colour, 2.5f);
                }
            }
            break;
        }
        case EditTool::Scale: {
            const brivel::BasePart* part = scaledPart(context);
            if (!part) return;
            for (int index = 0; index < 6; ++index) {
                const std::uint32_t colour = colourOf(static_cast<Handle>(7 + index), index / 2);
                brivel::Vec3 face;
                brivel::Vec3 tip;
                scaleHandle(*part, index, m / 4, face, tip);
                drawLine3D(list, face, tip, colour, 2.5f);
                ImVec2 end;
                if (project(tip, end)) list->AddCircleFilled(end, 7, colour);
            }
            break;
        }
        default: break;
    }
}

void Viewport::beginGizmoDrag(StudioContext& context, Handle handle, const brivel::Vec3& rayOrigin,
                              const brivel::Vec3& rayDir) {
    // 1.-3.
    dragHandle = handle;
    gizmoDragging = true;
    dragMoved = false;
    recordDragStart(context);
    gizmoPivot(context, dragPivot);
    const int axis = axisOf(handle);
    if (isMove(handle)) {
        // 4.
        dragAxis = kWorldAxes[axis];
        if (!closestOnAxis(dragPivot, dragAxis, rayOrigin, rayDir, dragStartParam)) dragStartParam = 0;
    } else if (isRotate(handle)) {
        // 5.
        dragAxis = kWorldAxes[axis];
        if (!ringAngle(axis, dragPivot, rayOrigin, rayDir, dragStartAngle)) dragStartAngle = 0;
    } else if (isScale(handle) && !dragStart.empty()) {
        // 6. Along the face's outward normal through the part's centre.
        const DragStart& start = dragStart.begin()->second;
        dragAxis = start.cframe.rotation * (kWorldAxes[axis] * signOf(handle));
        dragPivot = start.cframe.position;
        if (!closestOnAxis(dragPivot, dragAxis, rayOrigin, rayDir, dragStartParam)) dragStartParam = 0;
    }
    // 7.
    dragStep = context.editor->beginChange(isMove(handle) ? "Move" : isRotate(handle) ? "Rotate" : "Scale");
}

bool Viewport::dragChangedNothing() const {
    if (!dragPartsAlive()) return false;
    for (const auto& [part, start] : dragStart) {
        if (!(part->CFrame == start.cframe) || !(part->Size == start.size)) return false;
    }
    return true;
}

void Viewport::updateGizmoDrag(StudioContext& context, const brivel::Vec3& rayOrigin, const brivel::Vec3& rayDir) {
    // 1.
    if (!dragPartsAlive()) return;
    const double moveSnap = context.settings ? context.settings->moveSnap : 0;
    const double rotateSnap = context.settings ? context.settings->rotateSnap : 0;
    bool moved = false;
    // An engine refusal (a frame that is not finite) leaves that part as the last update put it.
    auto apply = [](auto&& change) {
        try {
            change();
        } catch (const std::exception&) {
        }
    };

    if (isMove(dragHandle)) {
        // 2.
        double s = 0;
        if (!closestOnAxis(dragPivot, dragAxis, rayOrigin, rayDir, s)) return;
        const double delta = snapTo(s - dragStartParam, moveSnap);
        for (const auto& entry : dragStart) {
            const auto& part = entry.first;
            const auto& start = entry.second;
            apply([&] { part->setCFrame(brivel::CFrame{start.cframe.rotation, start.cframe.position + dragAxis * delta}); });
        }
        moved = delta != 0;
    } else if (isRotate(dragHandle)) {
        // 3.
        double angle = 0;
        if (!ringAngle(axisOf(dragHandle), dragPivot, rayOrigin, rayDir, angle)) return;
        double degrees = (angle - dragStartAngle) * 180 / kPi;
        if (degrees > 180) degrees -= 360;
        if (degrees < -180) degrees += 360;
        degrees = snapTo(degrees, rotateSnap);
        const brivel::Mat3 q = brivel::CFrame::fromAxisAngle(dragAxis, degrees * kPi / 180).rotation;
        for (const auto& entry : dragStart) {
            const auto& part = entry.first;
            const auto& start = entry.second;
            apply([&] {
                part->setCFrame(brivel::CFrame{q * start.cframe.rotation,
                                               dragPivot + q * (start.cframe.position - dragPivot)});
            });
        }
        moved = degrees != 0;
    } else if (isScale(dragHandle) && !dragStart.empty()) {
        // 4. The opposite face stays where it was.
        double s = 0;
        if (!closestOnAxis(dragPivot, dragAxis, rayOrigin, rayDir, s)) return;
        const double delta = snapTo(s - dragStartParam, moveSnap);
        brivel::BasePart* part = dragStart.begin()->first;
        const DragStart& start = dragStart.begin()->second;
        const int axis = axisOf(dragHandle);
        const double before = component(start.size, axis);
        const double after = std::max(before + delta, kMinScaledSize);
        brivel::Vec3 size = start.size;
        setComponent(size, axis, after);
        apply([&] {
            part->setSize(size);
            part->setCFrame(brivel::CFrame{start.cframe.rotation, start.cframe.position + dragAxis * ((after - before) / 2)});
        });
        moved = after != before;
    }

    // 5.
    if (moved) dragMoved = true;
    if (dragMoved) {
        context.editor->project.dirty = true;
        ++context.editor->project.changeCounter;
    }
}

void Viewport::endDrag(StudioContext& context) {
    // A drag that moved nothing, or brought every part back where it was, leaves no step; only the
    // drag's own step goes: another action may have recorded or undone steps meanwhile.
    if ((freeDragging || gizmoDragging) && (!dragMoved || dragChangedNothing()) && context.editor)
        context.editor->withdrawChange(dragStep);
    dragStep = 0;
    freeDragging = false;
    dragPending = false;
    gizmoDragging = false;
    dragHandle = Handle::None;
    dragStart.clear();
    dragParts.clear();
}

}  // namespace studio
