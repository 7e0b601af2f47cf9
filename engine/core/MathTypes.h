#pragma once
// Geometric and colour value types: plain copyable values of doubles (Mat4 holds floats for the
// graphics device). Nothing here allocates except the text conversions. Angles are radians.

#include <cmath>
#include <string>
#include <string_view>

namespace brivel {

struct Vec2 {
    double x = 0;
    double y = 0;

    constexpr Vec2 operator+(const Vec2& o) const { return {x + o.x, y + o.y}; }
    constexpr Vec2 operator-(const Vec2& o) const { return {x - o.x, y - o.y}; }
    constexpr Vec2 operator-() const { return {-x, -y}; }
    constexpr Vec2 operator*(double s) const { return {x * s, y * s}; }
    constexpr Vec2 operator/(double s) const { return {x / s, y / s}; }
    constexpr Vec2& operator+=(const Vec2& o) { x += o.x; y += o.y; return *this; }
    constexpr Vec2& operator-=(const Vec2& o) { x -= o.x; y -= o.y; return *this; }
    constexpr Vec2& operator*=(double s) { x *= s; y *= s; return *this; }
    // Exact component equality; NaN is unequal to everything.
    constexpr bool operator==(const Vec2&) const = default;

    constexpr double dot(const Vec2& o) const { return x * o.x + y * o.y; }
    constexpr double lengthSquared() const { return x * x + y * y; }
    double length() const { return std::sqrt(lengthSquared()); }
    // Unit vector in the same direction; the zero vector when the squared length is not above 0.
    Vec2 normalized() const {
        double sq = lengthSquared();
        if (!(sq > 0)) return {};
        double len = std::sqrt(sq);
        return {x / len, y / len};
    }
};

constexpr Vec2 operator*(double s, const Vec2& v) { return v * s; }

struct Vec3 {
    double x = 0;
    double y = 0;
    double z = 0;

    constexpr Vec3 operator+(const Vec3& o) const { return {x + o.x, y + o.y, z + o.z}; }
    constexpr Vec3 operator-(const Vec3& o) const { return {x - o.x, y - o.y, z - o.z}; }
    constexpr Vec3 operator-() const { return {-x, -y, -z}; }
    constexpr Vec3 operator*(double s) const { return {x * s, y * s, z * s}; }
    constexpr Vec3 operator/(double s) const { return {x / s, y / s, z / s}; }
    // Component-wise product.
    constexpr Vec3 operator*(const Vec3& o) const { return {x * o.x, y * o.y, z * o.z}; }
    constexpr Vec3& operator+=(const Vec3& o) { x += o.x; y += o.y; z += o.z; return *this; }
    constexpr Vec3& operator-=(const Vec3& o) { x -= o.x; y -= o.y; z -= o.z; return *this; }
    constexpr Vec3& operator*=(double s) { x *= s; y *= s; z *= s; return *this; }
    // Exact component equality; NaN is unequal to everything.
    constexpr bool operator==(const Vec3&) const = default;

    constexpr double dot(const Vec3& o) const { return x * o.x + y * o.y + z * o.z; }
    constexpr Vec3 cross(const Vec3& o) const {
        return {y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x};
    }
    constexpr double lengthSquared() const { return x * x + y * y + z * z; }
    double length() const { return std::sqrt(lengthSquared()); }
    // Unit vector in the same direction; the zero vector when the squared length is not above 0.
    Vec3 normalized() const {
        double sq = lengthSquared();
        if (!(sq > 0)) return {};
        double len = std::sqrt(sq);
        return {x / len, y / len, z / len};
    }

