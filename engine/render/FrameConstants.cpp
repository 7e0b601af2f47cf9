#include "render/FrameConstants.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <string_view>

#include "core/BasePart.h"
#include "classes/Lighting.h"
#include "core/PointLight.h"
#include "core/Workspace.h"
#include "platform/AssetStore.h"

namespace brivel {

namespace {

void setVec4(float out[4], double x, double y, double z, double w) {
    out[0] = float(x);
    out[1] = float(y);
    out[2] = float(z);
    out[3] = float(w);
}

void setColour(float out[4], double r, double g, double b) {
    out[0] = colourComponent(r);
    out[1] = colourComponent(g);
    out[2] = colourComponent(b);
    out[3] = 1.0f;
}

double linear(double channel) { return std::pow(channel == channel ? std::max(channel, 0.0) : 0.0, 2.2); }

}  // namespace

Mat4 invertMatrix(const Mat4& matrix) {
    const float* m = matrix.m;
    float inv[16];
    inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] +
             m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
    inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] -
             m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
    inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] +
             m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
    inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] -
              m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
    inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] -
             m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
    inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] +
             m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
    inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] -
             m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
    inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] +
              m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
    inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] +
             m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
    inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] -
             m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
    inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] +
              m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
    inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] -
              m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
    inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] -
             m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
    inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] +
             m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
    inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] -
              m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
    inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] +
              m[8] * m[1] * m[6] - m[8] * m[2] * m[5];
    const float det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
    Mat4 result;
    if (!(std::fabs(det) >= 1e-20f)) return result;
    const float scale = 1.0f / det;
    for (int i = 0; i < 16; ++i) result.m[i] = inv[i] * scale;
    return result;
}

ShadowCamera computeShadowCamera(const CFrame& camera, const Vec3& focusPoint, const Vec3& sun, int shadowMapSize) {
    ShadowCamera shadow;
    shadow.focus = focusPoint;
    if (!((focusPoint - camera.position).length() < 400)) shadow.focus = camera.position + camera.lookVector() * 60;
    const int size = std::clamp(shadowMapSize, 512, 8192);
    Vec3 lightDirection = sun.y > 0.05 ? sun : Vec3{sun.x, 0.05, sun.z}.normalized();
    const Vec3 eye = shadow.focus + lightDirection * 800;
    shadow.lightFrame = CFrame::lookAt(eye, shadow.focus, Vec3{0, 1, 0});
    // Moving only in whole texels keeps shadow edges from crawling as the camera moves.
    const Mat3& r = shadow.lightFrame.rotation;
    const Vec3 t = r.transposedTimes(-eye);
    const double step = 260.0 / size;
    const Vec3 remainder{std::fmod(t.x, step), std::fmod(t.y, step), 0};
    shadow.lightFrame.position = eye + r * remainder;
    const Mat4 lightView = Mat4::fromCFrame(shadow.lightFrame.inverse(), Vec3{1, 1, 1});
    shadow.lightViewProj = Mat4::orthographic(260, 260, 1, 1800) * lightView;
    return shadow;
}

Mat4 cameraViewProj(const CFrame& camera, double fieldOfViewDegrees, int width, int height, bool reversedDepth) {
    constexpr double kNear = 0.1;
    constexpr double kFar = 10000;
    const Mat4 view = Mat4::fromCFrame(camera.inverse(), Vec3{1, 1, 1});
    double degrees = fieldOfViewDegrees;
    if (!(degrees >= 1)) degrees = 1;
    if (degrees > 120) degrees = 120;
    const double radians = degrees * std::numbers::pi / 180.0;
    Mat4 projection = Mat4::perspective(radians, double(width) / double(height), kNear, kFar);
    if (reversedDepth) {
        // Depth 1 at the near plane, 0 at the far one.
        projection.m[10] = static_cast<float>(kNear / (kFar - kNear));
        projection.m[11] = static_cast<float>(kNear * kFar / (kFar - kNear));
    }
    return projection * view;
}

