// The viewport's view maths (rays and projection), its world-space drawing (lines, boxes, the
// grid, the axis indicator), picking and placement, and framing the selection.
#include <algorithm>
#include <cmath>
#include <limits>

#include <imgui.h>

#include "core/BasePart.h"
#include "core/DataModel.h"
#include "core/Workspace.h"
#include "studio/editing/Viewport.h"
#include "studio/editing/ViewportColours.h"
#include "studio/editing/model/Editor.h"
#include "studio/shell/StudioContext.h"
#include "studio/shell/base/Settings.h"

namespace studio {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kNearPlane = 0.05;      // points nearer than this do not project
constexpr double kLineNearPlane = 0.1;   // lines are cut here
constexpr double kNoHit = 1e30;
constexpr double kPlacementDefault = 40;
constexpr double kPlacementReach = 2000;

double tanHalfFov(double fieldOfViewDegrees) { return std::tan(fieldOfViewDegrees * kPi / 180.0 / 2.0); }

// The ray against a sphere of radius r at the origin of the part's space; distance < 0 is a miss.
bool hitBall(const brivel::Vec3& o, const brivel::Vec3& d, double r, double& distance, brivel::Vec3& normal) {
    const double b = o.dot(d);
    const double c = o.dot(o) - r * r;
    const double disc = b * b - c;
    if (disc < 0) return false;
    distance = -b - std::sqrt(disc);
    if (distance < 0) return false;  // also a ray starting inside
    normal = (o + d * distance).normalized();
    return true;
}

// The ray against the box of half size h by slabs; a ray starting inside hits at 0.
bool hitBox(const brivel::Vec3& o, const brivel::Vec3& d, const brivel::Vec3& h, double& distance,
            brivel::Vec3& normal) {
    const double origin[3] = {o.x, o.y, o.z};
    const double direction[3] = {d.x, d.y, d.z};
    const double half[3] = {h.x, h.y, h.z};
    double entry = -std::numeric_limits<double>::infinity();
    double exit = std::numeric_limits<double>::infinity();
    int entryAxis = -1;
    double entrySign = 0;
    bool limited = false;
    for (int axis = 0; axis < 3; ++axis) {
        if (std::fabs(direction[axis]) < 1e-12) {
            if (origin[axis] < -half[axis] || origin[axis] > half[axis]) return false;
            continue;
        }
        limited = true;
        double near = (-half[axis] - origin[axis]) / direction[axis];
        double far = (half[axis] - origin[axis]) / direction[axis];
        if (near > far) std::swap(near, far);
        if (near > entry) {
            entry = near;
            entryAxis = axis;
            // Entering through the positive face means travelling towards negative values.
            entrySign = direction[axis] < 0 ? 1.0 : -1.0;
        }
        exit = std::min(exit, far);
    }
    if (!limited || entry > exit || exit < 0) return false;
    distance = entry < 0 ? 0 : entry;
    normal = {};
    if (entryAxis == 0) normal.x = entrySign;
    if (entryAxis == 1) normal.y = entrySign;
    if (entryAxis == 2) normal.z = entrySign;
    return true;
}

}  // namespace

brivel::Vec3 Viewport::rayDir(double x, double y) const {
    const double width = std::max<double>(imageSize.x, 1);
    const double height = std::max<double>(imageSize.y, 1);
    const double t = tanHalfFov(camera.fieldOfView);
    const double aspect = width / height;
    const brivel::Vec3 local{(2 * x / width - 1) * t * aspect, (1 - 2 * y / height) * t, -1};
    return (viewRotation * local).normalized();
}

bool Viewport::project(const brivel::Vec3& point, ImVec2& out) const {
    const brivel::Vec3 v = viewRotation.transposedTimes(point - viewPosition);
    if (!(v.z <= -kNearPlane)) return false;
    const double t = tanHalfFov(camera.fieldOfView);
    const double aspect = static_cast<double>(imageSize.x) / std::max<double>(imageSize.y, 1);
    const double nx = std::clamp(v.x / (-v.z) / (aspect * t), -10000.0, 10000.0);
    const double ny = std::clamp(v.y / (-v.z) / t, -10000.0, 10000.0);
    out = ImVec2(imagePos.x + imageSize.x * static_cast<float>((nx + 1) / 2),
                 imagePos.y + imageSize.y * static_cast<float>((1 - ny) / 2));
    return true;
}

