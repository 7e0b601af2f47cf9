#include "core/MathTypes.h"

#include <algorithm>
#include <cstdio>

#include "core/Format.h"
#include "core/NumberConversion.h"

namespace brivel {

namespace {

// Clamps into [-1, 1]; NaN passes through.
double clampUnit(double v) { return std::clamp(v, -1.0, 1.0); }

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// 0..1 to 0..255, rounding halves away from zero; NaN gives 0.
int toByte(double v) {
    if (!(v > 0)) return 0;
    if (v > 1) v = 1;
    return saturatingRound<int>(v * 255.0);
}

}  // namespace

std::string Vec3::toString() const {
    std::string out;
    out.reserve(48);
    appendNumber(out, x);
    out += ", ";
    appendNumber(out, y);
    out += ", ";
    appendNumber(out, z);
    return out;
}

Mat3 Mat3::rotX(double a) {
    double c = std::cos(a), s = std::sin(a);
    return {{1, 0, 0, 0, c, -s, 0, s, c}};
}

Mat3 Mat3::rotY(double a) {
    double c = std::cos(a), s = std::sin(a);
    return {{c, 0, s, 0, 1, 0, -s, 0, c}};
}

Mat3 Mat3::rotZ(double a) {
    double c = std::cos(a), s = std::sin(a);
    return {{c, -s, 0, s, c, 0, 0, 0, 1}};
}

Mat3 Mat3::fromAxisAngle(const Vec3& axis, double a) {
    Vec3 n = axis.normalized();
    double x = n.x, y = n.y, z = n.z;
    double c = std::cos(a), s = std::sin(a), t = 1 - c;
    return {{t * x * x + c, t * x * y - s * z, t * x * z + s * y,
             t * x * y + s * z, t * y * y + c, t * y * z - s * x,
             t * x * z - s * y, t * y * z + s * x, t * z * z + c}};
}

void Mat3::orthonormalize() {
    Vec3 cx = column(0).normalized();
    Vec3 cy = column(1);
    cy = (cy - cx * cx.dot(cy)).normalized();
    Vec3 cz = cx.cross(cy);
    *this = fromColumns(cx, cy, cz);
}

Quat Quat::normalized() const {
    double sq = dot(*this);
    if (sq == 0) return {};
    double len = std::sqrt(sq);
    return {x / len, y / len, z / len, w / len};
}

Quat Quat::fromMat3(const Mat3& r) {
    const double* m = r.m;
    double trace = m[0] + m[4] + m[8];
    Quat q;
    if (trace > 0) {
        double s = std::sqrt(trace + 1);
        q.w = s / 2;
        q.x = (m[7] - m[5]) * 0.5 / s;
        q.y = (m[2] - m[6]) * 0.5 / s;
        q.z = (m[3] - m[1]) * 0.5 / s;
    } else if (m[0] > m[4] && m[0] > m[8]) {
        double s = 2 * std::sqrt(1 + m[0] - m[4] - m[8]);
        q.x = s / 4;
        q.y = (m[1] + m[3]) / s;
        q.z = (m[2] + m[6]) / s;
        q.w = (m[7] - m[5]) / s;
    } else if (m[4] > m[8]) {
        double s = 2 * std::sqrt(1 + m[4] - m[0] - m[8]);
        q.x = (m[1] + m[3]) / s;
        q.y = s / 4;
        q.z = (m[5] + m[7]) / s;
        q.w = (m[2] - m[6]) / s;
    } else {
        double s = 2 * std::sqrt(1 + m[8] - m[0] - m[4]);
        q.x = (m[2] + m[6]) / s;
        q.y = (m[5] + m[7]) / s;
        q.z = s / 4;
        q.w = (m[3] - m[1]) / s;
    }
    return q.normalized();
}

Mat3 Quat::toMat3() const {
    Quat q = normalized();
    double xx = q.x * q.x, yy = q.y * q.y, zz = q.z * q.z;
    double xy = q.x * q.y, xz = q.x * q.z, yz = q.y * q.z;
    double xw = q.x * q.w, yw = q.y * q.w, zw = q.z * q.w;
    return {{1 - 2 * (yy + zz), 2 * (xy - zw), 2 * (xz + yw),
             2 * (xy + zw), 1 - 2 * (xx + zz), 2 * (yz - xw),
             2 * (xz - yw), 2 * (yz + xw), 1 - 2 * (xx + yy)}};
}

Quat Quat::slerp(Quat a, Quat b, double t) {
    double d = a.dot(b);
    if (d < 0) {
        b = {-b.x, -b.y, -b.z, -b.w};
        d = -d;
    }
    Quat q;
    if (d > 0.9995) {
        q = {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t,
             a.w + (b.w - a.w) * t};
    } else {
        double theta = std::acos(d);
        double sinTheta = std::sin(theta);
        double wa = std::sin((1 - t) * theta) / sinTheta;
        double wb = std::sin(t * theta) / sinTheta;
        q = {a.x * wa + b.x * wb, a.y * wa + b.y * wb, a.z * wa + b.z * wb, a.w * wa + b.w * wb};
    }
    return q.normalized();
}

CFrame CFrame::lookAt(const Vec3& eye, const Vec3& target, const Vec3& up) {
    if ((target - eye).lengthSquared() < 1e-12) return fromPosition(eye);
    Vec3 back = (eye - target).normalized();
    Vec3 upN = up.normalized();
    Vec3 right = upN.cross(back);
    if (right.lengthSquared() < 1e-10) {
        Vec3 a = std::fabs(back.z) < 0.9 ? Vec3{0, 0, 1} : Vec3{1, 0, 0};
        right = a.cross(back);
    }
    right = right.normalized();
    Vec3 newUp = back.cross(right).normalized();
    return {Mat3::fromColumns(right, newUp, back), eye};
}

CFrame CFrame::fromEulerXYZ(double rx, double ry, double rz) {
    double cx = std::cos(rx), sx = std::sin(rx);
    double cy = std::cos(ry), sy = std::sin(ry);
    double cz = std::cos(rz), sz = std::sin(rz);
    return {{{cy * cz, -cy * sz, sy,
              sx * sy * cz + cx * sz, cx * cz - sx * sy * sz, -sx * cy,
              sx * sz - cx * sy * cz, sx * cz + cx * sy * sz, cx * cy}},
            {}};
}

CFrame CFrame::fromEulerYXZ(double rx, double ry, double rz) {
    double cx = std::cos(rx), sx = std::sin(rx);
    double cy = std::cos(ry), sy = std::sin(ry);
    double cz = std::cos(rz), sz = std::sin(rz);
    return {{{cy * cz + sy * sx * sz, sy * sx * cz - cy * sz, sy * cx,
              cx * sz, cx * cz, -sx,
              sx * cy * sz - sy * cz, sy * sz + sx * cy * cz, cx * cy}},
            {}};
}

CFrame CFrame::fromAxisAngle(const Vec3& axis, double angle) {
    return {Mat3::fromAxisAngle(axis, angle), {}};
}

CFrame CFrame::lerp(const CFrame& goal, double alpha) const {
    Quat q = Quat::slerp(Quat::fromMat3(rotation), Quat::fromMat3(goal.rotation), alpha);
    return {q.toMat3(), position + (goal.position - position) * alpha};
}

CFrame CFrame::lerp(const CFrame& from, const CFrame& to, double alpha) {
    return from.lerp(to, alpha);
}

void CFrame::toEulerXYZ(double& rx, double& ry, double& rz) const {
    const double* m = rotation.m;
    ry = std::asin(clampUnit(m[2]));
    if (std::fabs(m[2]) < 0.9999999) {
        rx = std::atan2(-m[5], m[8]);
        rz = std::atan2(-m[1], m[0]);
    } else {
        rx = std::atan2(m[7], m[4]);
        rz = 0;
    }
}

void CFrame::toEulerYXZ(double& rx, double& ry, double& rz) const {
    const double* m = rotation.m;
    rx = std::asin(clampUnit(-m[5]));
    if (std::fabs(m[5]) < 0.9999999) {
        ry = std::atan2(m[2], m[8]);
        rz = std::atan2(m[3], m[4]);
    } else {
        ry = std::atan2(-m[6], m[0]);
        rz = 0;
    }
}

void CFrame::toAxisAngle(Vec3& axis, double& angle) const {
    Quat q = Quat::fromMat3(rotation);
    if (q.w < 0) q = {-q.x, -q.y, -q.z, -q.w};
    angle = 2 * std::acos(clampUnit(q.w));
    double s = std::sqrt(std::max(1 - q.w * q.w, 0.0));
    if (s < 1e-9) {
        axis = {1, 0, 0};
    } else {
        axis = {q.x / s, q.y / s, q.z / s};
    }
}

std::string CFrame::toString() const {
    std::string out = position.toString();
    out.reserve(out.size() + 9 * 18);
    for (double v : rotation.m) {
        out += ", ";
        appendNumber(out, v);
    }
    return out;
}

Color3 Color3::fromHSV(double h, double s, double v) {
    h -= std::floor(h);
    double h6 = h * 6;
    double whole = std::floor(h6);
    int i = saturatingTruncate<int>(whole) % 6;
    double f = h6 - whole;
    double p = v * (1 - s);
    double q = v * (1 - f * s);
    double t = v * (1 - (1 - f) * s);
    switch (i) {
        case 0: return {v, t, p};
        case 1: return {q, v, p};
        case 2: return {p, v, t};
        case 3: return {p, q, v};
        case 4: return {t, p, v};
        default: return {v, p, q};
    }
}

void Color3::toHSV(double& h, double& s, double& v) const {
    double mx = std::max({r, g, b});
    double mn = std::min({r, g, b});
    v = mx;
    double delta = mx - mn;
    s = mx > 0 ? delta / mx : 0;
    if (!(delta > 0)) {
        h = 0;
    } else if (mx == r) {
        h = ((g < b ? 6 : 0) + (g - b) / delta) / 6;
    } else if (mx == g) {
        h = ((b - r) / delta + 2) / 6;
    } else {
        h = ((r - g) / delta + 4) / 6;
    }
}

bool Color3::fromHex(std::string_view text, Color3& out) {
    if (!text.empty() && text.front() == '#') text.remove_prefix(1);
    if (text.size() != 6) return false;
    int bytes[3];
    for (int i = 0; i < 3; ++i) {
        int hi = hexDigit(text[2 * i]);
        int lo = hexDigit(text[2 * i + 1]);
        if (hi < 0 || lo < 0) return false;
        bytes[i] = hi * 16 + lo;
    }
    out = {bytes[0] / 255.0, bytes[1] / 255.0, bytes[2] / 255.0};
    return true;
}

std::string Color3::toHex() const {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "%02x%02x%02x", toByte(r), toByte(g), toByte(b));
    return std::string(buffer, 6);
}