    // Each component as "%.14g", joined by ", ".
    std::string toString() const;
};

constexpr Vec3 operator*(double s, const Vec3& v) { return v * s; }

// 3x3 matrix of doubles, row by row: element (r, c) at m[3r + c]. Multiplies column vectors, so
// the columns of a rotation are the images of the X, Y and Z axes. Default: identity.
struct Mat3 {
    double m[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

    static constexpr Mat3 identity() { return {}; }
    static constexpr Mat3 zero() { return {{0, 0, 0, 0, 0, 0, 0, 0, 0}}; }
    static constexpr Mat3 fromColumns(const Vec3& cx, const Vec3& cy, const Vec3& cz) {
        return {{cx.x, cy.x, cz.x, cx.y, cy.y, cz.y, cx.z, cy.z, cz.z}};
    }
    static Mat3 rotX(double a);
    static Mat3 rotY(double a);
    static Mat3 rotZ(double a);
    // Rotation by `a` about the normalised axis; a zero axis gives cos(a) times the identity.
    static Mat3 fromAxisAngle(const Vec3& axis, double a);

    constexpr double at(int r, int c) const { return m[3 * r + c]; }
    constexpr Vec3 column(int c) const { return {m[c], m[3 + c], m[6 + c]}; }
    constexpr Vec3 row(int r) const { return {m[3 * r], m[3 * r + 1], m[3 * r + 2]}; }

    constexpr Mat3 operator*(const Mat3& o) const {
        const double* a = m;
        const double* b = o.m;
        return {{a[0] * b[0] + a[1] * b[3] + a[2] * b[6], a[0] * b[1] + a[1] * b[4] + a[2] * b[7],
                 a[0] * b[2] + a[1] * b[5] + a[2] * b[8], a[3] * b[0] + a[4] * b[3] + a[5] * b[6],
                 a[3] * b[1] + a[4] * b[4] + a[5] * b[7], a[3] * b[2] + a[4] * b[5] + a[5] * b[8],
                 a[6] * b[0] + a[7] * b[3] + a[8] * b[6], a[6] * b[1] + a[7] * b[4] + a[8] * b[7],
                 a[6] * b[2] + a[7] * b[5] + a[8] * b[8]}};
    }
    constexpr Vec3 operator*(const Vec3& v) const {
        return {m[0] * v.x + m[1] * v.y + m[2] * v.z, m[3] * v.x + m[4] * v.y + m[5] * v.z,
                m[6] * v.x + m[7] * v.y + m[8] * v.z};
    }
    constexpr Mat3 transposed() const {
        return {{m[0], m[3], m[6], m[1], m[4], m[7], m[2], m[5], m[8]}};
    }
    // Transpose times v, without building the transpose.
    constexpr Vec3 transposedTimes(const Vec3& v) const {
        return {m[0] * v.x + m[3] * v.y + m[6] * v.z, m[1] * v.x + m[4] * v.y + m[7] * v.z,
                m[2] * v.x + m[5] * v.y + m[8] * v.z};
    }
    // Exact element equality; NaN is unequal to everything.
    constexpr bool operator==(const Mat3& o) const {
        for (int i = 0; i < 9; ++i) {
            if (!(m[i] == o.m[i])) return false;
        }
        return true;
    }

    // Gram-Schmidt on the columns X then Y; Z becomes X x Y. Degenerate columns become zero.
    void orthonormalize();
};

// Quaternion (x, y, z, w); default identity.
struct Quat {
    double x = 0;
    double y = 0;
    double z = 0;
    double w = 1;

    // Unit quaternion of a rotation matrix.
    static Quat fromMat3(const Mat3& r);
    // Spherical interpolation along the shorter arc; t is not clamped. Result is unit length.
    static Quat slerp(Quat a, Quat b, double t);

    constexpr double dot(const Quat& o) const { return x * o.x + y * o.y + z * o.z + w * o.w; }
    constexpr bool operator==(const Quat&) const = default;
    // Unit quaternion; a quaternion of squared length exactly 0 gives the identity.
    Quat normalized() const;
    // Rotation matrix of the normalised quaternion; zero gives the identity.
    Mat3 toMat3() const;
};

// A rotation followed by a position. Columns of the rotation: right (X), up (Y), back (Z); the
// frame looks along the negated Z column. Default: identity at the origin.
struct CFrame {
    Mat3 rotation;
    Vec3 position;

    static constexpr CFrame fromPosition(const Vec3& p) { return {Mat3{}, p}; }
    // A frame at eye looking at target; a degenerate up is replaced by another axis, and a target
    // at the eye gives the identity rotation.
    static CFrame lookAt(const Vec3& eye, const Vec3& target, const Vec3& up = Vec3{0, 1, 0});
    // rotX(rx) * rotY(ry) * rotZ(rz), at the origin.
    static CFrame fromEulerXYZ(double rx, double ry, double rz);
    // rotY(ry) * rotX(rx) * rotZ(rz), at the origin.
    static CFrame fromEulerYXZ(double rx, double ry, double rz);
    static CFrame fromAxisAngle(const Vec3& axis, double angle);
    // Interpolates from `from` to `to`; same as from.lerp(to, alpha).
    static CFrame lerp(const CFrame& from, const CFrame& to, double alpha);

