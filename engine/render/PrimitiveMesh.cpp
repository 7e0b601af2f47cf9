#include "render/PrimitiveMesh.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace brivel {
namespace {

void appendVertex(MeshData& mesh, const Vec3& p, const Vec3& n, double u, double v) {
    MeshVertex vertex;
    vertex.position[0] = static_cast<float>(p.x);
    vertex.position[1] = static_cast<float>(p.y);
    vertex.position[2] = static_cast<float>(p.z);
    vertex.normal[0] = static_cast<float>(n.x);
    vertex.normal[1] = static_cast<float>(n.y);
    vertex.normal[2] = static_cast<float>(n.z);
    vertex.uv[0] = static_cast<float>(u);
    vertex.uv[1] = static_cast<float>(v);
    mesh.vertices.push_back(vertex);
}

void appendTriangle(MeshData& mesh, uint32_t a, uint32_t b, uint32_t c) {
    mesh.indices.insert(mesh.indices.end(), {a, b, c});
}

void addQuad(MeshData& mesh, const Vec3& a, const Vec3& b, const Vec3& c, const Vec3& d, const Vec3& normal) {
    const auto k = static_cast<uint32_t>(mesh.vertices.size());
    appendVertex(mesh, a, normal, 0, 1);
    appendVertex(mesh, b, normal, 1, 1);
    appendVertex(mesh, c, normal, 1, 0);
    appendVertex(mesh, d, normal, 0, 0);
    appendTriangle(mesh, k, k + 1, k + 2);
    appendTriangle(mesh, k, k + 2, k + 3);
}

void addTri(MeshData& mesh, const Vec3& a, const Vec3& b, const Vec3& c, const Vec3& normal) {
    const auto k = static_cast<uint32_t>(mesh.vertices.size());
    appendVertex(mesh, a, normal, 0, 1);
    appendVertex(mesh, b, normal, 1, 1);
    appendVertex(mesh, c, normal, 0.5, 0);
    appendTriangle(mesh, k, k + 1, k + 2);
}

Vec3 positionOf(const MeshVertex& v) { return {v.position[0], v.position[1], v.position[2]}; }

// Makes every triangle wind counter-clockwise seen from the side its normals face.
void fixWinding(MeshData& mesh) {
    if (mesh.indices.size() < 3) return;
    const size_t triangles = mesh.indices.size() / 3;
    for (size_t t = 0; t < triangles; ++t) {
        uint32_t* tri = &mesh.indices[3 * t];
        const MeshVertex& v0 = mesh.vertices[tri[0]];
        const MeshVertex& v1 = mesh.vertices[tri[1]];
        const MeshVertex& v2 = mesh.vertices[tri[2]];
        const Vec3 p0 = positionOf(v0);
        const Vec3 g = (positionOf(v1) - p0).cross(positionOf(v2) - p0);
        float sum[3];
        for (int i = 0; i < 3; ++i) sum[i] = v0.normal[i] + v1.normal[i] + v2.normal[i];
        if (g.x * sum[0] + g.y * sum[1] + g.z * sum[2] < 0) std::swap(tri[1], tri[2]);
    }
}

MeshData buildBlock() {
    MeshData m;
    addQuad(m, {0.5, -0.5, -0.5}, {0.5, 0.5, -0.5}, {0.5, 0.5, 0.5}, {0.5, -0.5, 0.5}, {1, 0, 0});
    addQuad(m, {-0.5, -0.5, 0.5}, {-0.5, 0.5, 0.5}, {-0.5, 0.5, -0.5}, {-0.5, -0.5, -0.5}, {-1, 0, 0});
    addQuad(m, {-0.5, 0.5, -0.5}, {-0.5, 0.5, 0.5}, {0.5, 0.5, 0.5}, {0.5, 0.5, -0.5}, {0, 1, 0});
    addQuad(m, {-0.5, -0.5, 0.5}, {-0.5, -0.5, -0.5}, {0.5, -0.5, -0.5}, {0.5, -0.5, 0.5}, {0, -1, 0});
    addQuad(m, {-0.5, -0.5, 0.5}, {0.5, -0.5, 0.5}, {0.5, 0.5, 0.5}, {-0.5, 0.5, 0.5}, {0, 0, 1});
    addQuad(m, {0.5, -0.5, -0.5}, {-0.5, -0.5, -0.5}, {-0.5, 0.5, -0.5}, {0.5, 0.5, -0.5}, {0, 0, -1});
    fixWinding(m);
    return m;
}

// The block with its upper front edge cut away: full height at z = +0.5, the slope rising from
// the bottom edge at z = -0.5.
MeshData buildWedge() {
    MeshData m;
    addQuad(m, {-0.5, -0.5, 0.5}, {-0.5, -0.5, -0.5}, {0.5, -0.5, -0.5}, {0.5, -0.5, 0.5}, {0, -1, 0});
    addQuad(m, {-0.5, -0.5, 0.5}, {0.5, -0.5, 0.5}, {0.5, 0.5, 0.5}, {-0.5, 0.5, 0.5}, {0, 0, 1});
    addQuad(m, {-0.5, -0.5, -0.5}, {-0.5, 0.5, 0.5}, {0.5, 0.5, 0.5}, {0.5, -0.5, -0.5},
            {0, 0.7071067811865475, -0.7071067811865475});
    addTri(m, {0.5, -0.5, -0.5}, {0.5, 0.5, 0.5}, {0.5, -0.5, 0.5}, {1, 0, 0});
    addTri(m, {-0.5, -0.5, -0.5}, {-0.5, -0.5, 0.5}, {-0.5, 0.5, 0.5}, {-1, 0, 0});
    fixWinding(m);
    return m;
}

// Radius 0.5 around the X axis.
MeshData buildCylinder() {
    constexpr int kSegments = 24;
    MeshData m;
    for (int i = 0; i <= kSegments; ++i) {
        const double a = i * 2 * std::numbers::pi / kSegments;
        const double c = std::cos(a);
        const double s = std::sin(a);
        const double u = static_cast<double>(i) / kSegments;
        appendVertex(m, {-0.5, 0.5 * c, 0.5 * s}, {0, c, s}, u, 1);
        appendVertex(m, {0.5, 0.5 * c, 0.5 * s}, {0, c, s}, u, 0);
    }
    for (uint32_t c = 0; c < 2 * kSegments; c += 2) {
        appendTriangle(m, c, c + 1, c + 2);
        appendTriangle(m, c + 2, c + 1, c + 3);
    }
    for (double side : {-1.0, 1.0}) {
        const auto k = static_cast<uint32_t>(m.vertices.size());
        const Vec3 normal{side, 0, 0};
        appendVertex(m, {0.5 * side, 0, 0}, normal, 0.5, 0.5);
        for (int i = 0; i <= kSegments; ++i) {
            const double a = i * 2 * std::numbers::pi / kSegments;
            const double c = std::cos(a);
            const double s = std::sin(a);
            appendVertex(m, {0.5 * side, 0.5 * c, 0.5 * s}, normal, 0.5 * c + 0.5, 0.5 * s + 0.5);
        }
        for (uint32_t i = 1; i <= kSegments; ++i) appendTriangle(m, k, k + i, k + i + 1);
    }
    fixWinding(m);
    return m;
}

// A latitude-longitude sphere of radius 0.5; the pole rings keep their coincident vertices.
MeshData buildBall() {
    constexpr int kRings = 17;
    constexpr int kPerRing = 25;
    MeshData m;
    for (int i = 0; i < kRings; ++i) {
        const double p = i * std::numbers::pi * 0.0625;
        for (int j = 0; j < kPerRing; ++j) {
            const double q = j * 2 * std::numbers::pi / 24;
            const Vec3 n{std::cos(q) * std::sin(p), std::cos(p), std::sin(q) * std::sin(p)};
            appendVertex(m, n * 0.5, n, j / 24.0, i * 0.0625);
        }
    }
    for (uint32_t i = 0; i + 1 < kRings; ++i) {
        for (uint32_t j = 0; j + 1 < kPerRing; ++j) {
            const uint32_t n = kPerRing * i + j;
            appendTriangle(m, n, n + kPerRing, n + 1);
            appendTriangle(m, n + 1, n + kPerRing, n + kPerRing + 1);
        }
    }
    fixWinding(m);
    return m;
}

double axis(const Vec3& v, int i) { return i == 0 ? v.x : (i == 1 ? v.y : v.z); }
double& axis(Vec3& v, int i) { return i == 0 ? v.x : (i == 1 ? v.y : v.z); }

// Samples of one axis with inner half extent `inner`, from -(inner + r) to +(inner + r), spaced
// over each rounded band so that every step turns the normal by the same angle.
std::vector<double> axisSamples(double inner, double r, int g) {
    std::vector<double> out;
    out.reserve(2 * g + 2);
    const double step = std::numbers::pi / (4.0 * g);
    for (int k = g; k >= 1; --k) out.push_back(-inner - r * std::tan(k * step));
    out.push_back(-inner);
    if (inner > 1e-6) out.push_back(inner);
    for (int k = 1; k <= g; ++k) out.push_back(inner + r * std::tan(k * step));
    return out;
}

}  // namespace