void fillFrameConstants(FrameConstants& out, const Mat4& viewProj, const Vec3& cameraPosition,
                        const ShadowCamera& shadow, const Vec3& sun, const Lighting& lighting,
                        const Workspace& workspace) {
    std::memset(&out, 0, sizeof out);
    std::memcpy(out.viewProj, viewProj.m, sizeof out.viewProj);
    std::memcpy(out.invViewProj, invertMatrix(viewProj).m, sizeof out.invViewProj);
    std::memcpy(out.lightViewProj, shadow.lightViewProj.m, sizeof out.lightViewProj);

    const double daylight = std::clamp(4 * sun.y + 0.3, 0.0, 1.0);
    setVec4(out.sunDir, sun.x, sun.y, sun.z, std::max(lighting.Brightness, 0.0) * 0.45 * daylight);
    const double low = std::clamp(1 - 3 * sun.y, 0.0, 1.0);
    setVec4(out.sunColor, 1, 0.96 - 0.36 * low, 0.88 - 0.53 * low, 1);
    setColour(out.ambient, linear(lighting.Ambient.r), linear(lighting.Ambient.g), linear(lighting.Ambient.b));
    setColour(out.outdoorAmbient, linear(lighting.OutdoorAmbient.r) * (0.25 + 0.75 * daylight),
              linear(lighting.OutdoorAmbient.g) * (0.25 + 0.75 * daylight),
              linear(lighting.OutdoorAmbient.b) * (0.3 + 0.7 * daylight));
    setColour(out.fogColor, lighting.FogColor.r, lighting.FogColor.g, lighting.FogColor.b);
    setVec4(out.fogParams, lighting.FogStart, std::max(lighting.FogEnd, lighting.FogStart + 0.01),
            lighting.GlobalShadows ? 1 : 0, std::exp2(lighting.ExposureCompensation));
    setVec4(out.cameraPos, cameraPosition.x, cameraPosition.y, cameraPosition.z, 1);
    setColour(out.skyTop, (8 + 76 * daylight) / 255, (12 + 133 * daylight) / 255, (28 + 194 * daylight) / 255);
    const Vec3 base{(25 + 165 * daylight) / 255, (30 + 185 * daylight) / 255, (50 + 190 * daylight) / 255};
    const double glow = 0.6 * std::clamp(1 - 5 * std::fabs(sun.y), 0.0, 1.0);
    const Vec3 horizon = base + (Vec3{235.0 / 255, 150.0 / 255, 95.0 / 255} - base) * glow;
    setColour(out.skyHorizon, horizon.x, horizon.y, horizon.z);

    int taken = 0;
    for (PointLight* light : workspace.lights()) {
        if (taken == 16) break;
        if (!light->Enabled) continue;
        auto parent = std::dynamic_pointer_cast<BasePart>(light->parent());
        if (!parent) continue;
        const Vec3& p = parent->drawnFrame().position;
        setVec4(out.lightPosRange[taken], p.x, p.y, p.z, light->Range > 0.1 ? light->Range : 0.1);
        setColour(out.lightColor[taken], linear(light->Color.r) * light->Brightness,
                  linear(light->Color.g) * light->Brightness, linear(light->Color.b) * light->Brightness);
        ++taken;
    }
    out.lightCount[0] = taken;
}

void fillObjectConstants(ObjectConstants& out, const BasePart& part, double alpha, bool textured) {
    const Vec3 size = part.effectiveSize();
    const brivel::CFrame& frame = part.drawnFrame();
    std::memcpy(out.world, Mat4::fromCFrame(frame, size).m, sizeof out.world);
    const Vec3 inverseSize{1 / std::max(size.x, 1e-6), 1 / std::max(size.y, 1e-6), 1 / std::max(size.z, 1e-6)};
    std::memcpy(out.normalMat, Mat4::fromCFrame(brivel::CFrame{frame.rotation, Vec3{}}, inverseSize).m,
                sizeof out.normalMat);
    out.color[0] = colourComponent(part.Color.r);
    out.color[1] = colourComponent(part.Color.g);
    out.color[2] = colourComponent(part.Color.b);
    out.color[3] = float(alpha);
    out.matParams[0] = float(part.Material);
    out.matParams[1] = float(std::clamp(part.Reflectance == part.Reflectance ? part.Reflectance : 0.0, 0.0, 1.0));
    out.matParams[2] = textured ? 1.0f : 0.0f;
    out.matParams[3] = 0;
    out.sizeParams[0] = float(size.x);
    out.sizeParams[1] = float(size.y);
    out.sizeParams[2] = float(size.z);
    out.sizeParams[3] = 0;
}

bool isTerrainChunkMesh(const std::string& meshId) {
    constexpr std::string_view kFolder = "terrain/meshes/";
    const std::string path = AssetStore::packagePath(meshId);
    return path.size() > kFolder.size() && path.starts_with(kFolder);
}

void sortOpaque(std::vector<DrawItem>& items) {
    if (items.size() < 2) return;
    uint32_t highest = 0;
    for (const DrawItem& item : items) highest = std::max(highest, item.meshOrder);
    if (highest > 4 * items.size() + 64) {
        std::stable_sort(items.begin(), items.end(),
                         [](const DrawItem& a, const DrawItem& b) { return a.meshOrder < b.meshOrder; });
        return;
    }
    // Mesh orders are small numbers: a counting sort keeps the order within each mesh and is
    // linear in the number of parts. The buffers are kept between frames.
    thread_local std::vector<uint32_t> starts;
    thread_local std::vector<DrawItem> sorted;
    starts.assign(size_t(highest) + 2, 0);
    for (const DrawItem& item : items) ++starts[size_t(item.meshOrder) + 1];
    for (size_t i = 1; i < starts.size(); ++i) starts[i] += starts[i - 1];
    sorted.resize(items.size());
    for (const DrawItem& item : items) sorted[starts[item.meshOrder]++] = item;
    items.swap(sorted);
}

void sortTransparent(std::vector<DrawItem>& items) {
    auto key = [](double d) { return d == d ? d : HUGE_VAL; };
    std::stable_sort(items.begin(), items.end(),
                     [&](const DrawItem& a, const DrawItem& b) { return key(a.distanceSq) > key(b.distanceSq); });
}

}  // namespace brivel