    // Composition: this applied after `o` (RA*RB, RA*pB + pA).
    constexpr CFrame operator*(const CFrame& o) const {
        return {rotation * o.rotation, rotation * o.position + position};
    }
    // The frame applied to a point.
    constexpr Vec3 operator*(const Vec3& p) const { return rotation * p + position; }
    // Exact equality of all twelve numbers; any NaN makes frames unequal.
    constexpr bool operator==(const CFrame& o) const {
        return position == o.position && rotation == o.rotation;
    }

    constexpr CFrame inverse() const {
        Mat3 rt = rotation.transposed();
        return {rt, -(rt * position)};
    }
    // Slerp of the rotations and linear interpolation of the positions; alpha is not clamped.
    CFrame lerp(const CFrame& goal, double alpha) const;

    constexpr Vec3 rightVector() const { return rotation.column(0); }
    constexpr Vec3 upVector() const { return rotation.column(1); }
    constexpr Vec3 lookVector() const { return -rotation.column(2); }
    constexpr Vec3 pointToWorldSpace(const Vec3& p) const { return rotation * p + position; }
    constexpr Vec3 pointToObjectSpace(const Vec3& p) const {
        return rotation.transposedTimes(p - position);
    }
    constexpr Vec3 vectorToWorldSpace(const Vec3& v) const { return rotation * v; }
    constexpr Vec3 vectorToObjectSpace(const Vec3& v) const { return rotation.transposedTimes(v); }
    constexpr CFrame toWorldSpace(const CFrame& o) const { return *this * o; }
    constexpr CFrame toObjectSpace(const CFrame& o) const { return inverse() * o; }

    void toEulerXYZ(double& rx, double& ry, double& rz) const;
    void toEulerYXZ(double& rx, double& ry, double& rz) const;
    // Angle in [0, pi]; the axis is (1, 0, 0) for a rotation too small to have one.
    void toAxisAngle(Vec3& axis, double& angle) const;
    // Position then the nine rotation elements row by row, each "%.14g", joined by ", ".
    std::string toString() const;
};

// Colour with components nominally 0..1; never clamped by the type.
struct Color3 {
    double r = 0;
    double g = 0;
    double b = 0;

    constexpr bool operator==(const Color3&) const = default;

    // Any hue wraps into [0, 1); saturation and value are not clamped.
    static Color3 fromHSV(double h, double s, double v);
    // Hue in [0, 1).
    void toHSV(double& h, double& s, double& v) const;
    // Parses "RRGGBB" or "#RRGGBB" (hex digits of either case); false leaves `out` untouched.
    static bool fromHex(std::string_view text, Color3& out);
    // Six lower-case hex digits, components clamped to 0..1 (NaN counts as 0).
    std::string toHex() const;
};

// 4x4 float matrix row by row, for the graphics device; multiplies column vectors, a world
// matrix keeps its translation at elements 3, 7 and 11. Default: identity.
struct Mat4 {
    float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

    // Rotation times diag(scale) with the position in the last column.
    static Mat4 fromCFrame(const CFrame& frame, const Vec3& scale);
    // Right-handed projection looking down -Z, depth 0 at zNear and 1 at zFar.
    static Mat4 perspective(double fovY, double aspect, double zNear, double zFar);
    static Mat4 orthographic(double width, double height, double zNear, double zFar);

    Mat4 operator*(const Mat4& o) const;
    bool operator==(const Mat4& o) const {
        for (int i = 0; i < 16; ++i) {
            if (!(m[i] == o.m[i])) return false;
        }
        return true;
    }
};

// A half-line; the direction need not be of unit length.
struct Ray {
    Vec3 origin;
    Vec3 direction;

    constexpr bool operator==(const Ray&) const = default;
    // Nearest point of the ray; points behind the origin (and any point for a zero direction)
    // give the origin.
    Vec3 closestPoint(const Vec3& p) const {
        Vec3 d = direction.normalized();
        double t = (p - origin).dot(d);
        if (!(t > 0)) t = 0;
        return origin + d * t;
    }
};

struct UDim {
    double scale = 0;
    double offset = 0;

    constexpr bool operator==(const UDim&) const = default;
};

struct UDim2 {
    UDim x;
    UDim y;

    constexpr bool operator==(const UDim2&) const = default;
};

}  // namespace brivel