void Viewport::drawLine3D(ImDrawList* list, const brivel::Vec3& a, const brivel::Vec3& b, std::uint32_t colour,
                          float thickness) const {
    brivel::Vec3 ca = viewRotation.transposedTimes(a - viewPosition);
    brivel::Vec3 cb = viewRotation.transposedTimes(b - viewPosition);
    const bool aBehind = ca.z > -kLineNearPlane;
    const bool bBehind = cb.z > -kLineNearPlane;
    if (aBehind && bBehind) return;
    // Moves the end behind the cut onto the plane z = -0.1 along the segment.
    auto cut = [](brivel::Vec3& behind, const brivel::Vec3& front) {
        const double s = (-kLineNearPlane - front.z) / (behind.z - front.z);
        behind = front + (behind - front) * s;
    };
    if (aBehind) cut(ca, cb);
    if (bBehind) cut(cb, ca);
    ImVec2 pa;
    ImVec2 pb;
    if (!project(viewRotation * ca + viewPosition, pa) || !project(viewRotation * cb + viewPosition, pb)) return;
    list->AddLine(pa, pb, colour, thickness);
}

void Viewport::drawBox(ImDrawList* list, const brivel::CFrame& frame, const brivel::Vec3& size, std::uint32_t colour,
                       float thickness) const {
    const brivel::Vec3 h = size * 0.5;
    brivel::Vec3 corners[8];
    for (int i = 0; i < 8; ++i) {
        corners[i] = frame * brivel::Vec3{i & 1 ? h.x : -h.x, i & 2 ? h.y : -h.y, i & 4 ? h.z : -h.z};
    }
    // Corners differing in exactly one bit share an edge.
    for (int i = 0; i < 8; ++i) {
        for (int bit = 1; bit < 8; bit <<= 1) {
            if (!(i & bit)) drawLine3D(list, corners[i], corners[i | bit], colour, thickness);
        }
    }
}

void Viewport::drawGrid(ImDrawList* list, StudioContext& context) const {
    if (!context.settings || !context.settings->showGrid) return;
    const double snap = context.settings->moveSnap;
    const double g = snap >= 1 ? 4 * snap : 4;
    const brivel::Vec3 ahead = viewPosition - viewRotation.column(2) * 40;
    const brivel::Vec3 centre{std::round(ahead.x / g) * g, 0.02, std::round(ahead.z / g) * g};
    const double half = 40 * g;
    auto colourOf = [g](double coordinate) {
        return std::fmod(std::fabs(coordinate), 5 * g) < 1e-6 ? kGridMajorColour : kGridMinorColour;
    };
    for (int i = -40; i <= 40; ++i) {
        const double x = centre.x + i * g;
        drawLine3D(list, {x, 0.02, centre.z - half}, {x, 0.02, centre.z + half}, colourOf(x), 1.0f);
        const double z = centre.z + i * g;
        drawLine3D(list, {centre.x - half, 0.02, z}, {centre.x + half, 0.02, z}, colourOf(z), 1.0f);
    }
}

void Viewport::drawAxisIndicator(ImDrawList* list) const {
    const ImVec2 centre(imagePos.x + 46, imagePos.y + imageSize.y - 46);
    list->AddCircleFilled(centre, 38, kAxisDiscColour, 32);
    static const char* const kLabels[3] = {"X", "Y", "Z"};
    for (int axis = 0; axis < 3; ++axis) {
        const brivel::Vec3 world{axis == 0 ? 1.0 : 0.0, axis == 1 ? 1.0 : 0.0, axis == 2 ? 1.0 : 0.0};
        const brivel::Vec3 d = viewRotation.transposedTimes(world);
        const ImVec2 end(centre.x + static_cast<float>(d.x) * 28, centre.y - static_cast<float>(d.y) * 28);
        list->AddLine(centre, end, kAxis[axis], 2.5f);
        list->AddText(ImVec2(end.x - 4, end.y - 7), kAxis[axis], kLabels[axis]);
    }
}