Mat4 Mat4::fromCFrame(const CFrame& frame, const Vec3& scale) {
    const double* r = frame.rotation.m;
    const double sc[3] = {scale.x, scale.y, scale.z};
    const double pos[3] = {frame.position.x, frame.position.y, frame.position.z};
    Mat4 out;
    for (int row = 0; row < 3; ++row) {
        for (int c = 0; c < 3; ++c) out.m[4 * row + c] = static_cast<float>(r[3 * row + c] * sc[c]);
        out.m[4 * row + 3] = static_cast<float>(pos[row]);
    }
    out.m[12] = 0;
    out.m[13] = 0;
    out.m[14] = 0;
    out.m[15] = 1;
    return out;
}

Mat4 Mat4::perspective(double fovY, double aspect, double zNear, double zFar) {
    double f = 1.0 / std::tan(fovY / 2);
    Mat4 out;
    std::fill(std::begin(out.m), std::end(out.m), 0.0f);
    out.m[0] = static_cast<float>(f / aspect);
    out.m[5] = static_cast<float>(f);
    out.m[10] = static_cast<float>(zFar / (zNear - zFar));
    out.m[11] = static_cast<float>(zNear * zFar / (zNear - zFar));
    out.m[14] = -1.0f;
    return out;
}

Mat4 Mat4::orthographic(double width, double height, double zNear, double zFar) {
    Mat4 out;
    std::fill(std::begin(out.m), std::end(out.m), 0.0f);
    out.m[0] = static_cast<float>(2 / width);
    out.m[5] = static_cast<float>(2 / height);
    out.m[10] = static_cast<float>(1 / (zNear - zFar));
    out.m[11] = static_cast<float>(zNear / (zNear - zFar));
    out.m[15] = 1.0f;
    return out;
}

Mat4 Mat4::operator*(const Mat4& o) const {
    Mat4 out;
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k) sum += m[4 * r + k] * o.m[4 * k + c];
            out.m[4 * r + c] = sum;
        }
    }
    return out;
}

}  // namespace brivel
