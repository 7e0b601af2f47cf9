// The CPU side of a scene frame: constants, the sun's camera, ordering.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/BasePart.h"
#include "core/DataModel.h"
#include "classes/Lighting.h"
#include "core/Model.h"
#include "core/PointLight.h"
#include "core/Workspace.h"
#include "render/FrameConstants.h"

namespace brivel {
namespace {

Mat4 product(const Mat4& a, const Mat4& b) { return a * b; }

TEST(FrameConstants, InverseUndoesTheMatrixAndSingularGivesIdentity) {
    const Mat4 viewProj = cameraViewProj(CFrame::lookAt(Vec3{3, 4, 5}, Vec3{0, 1, 0}), 70, 640, 480);
    const Mat4 identity = product(viewProj, invertMatrix(viewProj));
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(identity.m[i], (i % 5 == 0) ? 1.0 : 0.0, 1e-3) << i;
    Mat4 singular;
    for (float& v : singular.m) v = 1;
    EXPECT_EQ(invertMatrix(singular), Mat4{});
}

TEST(FrameConstants, FieldOfViewIsClampedToOneTo120Degrees) {
    const CFrame camera;
    auto m11 = [&](double fov) { return cameraViewProj(camera, fov, 100, 100).m[5]; };
    EXPECT_FLOAT_EQ(m11(0.5), m11(1));
    EXPECT_FLOAT_EQ(m11(170), m11(120));
    EXPECT_FLOAT_EQ(m11(std::nan("")), m11(1));
    EXPECT_NEAR(m11(90), 1.0, 1e-6);
}

// Depth runs 0..1 from the near plane (0.1 studs) to the far one (10000), or 1..0 reversed; both
// keep x, y and w.
TEST(FrameConstants, DepthRunsFromTheNearPlaneToTheFarOneEitherWay) {
    const CFrame camera = CFrame::lookAt(Vec3{1, 2, 3}, Vec3{1, 2, -10});
    const Mat4 plain = cameraViewProj(camera, 70, 640, 480);
    const Mat4 reversed = cameraViewProj(camera, 70, 640, 480, true);
    struct Case {
        double distance;
        double depth;  // in the plain projection
    };
    for (const Case& c : {Case{0.1, 0}, Case{10000, 1}, Case{1, 0.9 * 10000 / 9999.9}}) {
        SCOPED_TRACE(c.distance);
        const Vec3 p{1, 2, 3 - c.distance};
        auto depth = [&](const Mat4& m) {
            const double z = m.m[8] * p.x + m.m[9] * p.y + m.m[10] * p.z + m.m[11];
            const double w = m.m[12] * p.x + m.m[13] * p.y + m.m[14] * p.z + m.m[15];
            return z / w;
        };
        EXPECT_NEAR(depth(plain), c.depth, 1e-5);
        EXPECT_NEAR(depth(reversed), 1 - c.depth, 1e-5);
    }
    for (int i : {0, 1, 2, 3, 4, 5, 6, 7, 12, 13, 14, 15}) EXPECT_EQ(plain.m[i], reversed.m[i]) << i;
}

TEST(FrameConstants, ShadowCameraCentresOnTheFocusOrAheadOfTheCamera) {
    const CFrame camera = CFrame::lookAt(Vec3{0, 10, 0}, Vec3{0, 10, -1});
    const Vec3 sun = Vec3{0.3, 0.8, 0.2}.normalized();
    ShadowCamera nearFocus = computeShadowCamera(camera, Vec3{5, 0, 5}, sun, 2048);
    EXPECT_EQ(nearFocus.focus, (Vec3{5, 0, 5}));
    ShadowCamera farFocus = computeShadowCamera(camera, Vec3{0, 10, 400}, sun, 2048);
    EXPECT_NEAR(farFocus.focus.x, 0, 1e-9);
    EXPECT_NEAR(farFocus.focus.y, 10, 1e-9);
    EXPECT_NEAR(farFocus.focus.z, -60, 1e-9);
    // The focus lands inside the map, near its centre (within the texel snap).
    for (const ShadowCamera& shadow : {nearFocus, farFocus}) {
        const float* m = shadow.lightViewProj.m;
        const Vec3 f = shadow.focus;
        const double x = m[0] * f.x + m[1] * f.y + m[2] * f.z + m[3];
        const double y = m[4] * f.x + m[5] * f.y + m[6] * f.z + m[7];
        const double z = m[8] * f.x + m[9] * f.y + m[10] * f.z + m[11];
        EXPECT_LT(std::fabs(x), 2.0 / 2048 * 2);
        EXPECT_LT(std::fabs(y), 2.0 / 2048 * 2);
        EXPECT_GT(z, 0);
        EXPECT_LT(z, 1);
    }
    // A sun below the horizon still lights from just above it.
    ShadowCamera night = computeShadowCamera(camera, Vec3{}, Vec3{0.6, -0.8, 0}, 2048);
    const Vec3 towardsLight = (night.lightFrame.position - night.focus).normalized();
    EXPECT_NEAR(towardsLight.y, 0.05 / std::hypot(0.6, 0.05), 1e-3);
}

TEST(FrameConstants, LightsFogAndColours) {
    auto dataModel = DataModel::create();
    Workspace& workspace = *dataModel->workspace();
    Lighting& lighting = *dataModel->lighting();
    std::vector<std::shared_ptr<Instance>> keep;
    for (int i = 0; i < 20; ++i) {
        auto part = std::make_shared<Part>();
        part->setParent(dataModel->workspace()->shared_from_this());
        auto light = std::make_shared<PointLight>();
        light->Enabled = i != 3;
        light->setParent(part);
        keep.push_back(part);
    }
    auto model = std::make_shared<Model>();
    model->setParent(dataModel->workspace()->shared_from_this());
    auto modelLight = std::make_shared<PointLight>();
    modelLight->setParent(model);

    lighting.FogStart = 50;
    lighting.FogEnd = 10;
    lighting.GlobalShadows = false;
    lighting.ExposureCompensation = 1;
    lighting.FogColor = Color3{std::nan(""), 0.5, 1};
    FrameConstants frame;
    const Vec3 sun = lighting.sunDirection();
    fillFrameConstants(frame, Mat4{}, Vec3{1, 2, 3}, ShadowCamera{}, sun, lighting, workspace);
    EXPECT_EQ(frame.lightCount[0], 16);
    for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(frame.lightPosRange[i][3], 8.0f);
    EXPECT_FLOAT_EQ(frame.fogParams[0], 50);
    EXPECT_FLOAT_EQ(frame.fogParams[1], 50.01f);
    EXPECT_FLOAT_EQ(frame.fogParams[2], 0);
    EXPECT_FLOAT_EQ(frame.fogParams[3], 2);
    EXPECT_FLOAT_EQ(frame.fogColor[0], 0);
    EXPECT_FLOAT_EQ(frame.fogColor[2], 1);
    EXPECT_FLOAT_EQ(frame.cameraPos[1], 2);
    EXPECT_FLOAT_EQ(frame.sunDir[1], float(sun.y));

    // Only lights whose parent is a part count.
    for (auto& part : keep) part->destroy();
    fillFrameConstants(frame, Mat4{}, Vec3{}, ShadowCamera{}, sun, lighting, workspace);
    EXPECT_EQ(frame.lightCount[0], 0);
}

TEST(FrameConstants, ObjectBlockOfAPart) {
    Part part;
    part.Size = Vec3{2, 4, 8};
    part.CFrame = CFrame::fromPosition(Vec3{1, 2, 3});
    part.Color = Color3{std::nan(""), 0.25, 1};
    part.Material = 1088;
    part.Reflectance = 3;
    ObjectConstants object;
    fillObjectConstants(object, part, 0.4, true);
    EXPECT_FLOAT_EQ(object.world[0], 2);
    EXPECT_FLOAT_EQ(object.world[5], 4);
    EXPECT_FLOAT_EQ(object.world[10], 8);
    EXPECT_FLOAT_EQ(object.world[3], 1);
    EXPECT_FLOAT_EQ(object.world[11], 3);
    EXPECT_FLOAT_EQ(object.normalMat[0], 0.5f);
    EXPECT_FLOAT_EQ(object.normalMat[10], 0.125f);
    EXPECT_FLOAT_EQ(object.normalMat[3], 0);
    EXPECT_FLOAT_EQ(object.color[0], 0);
    EXPECT_FLOAT_EQ(object.color[1], 0.25f);
    EXPECT_FLOAT_EQ(object.color[3], 0.4f);
    EXPECT_FLOAT_EQ(object.matParams[0], 1088);
    EXPECT_FLOAT_EQ(object.matParams[1], 1);
    EXPECT_FLOAT_EQ(object.matParams[2], 1);
    EXPECT_FLOAT_EQ(object.sizeParams[2], 8);
}

TEST(FrameConstants, SortsAreStableAndSurviveNaN) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<DrawItem> transparent;
    const double distances[] = {4, nan, 9, 4, nan, 1};
    for (size_t i = 0; i < std::size(distances); ++i) {
        DrawItem item;
        item.meshOrder = uint32_t(i);  // marks the original position
        item.distanceSq = distances[i];
        transparent.push_back(item);
    }
    sortTransparent(transparent);
    std::vector<uint32_t> order;
    for (const DrawItem& item : transparent) order.push_back(item.meshOrder);
    EXPECT_EQ(order, (std::vector<uint32_t>{1, 4, 2, 0, 3, 5}));

    std::vector<DrawItem> opaque;
    const uint32_t meshes[] = {3, 1, 3, 2, 1};
    for (size_t i = 0; i < std::size(meshes); ++i) {
        DrawItem item;
        item.meshOrder = meshes[i];
        item.distanceSq = double(i);
        opaque.push_back(item);
    }
    sortOpaque(opaque);
    std::vector<double> positions;
    for (const DrawItem& item : opaque) positions.push_back(item.distanceSq);
    EXPECT_EQ(positions, (std::vector<double>{1, 4, 3, 0, 2}));
}

}  // namespace
}  // namespace brivel