MeshData buildPrimitive(PartType type) {
    switch (type) {
    case PartType::Ball: return buildBall();
    case PartType::Cylinder: return buildCylinder();
    case PartType::Wedge: return buildWedge();
    default: return buildBlock();
    }
}

MeshData buildRoundedBox(const Vec3& size, double radius, int segments) {
    const Vec3 half = size * 0.5;
    const double r = std::max(0.0, std::min({radius, half.x, half.y, half.z}));
    const int g = std::clamp(segments, 1, 12);
    const Vec3 inner{half.x - r, half.y - r, half.z - r};
    MeshData m;
    for (int faceAxis = 0; faceAxis < 3; ++faceAxis) {
        for (double side : {1.0, -1.0}) {
            const int uAxis = (faceAxis + 1) % 3;
            const int vAxis = (faceAxis + 2) % 3;
            const std::vector<double> us = axisSamples(axis(inner, uAxis), r, g);
            const std::vector<double> vs = axisSamples(axis(inner, vAxis), r, g);
            const auto k = static_cast<uint32_t>(m.vertices.size());
            for (size_t i = 0; i < vs.size(); ++i) {
                for (size_t j = 0; j < us.size(); ++j) {
                    Vec3 p;
                    axis(p, faceAxis) = side * (axis(inner, faceAxis) + r);
                    axis(p, uAxis) = us[j];
                    axis(p, vAxis) = vs[i];
                    const Vec3 clamped{std::clamp(p.x, -inner.x, inner.x), std::clamp(p.y, -inner.y, inner.y),
                                       std::clamp(p.z, -inner.z, inner.z)};
                    Vec3 d = p - clamped;
                    double length = d.length();
                    if (length < 1e-9) {
                        d = Vec3{};
                        axis(d, faceAxis) = side;
                        length = 1;
                    }
                    const Vec3 n = d / length;
                    const Vec3 onSurface = clamped + n * r;
                    const Vec3 position{onSurface.x / size.x, onSurface.y / size.y, onSurface.z / size.z};
                    const Vec3 normal = (n * size).normalized();
                    appendVertex(m, position, normal, static_cast<double>(j) / static_cast<double>(us.size() - 1),
                                 static_cast<double>(i) / static_cast<double>(vs.size() - 1));
                }
            }
            if (us.size() < 2 || vs.size() < 2) continue;
            const auto columns = static_cast<uint32_t>(us.size());
            for (uint32_t i = 0; i + 1 < vs.size(); ++i) {
                for (uint32_t j = 0; j + 1 < columns; ++j) {
                    const uint32_t a = k + i * columns + j;
                    appendTriangle(m, a, a + 1, a + columns + 1);
                    appendTriangle(m, a, a + columns + 1, a + columns);
                }
            }
        }
    }
    fixWinding(m);
    return m;
}

}  // namespace brivel