PickResult Viewport::pick(brivel::DataModel& model, const brivel::Vec3& origin, const brivel::Vec3& dir,
                          bool includeLocked) const {
    PickResult best;
    brivel::Workspace* workspace = model.workspace();
    if (!workspace) return best;
    double bestDistance = std::numeric_limits<double>::infinity();
    // The bounding-sphere test below measures along the ray in studs, so it needs a unit direction.
    const bool unitDir = std::fabs(dir.lengthSquared() - 1) < 1e-9;
    for (brivel::BasePart* part : workspace->parts()) {
        if (part->Locked && !includeLocked) continue;
        if (part->Transparency >= 0.999) continue;
        const brivel::Vec3 h = part->effectiveSize() * 0.5;
        if (unitDir) {
            // The bounding sphere first: a part whose sphere the ray's line misses, or which lies
            // wholly beyond the best hit, cannot be nearer.
            const brivel::Vec3 toPart = part->CFrame.position - origin;
            const double along = toPart.dot(dir);
            const double radiusSquared = h.lengthSquared();
            const double offSquared = toPart.lengthSquared() - along * along;
            if (offSquared > radiusSquared * 1.000001 + 1e-9) continue;
            if (along - std::sqrt(radiusSquared) * 1.000001 > bestDistance) continue;
        }

        const brivel::Mat3& r = part->CFrame.rotation;
        const brivel::Vec3 o = r.transposedTimes(origin - part->CFrame.position);
        const brivel::Vec3 d = r.transposedTimes(dir);
        double distance = 0;
        brivel::Vec3 localNormal;
        const bool hit = part->shape() == brivel::BasePart::ShapeBall ? hitBall(o, d, h.x, distance, localNormal)
                                                                       : hitBox(o, d, h, distance, localNormal);
        if (!hit || !(distance < bestDistance)) continue;
        bestDistance = distance;
        best.part = part;
        best.distance = distance;
        best.position = origin + dir * distance;
        best.normal = r * localNormal;
        best.hit = true;
    }
    return best;
}

brivel::Vec3 Viewport::placementPoint(StudioContext& context, const brivel::Vec3& origin,
                                      const brivel::Vec3& dir) const {
    brivel::Vec3 point = origin + dir * kPlacementDefault;
    if (!context.editor || !context.editor->project.dataModel) return point;
    Editor& editor = *context.editor;
    double distance = kNoHit;
    const PickResult hit = pick(*editor.project.dataModel, origin, dir, true);
    if (hit.hit) {
        point = hit.position;
        distance = hit.distance;
    }
    brivel::Vec3 terrainHit;
    if (editor.project.terrain.raycast(origin, dir, std::min(kPlacementReach, distance), terrainHit)) {
        const double terrainDistance = (terrainHit - origin).length();
        if (terrainDistance < distance) {
            point = terrainHit;
            distance = terrainDistance;
        }
    }
    if (distance > 1e29 && std::fabs(dir.y) >= 1e-9) {
        const double t = -origin.y / dir.y;
        if (t >= 0) {
            const brivel::Vec3 ground = origin + dir * t;
            if ((ground - origin).length() < kPlacementReach) point = ground;
        }
    }
    return point;
}

void Viewport::focusSelection(StudioContext& context) {
    if (!context.editor) return;
    brivel::Vec3 centre;
    brivel::Vec3 size;
    if (!context.editor->selectionBounds(centre, size)) return;
    const double r = std::max(size.length() / 2, 4.0);
    const brivel::Vec3 back = camera.rotation().column(2);
    camera.position = centre + back * (r / tanHalfFov(camera.fieldOfView) * 1.2);
}

}  // namespace studio
