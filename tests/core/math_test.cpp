#include "core/MathTypes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <string>

namespace brivel {
namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kTol = 1e-12;

void expectNear(const Vec3& actual, const Vec3& expected, double tol = kTol) {
    EXPECT_NEAR(actual.x, expected.x, tol);
    EXPECT_NEAR(actual.y, expected.y, tol);
    EXPECT_NEAR(actual.z, expected.z, tol);
}

void expectNear(const Mat3& actual, const Mat3& expected, double tol = kTol) {
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(actual.m[i], expected.m[i], tol) << "element " << i;
}

void expectNear(const Quat& actual, const Quat& expected, double tol = kTol) {
    EXPECT_NEAR(actual.x, expected.x, tol);
    EXPECT_NEAR(actual.y, expected.y, tol);
    EXPECT_NEAR(actual.z, expected.z, tol);
    EXPECT_NEAR(actual.w, expected.w, tol);
}

void expectOrthonormal(const Mat3& r) {
    for (int a = 0; a < 3; ++a) {
        for (int b = 0; b < 3; ++b) {
            EXPECT_NEAR(r.column(a).dot(r.column(b)), a == b ? 1.0 : 0.0, 1e-12);
        }
    }
    // Right-handed: X x Y = Z.
    expectNear(r.column(0).cross(r.column(1)), r.column(2));
}

TEST(Vec3, NormalizingZeroOrNaNGivesZeroAndArithmeticIsComponentWise) {
    EXPECT_EQ(Vec3{}.normalized(), Vec3{});
    EXPECT_EQ((Vec3{kNaN, 0, 0}).normalized(), Vec3{});
    EXPECT_EQ(Vec2{}.normalized(), Vec2{});
    EXPECT_EQ((Vec3{3, 0, 4}.normalized()), (Vec3{0.6, 0, 0.8}));
    EXPECT_EQ((Vec2{0, -2}.normalized()), (Vec2{0, -1}));
    EXPECT_EQ((Vec3{1, 2, 3} + Vec3{4, 5, 6} * 2 - Vec3{1, 1, 1}), (Vec3{8, 11, 14}));
    EXPECT_EQ((Vec3{1, 0, 0}).cross({0, 1, 0}), (Vec3{0, 0, 1}));
    EXPECT_DOUBLE_EQ((Vec3{1, 2, 2}).length(), 3.0);
    EXPECT_NE((Vec3{kNaN, 0, 0}), (Vec3{kNaN, 0, 0}));
}

TEST(MathText, NumbersUseFourteenSignificantDigits) {
    struct Case {
        Vec3 v;
        const char* text;
    } cases[] = {
        {{1, 2.5, -3}, "1, 2.5, -3"},
        {{0.1, 1.0 / 3.0, 1e20}, "0.1, 0.33333333333333, 1e+20"},
        {{-0.0, 123456789012345678.0, 1e-7}, "-0, 1.2345678901235e+17, 1e-07"},
        {{kNaN, kInf, -kInf}, "nan, inf, -inf"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.v.toString(), c.text);

    CFrame frame{Mat3::rotZ(kPi / 2), {1, 2, 3}};
    frame.rotation.m[0] = 0;  // cos(pi/2) is not exactly 0
    frame.rotation.m[4] = 0;
    EXPECT_EQ(frame.toString(), "1, 2, 3, 0, -1, 0, 1, 0, 0, 0, 0, 1");
    EXPECT_EQ(CFrame{}.toString(), "0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1");
}

TEST(Mat3, RotationsAndAxisAngle) {
    const double a = 0.7;
    const double c = std::cos(a), s = std::sin(a);
    expectNear(Mat3::rotX(a), Mat3{{1, 0, 0, 0, c, -s, 0, s, c}});
    expectNear(Mat3::rotY(a), Mat3{{c, 0, s, 0, 1, 0, -s, 0, c}});
    expectNear(Mat3::rotZ(a), Mat3{{c, -s, 0, s, c, 0, 0, 0, 1}});

    // The axis is normalised first, and each unit axis matches the elementary rotation.
    expectNear(Mat3::fromAxisAngle({5, 0, 0}, a), Mat3::rotX(a));
    expectNear(Mat3::fromAxisAngle({0, 0.2, 0}, a), Mat3::rotY(a));
    expectNear(Mat3::fromAxisAngle({0, 0, 9}, a), Mat3::rotZ(a));
    EXPECT_NEAR(CFrame::fromAxisAngle({0, 1, 0}, a).rotation.at(0, 2), s, kTol);
    EXPECT_EQ(CFrame::fromAxisAngle({0, 1, 0}, a).position, Vec3{});

    Vec3 axis = Vec3{1, 2, 3}.normalized();
    Mat3 r = Mat3::fromAxisAngle(axis, 1.1);
    expectOrthonormal(r);
    expectNear(r * axis, axis);  // the axis is fixed

    // A zero axis leaves cos(a) on the diagonal and nothing else.
    Mat3 zero = Mat3::fromAxisAngle({0, 0, 0}, a);
    expectNear(zero, Mat3{{c, 0, 0, 0, c, 0, 0, 0, c}}, 0);
}

TEST(Mat3, ProductsTransposeAndColumns) {
    Mat3 a{{1, 2, 3, 4, 5, 6, 7, 8, 10}};
    Mat3 b{{2, 0, 1, 1, 3, 0, 0, 1, 4}};
    EXPECT_EQ(a * b, (Mat3{{4, 9, 13, 13, 21, 28, 22, 34, 47}}));
    EXPECT_EQ((a * Vec3{1, 0, -1}), (Vec3{-2, -2, -3}));
    EXPECT_EQ(a.transposed(), (Mat3{{1, 4, 7, 2, 5, 8, 3, 6, 10}}));
    EXPECT_EQ(a.transposedTimes({1, 0, -1}), (a.transposed() * Vec3{1, 0, -1}));
    EXPECT_EQ(Mat3::fromColumns({1, 4, 7}, {2, 5, 8}, {3, 6, 10}), a);
    EXPECT_EQ(a.column(1), (Vec3{2, 5, 8}));
    EXPECT_EQ(a.row(1), (Vec3{4, 5, 6}));
}

TEST(Mat3, OrthonormalizeKeepsXDirectionAndRebuildsZ) {
    Mat3 skew = Mat3::fromColumns({2, 0, 0}, {1, 3, 0}, {7, 7, 7});
    skew.orthonormalize();
    expectNear(skew, Mat3{});

    Mat3 drifted = CFrame::fromEulerXYZ(0.3, -1.2, 2.0).rotation;
    for (double& v : drifted.m) v *= 1.001;
    drifted.m[1] += 1e-3;
    Vec3 xDirection = drifted.column(0).normalized();
    drifted.orthonormalize();
    expectOrthonormal(drifted);
    expectNear(drifted.column(0), xDirection);

    // Degenerate columns become zero, and so does Z.
    Mat3 flat = Mat3::fromColumns({1, 0, 0}, {2, 0, 0}, {0, 0, 1});
    flat.orthonormalize();
    EXPECT_EQ(flat, Mat3::fromColumns({1, 0, 0}, {0, 0, 0}, {0, 0, 0}));
    Mat3 empty = Mat3::zero();
    empty.orthonormalize();
    EXPECT_EQ(empty, Mat3::zero());
}

TEST(Euler, BuildersMatchElementaryProducts) {
    const double angles[][3] = {{0.3, -0.4, 1.2}, {-2.5, 1.0, 0.1}, {3.0, -3.0, -1.5}};
    for (const auto& a : angles) {
        expectNear(CFrame::fromEulerXYZ(a[0], a[1], a[2]).rotation,
                   Mat3::rotX(a[0]) * Mat3::rotY(a[1]) * Mat3::rotZ(a[2]));
        expectNear(CFrame::fromEulerYXZ(a[0], a[1], a[2]).rotation,
                   Mat3::rotY(a[1]) * Mat3::rotX(a[0]) * Mat3::rotZ(a[2]));
        EXPECT_EQ(CFrame::fromEulerXYZ(a[0], a[1], a[2]).position, Vec3{});
    }
}

TEST(Euler, RoundTripsAwayFromGimbalLock) {
    // XYZ round trips for ry in (-pi/2, pi/2); YXZ for rx in (-pi/2, pi/2).
    const double angles[][3] = {
        {0, 0, 0},       {0.5, 0.25, -0.75}, {-1.49, 3.0, -3.0}, {1.49, -3.1, 3.1},
        {1.0, -1.4, 2.0}, {-0.01, 0.01, 0.02}, {0.2, 1.5, -2.9},   {-3.1, -0.3, 1.0},
    };
    for (const auto& a : angles) {
        double rx, ry, rz;
        CFrame::fromEulerYXZ(a[0], a[1], a[2]).toEulerYXZ(rx, ry, rz);
        if (std::fabs(a[0]) < 1.5) {
            EXPECT_NEAR(rx, a[0], 1e-9);
            EXPECT_NEAR(ry, a[1], 1e-9);
            EXPECT_NEAR(rz, a[2], 1e-9);
        }
        expectNear(CFrame::fromEulerYXZ(rx, ry, rz).rotation,
                   CFrame::fromEulerYXZ(a[0], a[1], a[2]).rotation, 1e-9);

        CFrame::fromEulerXYZ(a[1], a[0], a[2]).toEulerXYZ(rx, ry, rz);
        if (std::fabs(a[0]) < 1.5) {
            EXPECT_NEAR(rx, a[1], 1e-9);
            EXPECT_NEAR(ry, a[0], 1e-9);
            EXPECT_NEAR(rz, a[2], 1e-9);
        }
        expectNear(CFrame::fromEulerXYZ(rx, ry, rz).rotation,
                   CFrame::fromEulerXYZ(a[1], a[0], a[2]).rotation, 1e-9);
    }
}

TEST(Euler, GimbalBranchFoldsRollIntoFirstAngle) {
    struct Case {
        double rx, ry, rz;
    } cases[] = {{0, kPi / 2, 0}, {0.3, kPi / 2, 0.5}, {0.3, -kPi / 2, 0.5}, {-2.0, kPi / 2, 1.0}};
    for (const Case& c : cases) {
        CFrame frame = CFrame::fromEulerXYZ(c.rx, c.ry, c.rz);
        double rx, ry, rz;
        frame.toEulerXYZ(rx, ry, rz);
        EXPECT_NEAR(ry, c.ry, 1e-7);
        EXPECT_EQ(rz, 0.0);
        // The angles found rebuild the same rotation.
        expectNear(CFrame::fromEulerXYZ(rx, ry, rz).rotation, frame.rotation, 1e-7);

        CFrame yxz = CFrame::fromEulerYXZ(c.ry, c.rx, c.rz);
        yxz.toEulerYXZ(rx, ry, rz);
        EXPECT_NEAR(rx, c.ry, 1e-7);
        EXPECT_EQ(rz, 0.0);
        expectNear(CFrame::fromEulerYXZ(rx, ry, rz).rotation, yxz.rotation, 1e-7);
    }

    // A quarter turn about Y: ry = pi/2, rz = 0.
    double rx, ry, rz;
    CFrame{Mat3::rotY(kPi / 2), {}}.toEulerXYZ(rx, ry, rz);
    EXPECT_NEAR(ry, kPi / 2, 1e-7);
    EXPECT_EQ(rz, 0.0);
    EXPECT_NEAR(rx, 0.0, 1e-12);

    // An element slightly beyond 1 from rounding is clamped instead of giving NaN.
    CFrame over;
    over.rotation.m[2] = 1.0000000001;
    over.rotation.m[5] = -1.0000000001;
    over.toEulerXYZ(rx, ry, rz);
    EXPECT_DOUBLE_EQ(ry, kPi / 2);
    over.toEulerYXZ(rx, ry, rz);
    EXPECT_DOUBLE_EQ(rx, kPi / 2);
}

TEST(Quat, FromMat3TakesEachBranchAndRoundTrips) {
    const double h = std::sqrt(0.5);
    struct Case {
        const char* branch;
        Mat3 rotation;
        bool checkValue;
        Quat expected;
    } cases[] = {
        {"trace", Mat3{}, true, {0, 0, 0, 1}},
        {"trace", Mat3::rotY(kPi / 2), true, {0, h, 0, h}},
        {"x largest", Mat3::rotX(kPi), true, {1, 0, 0, 0}},
        {"y largest", Mat3::rotY(kPi), true, {0, 1, 0, 0}},
        {"z largest", Mat3::rotZ(kPi), true, {0, 0, 1, 0}},
        {"x largest", Mat3::fromAxisAngle({1, 0.2, 0.1}, 3.0), false, {}},
        {"y largest", Mat3::fromAxisAngle({0.1, 1, -0.3}, 2.9), false, {}},
        {"z largest", Mat3::fromAxisAngle({-0.2, 0.1, 1}, -3.1), false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.branch);
        Quat q = Quat::fromMat3(c.rotation);
        EXPECT_NEAR(q.dot(q), 1.0, 1e-14);
        if (c.checkValue) expectNear(q, c.expected);
        expectNear(q.toMat3(), c.rotation);
    }
}

TEST(Quat, ZeroNormalizesToIdentity) {
    EXPECT_EQ(Quat({0, 0, 0, 0}).normalized(), Quat{});
    EXPECT_EQ(Quat({0, 0, 0, 0}).toMat3(), Mat3{});
    expectNear(Quat({0, 0, 0, 3}).normalized(), Quat{});
    // toMat3 normalises first.
    expectNear(Quat({0, 2, 0, 2}).toMat3(), Mat3::rotY(kPi / 2));
}

TEST(Quat, SlerpOfOppositeQuaternionsStaysPut) {
    Quat q = Quat::fromMat3(Mat3::fromAxisAngle({1, 2, 3}, 1.3));
    Quat negated{-q.x, -q.y, -q.z, -q.w};
    for (double t : {-1.0, 0.0, 0.25, 0.5, 0.75, 1.0, 2.0}) {
        SCOPED_TRACE(t);
        expectNear(Quat::slerp(q, negated, t), q);
    }
}

TEST(Quat, SlerpFollowsTheShorterArc) {
    Quat a = Quat::fromMat3(Mat3{});
    Quat b = Quat::fromMat3(Mat3::rotY(kPi / 2));
    expectNear(Quat::slerp(a, b, 0.5).toMat3(), Mat3::rotY(kPi / 4));
    expectNear(Quat::slerp(a, b, 0), a);
    expectNear(Quat::slerp(a, b, 1), b);
    // Not clamped: t = 2 carries on to a half turn.
    expectNear(Quat::slerp(a, b, 2).toMat3(), Mat3::rotY(kPi), 1e-9);
    // b given with the other sign still takes the short way.
    Quat bFlipped{-b.x, -b.y, -b.z, -b.w};
    expectNear(Quat::slerp(a, bFlipped, 0.5).toMat3(), Mat3::rotY(kPi / 4));
    // Nearly equal quaternions take the linear branch and stay unit length.
    Quat c = Quat::fromMat3(Mat3::fromAxisAngle({1, 1, 0}, 0.02));
    Quat near = Quat::slerp(a, c, 0.25);
    EXPECT_NEAR(near.dot(near), 1.0, 1e-15);
    expectNear(near.toMat3(), Mat3::fromAxisAngle({1, 1, 0}, 0.005), 1e-6);
}

TEST(CFrame, LookAtPointsTheLookVectorAtTheTarget) {
    struct Case {
        Vec3 eye, target, up;
    } cases[] = {
        {{0, 0, 0}, {0, 0, -10}, {0, 1, 0}},
        {{1, 2, 3}, {-4, 5, 9}, {0, 1, 0}},
        {{0, 5, 0}, {3, -2, 1}, {0, 0, 2}},
        {{0, 0, 0}, {0, 0, 10}, {0, 0, 1}},  // up along the view: fallback with A = X
        {{0, 0, 0}, {1, 1, 1}, {0, 0, 0}},   // zero up: fallback
    };
    for (const Case& c : cases) {
        CFrame frame = CFrame::lookAt(c.eye, c.target, c.up);
        EXPECT_EQ(frame.position, c.eye);
        expectOrthonormal(frame.rotation);
        expectNear(frame.lookVector(), (c.target - c.eye).normalized());
    }
    // Looking straight ahead with up Y is the identity.
    expectNear(CFrame::lookAt({}, {0, 0, -1}, {0, 1, 0}).rotation, Mat3{});
}

TEST(CFrame, LookAtDegenerateCases) {
    // Target at the eye: identity rotation at the eye.
    CFrame same = CFrame::lookAt({1, 2, 3}, {1, 2, 3}, {0, 1, 0});
    EXPECT_EQ(same, CFrame::fromPosition({1, 2, 3}));

    // Looking straight up with up Y: back.z = 0 so A = (0, 0, 1).
    CFrame up = CFrame::lookAt({0, 0, 0}, {0, 10, 0}, {0, 1, 0});
    expectNear(up.rightVector(), {1, 0, 0});
    expectNear(up.rotation.column(2), {0, -1, 0});
    expectNear(up.upVector(), {0, 0, 1});

    // Looking along +Z with up Z: |back.z| >= 0.9 so A = (1, 0, 0).
    CFrame along = CFrame::lookAt({0, 0, 0}, {0, 0, 10}, {0, 0, 1});
    expectNear(along.rotation.column(2), {0, 0, -1});
    expectNear(along.rightVector(), {0, 1, 0});
    expectNear(along.upVector(), {1, 0, 0});
}

TEST(CFrame, ComposeInverseAndSpaces) {
    CFrame a{CFrame::fromEulerXYZ(0.3, -0.7, 1.9).rotation, {4, -2, 7}};
    CFrame b{CFrame::fromEulerYXZ(-1.1, 0.4, 0.2).rotation, {-3, 5, 0.5}};
    CFrame ab = a * b;
    expectNear(ab.rotation, a.rotation * b.rotation);
    expectNear(ab.position, a.rotation * b.position + a.position);

    CFrame identity = a * a.inverse();
    expectNear(identity.rotation, Mat3{});
    expectNear(identity.position, {});
    expectNear((a.inverse() * a).position, {});

    Vec3 p{1, 2, 3};
    expectNear(a.pointToObjectSpace(a * p), p);
    expectNear(a.pointToWorldSpace(p), a * p);
    expectNear(a.vectorToObjectSpace(a.vectorToWorldSpace(p)), p);
    expectNear(a.toObjectSpace(ab).position, b.position);
    expectNear(a.toWorldSpace(b).position, ab.position);
    expectNear(a.lookVector(), -a.rotation.column(2));
}

double& component(CFrame& frame, int i) {
    switch (i) {
        case 0: return frame.position.x;
        case 1: return frame.position.y;
        case 2: return frame.position.z;
        default: return frame.rotation.m[i - 3];
    }
}

TEST(CFrame, EqualityIsExactAndNaNNeverEqual) {
    CFrame base{CFrame::fromEulerXYZ(0.1, 0.2, 0.3).rotation, {1, 2, 3}};
    EXPECT_EQ(base, base);
    EXPECT_EQ(CFrame{}, CFrame::fromPosition({}));
    // -0 equals 0.
    EXPECT_EQ(CFrame::fromPosition({-0.0, 0, 0}), CFrame{});
    for (int i = 0; i < 12; ++i) {
        SCOPED_TRACE(i);
        CFrame withNaN = base;
        CFrame nudged = base;
        component(withNaN, i) = kNaN;
        component(nudged, i) = std::nextafter(component(nudged, i), 10.0);
        EXPECT_FALSE(withNaN == withNaN);
        EXPECT_FALSE(nudged == base);
    }
}

TEST(CFrame, LerpInterpolatesRotationAndPosition) {
    CFrame from{};
    CFrame to{Mat3::rotY(kPi / 2), {10, -4, 2}};
    struct Case {
        double alpha;
        double angle;
        Vec3 position;
    } cases[] = {
        {0, 0, {0, 0, 0}},
        {0.5, kPi / 4, {5, -2, 1}},
        {1, kPi / 2, {10, -4, 2}},
        {2, kPi, {20, -8, 4}},  // alpha is not clamped
        {-0.5, -kPi / 4, {-5, 2, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.alpha);
        CFrame mid = from.lerp(to, c.alpha);
        expectNear(mid.rotation, Mat3::rotY(c.angle), 1e-9);
        expectNear(mid.position, c.position);
        EXPECT_EQ(CFrame::lerp(from, to, c.alpha), mid);
    }
}

TEST(CFrame, ToAxisAngle) {
    struct Case {
        CFrame frame;
        Vec3 axis;
        double angle;
    } cases[] = {
        {CFrame{}, {1, 0, 0}, 0},
        {CFrame::fromAxisAngle({0, 0, 3}, 2.0), {0, 0, 1}, 2.0},
        {CFrame::fromAxisAngle({0, 1, 0}, -1.0), {0, -1, 0}, 1.0},
        {CFrame::fromAxisAngle({1, 1, 0}, 0.5), Vec3{1, 1, 0}.normalized(), 0.5},
        {CFrame{Mat3::rotX(kPi), {}}, {1, 0, 0}, kPi},
        {CFrame::fromAxisAngle({1, 0, 0}, -3.0), {-1, 0, 0}, 3.0},  // w < 0 is flipped
    };
    for (const Case& c : cases) {
        Vec3 axis{9, 9, 9};
        double angle = -1;
        c.frame.toAxisAngle(axis, angle);
        expectNear(axis, c.axis, 1e-9);
        EXPECT_NEAR(angle, c.angle, 1e-9);
    }
}

TEST(Color3, FromHex) {
    struct Case {
        const char* text;
        bool ok;
        Color3 color;
    } cases[] = {
        {"#FFa500", true, {1, 165 / 255.0, 0}},
        {"00ff80", true, {0, 1, 128 / 255.0}},
        {"#000000", true, {0, 0, 0}},
        {"#fffff", false, {}},
        {"fffff", false, {}},
        {"#", false, {}},
        {"", false, {}},
        {"##ffffff", false, {}},
        {"fffffff", false, {}},
        {"#gg0000", false, {}},
        {" ffffff", false, {}},
        {"ff ffff", false, {}},
        {"0x0fff", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const Color3 untouched{0.25, 0.5, 0.75};
        Color3 out = untouched;
        EXPECT_EQ(Color3::fromHex(c.text, out), c.ok);
        EXPECT_EQ(out, c.ok ? c.color : untouched);
    }
    // An embedded NUL is not a hex digit.
    Color3 out;
    EXPECT_FALSE(Color3::fromHex(std::string_view("ff\0fff", 6), out));
}

TEST(Color3, ToHexClampsAndRounds) {
    struct Case {
        Color3 color;
        const char* text;
    } cases[] = {
        {{1.2, -0.1, 0.5}, "ff0080"},
        {{1, 165 / 255.0, 0}, "ffa500"},
        {{0.5, 0.25, 0.75}, "8040bf"},  // 127.5 rounds up, 63.75 up, 191.25 down
        {{kNaN, kInf, -kInf}, "00ff00"},
        {{0, 0, 0}, "000000"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.color.toHex(), c.text);

    for (const char* text : {"0a1b2c", "ffffff", "7f8081"}) {
        Color3 color;
        ASSERT_TRUE(Color3::fromHex(text, color));
        EXPECT_EQ(color.toHex(), text);
    }
}

TEST(Color3, FromHSV) {
    struct Case {
        double h, s, v;
        Color3 color;
    } cases[] = {
        {0, 1, 1, {1, 0, 0}},
        {1.0, 1, 1, {1, 0, 0}},
        {2.0, 1, 1, {1, 0, 0}},
        {1 / 3.0, 1, 1, {0, 1, 0}},
        {2 / 3.0, 1, 1, {0, 0, 1}},
        {-1 / 3.0, 1, 1, {0, 0, 1}},  // hue wraps
        {0.5, 0.5, 0.8, {0.4, 0.8, 0.8}},
        {1 / 12.0, 1, 1, {1, 0.5, 0}},
        {0.75, 1, 0.5, {0.25, 0, 0.5}},
        {0.2, 0, 0.3, {0.3, 0.3, 0.3}},
        {0.0, 2, 1, {1, -1, -1}},  // saturation is not clamped
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.h);
        Color3 got = Color3::fromHSV(c.h, c.s, c.v);
        EXPECT_NEAR(got.r, c.color.r, 1e-12);
        EXPECT_NEAR(got.g, c.color.g, 1e-12);
        EXPECT_NEAR(got.b, c.color.b, 1e-12);
    }
    EXPECT_EQ(Color3::fromHSV(1.0, 1, 1), Color3::fromHSV(0, 1, 1));
    // A hue that wraps to NaN takes sector 0 (v, t, p), so red is v and blue is p.
    for (double h : {kNaN, kInf, -kInf, 1e300}) {
        Color3 got = Color3::fromHSV(h, 1, 0.5);
        EXPECT_EQ(got.r, 0.5) << h;
        EXPECT_EQ(got.b, 0.0) << h;
    }
}

TEST(Color3, ToHSVRoundTrips) {
    struct Case {
        Color3 color;
        double h, s, v;
    } cases[] = {
        {{0.5, 0.5, 0.5}, 0, 0, 0.5},
        {{0, 0, 0}, 0, 0, 0},
        {{1, 0, 0}, 0, 1, 1},
        {{1, 0, 0.5}, 11 / 12.0, 1, 1},  // red max with g < b wraps below 1
        {{0, 0.8, 0.4}, 5 / 12.0, 1, 0.8},
        {{0.25, 0, 0.5}, 0.75, 1, 0.5},
    };
    for (const Case& c : cases) {
        double h = -1, s = -1, v = -1;
        c.color.toHSV(h, s, v);
        EXPECT_NEAR(h, c.h, 1e-12);
        EXPECT_NEAR(s, c.s, 1e-12);
        EXPECT_NEAR(v, c.v, 1e-12);
        EXPECT_GE(h, 0.0);
        EXPECT_LT(h, 1.0);
        Color3 back = Color3::fromHSV(h, s, v);
        EXPECT_NEAR(back.r, c.color.r, 1e-12);
        EXPECT_NEAR(back.g, c.color.g, 1e-12);
        EXPECT_NEAR(back.b, c.color.b, 1e-12);
    }
}

TEST(Mat4, WorldMatrixFromFrameAndScale) {
    CFrame frame{Mat3::rotZ(kPi / 2), {1, 2, 3}};
    Mat4 world = Mat4::fromCFrame(frame, {2, 3, 4});
    const float expected[16] = {0, -3, 0, 1, 2, 0, 0, 2, 0, 0, 4, 3, 0, 0, 0, 1};
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(world.m[i], expected[i], 1e-6f) << i;

    // Identity times anything is that thing; products follow row-by-column order.
    EXPECT_EQ(Mat4{} * world, world);
    EXPECT_EQ(world * Mat4{}, world);
    Mat4 translate = Mat4::fromCFrame(CFrame::fromPosition({5, 0, 0}), {1, 1, 1});
    Mat4 scale = Mat4::fromCFrame(CFrame{}, {2, 2, 2});
    EXPECT_EQ((translate * scale).m[3], 5.0f);  // scale, then translate
    EXPECT_EQ((scale * translate).m[3], 10.0f);
}

TEST(Mat4, ProjectionsMapNearToZeroAndFarToOne) {
    const double fov = kPi / 3, aspect = 16.0 / 9.0, zNear = 0.1, zFar = 10000;
    Mat4 p = Mat4::perspective(fov, aspect, zNear, zFar);
    const double f = 1 / std::tan(fov / 2);
    EXPECT_FLOAT_EQ(p.m[0], static_cast<float>(f / aspect));
    EXPECT_FLOAT_EQ(p.m[5], static_cast<float>(f));
    EXPECT_EQ(p.m[14], -1.0f);
    EXPECT_EQ(p.m[15], 0.0f);
    EXPECT_EQ(p.m[1], 0.0f);
    auto depth = [](const Mat4& m, double z) {
        double clipZ = m.m[10] * z + m.m[11];
        double clipW = m.m[14] * z + m.m[15];
        return clipZ / clipW;
    };
    EXPECT_NEAR(depth(p, -zNear), 0.0, 1e-4);
    EXPECT_NEAR(depth(p, -zFar), 1.0, 1e-4);

    Mat4 o = Mat4::orthographic(200, 100, 1, 11);
    EXPECT_FLOAT_EQ(o.m[0], 0.01f);
    EXPECT_FLOAT_EQ(o.m[5], 0.02f);
    EXPECT_EQ(o.m[15], 1.0f);
    EXPECT_EQ(o.m[14], 0.0f);
    EXPECT_NEAR(depth(o, -1), 0.0, 1e-6);
    EXPECT_NEAR(depth(o, -11), 1.0, 1e-6);
}

TEST(Ray, ClosestPoint) {
    struct Case {
        Ray ray;
        Vec3 point;
        Vec3 expected;
    } cases[] = {
        {{{0, 0, 0}, {0, 0, 5}}, {3, 4, 2}, {0, 0, 2}},
        {{{1, 1, 1}, {2, 0, 0}}, {10, 5, 5}, {10, 1, 1}},  // beyond the direction's length
        {{{1, 1, 1}, {2, 0, 0}}, {-10, 5, 5}, {1, 1, 1}},  // behind the origin
        {{{1, 2, 3}, {0, 0, 0}}, {7, 7, 7}, {1, 2, 3}},    // zero direction
        {{{0, 0, 0}, {1, 0, 0}}, {kNaN, 0, 0}, {0, 0, 0}},
    };
    for (const Case& c : cases) expectNear(c.ray.closestPoint(c.point), c.expected);
}

TEST(UDim2, DefaultsAndEquality) {
    UDim2 a{{0.5, 10}, {1, -4}};
    EXPECT_EQ(a, (UDim2{{0.5, 10}, {1, -4}}));
    EXPECT_NE(a, (UDim2{{0.5, 10}, {1, -3}}));
    EXPECT_EQ(UDim2{}, (UDim2{{0, 0}, {0, 0}}));
    EXPECT_EQ(Color3{}, (Color3{0, 0, 0}));
    EXPECT_EQ(Quat{}, (Quat{0, 0, 0, 1}));
}

}  // namespace
}  // namespace brivel
