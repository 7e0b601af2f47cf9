#pragma once
// The CPU side of a scene frame: the constant blocks the programs read, the shadow camera and
// the ordering of the parts to draw. Plain computations, no GL.

#include <cstdint>
#include <string>
#include <vector>

#include "core/MathTypes.h"

namespace brivel {

class Lighting;
class Workspace;

// The Frame block (std140, 864 bytes); matrices row by row.
struct FrameConstants {
    float viewProj[16];
    float invViewProj[16];
    float lightViewProj[16];
    float sunDir[4];
    float sunColor[4];
    float ambient[4];
    float outdoorAmbient[4];
    float fogColor[4];
    float fogParams[4];
    float cameraPos[4];
    float skyTop[4];
    float skyHorizon[4];
    float lightPosRange[16][4];
    float lightColor[16][4];
    int32_t lightCount[4];
};
static_assert(sizeof(FrameConstants) == 864);

// The Object block (std140, 176 bytes).
struct ObjectConstants {
    float world[16];
    float normalMat[16];
    float color[4];
    float matParams[4];
    float sizeParams[4];
};
static_assert(sizeof(ObjectConstants) == 176);

// The sun's orthographic camera over the area around the focus.
struct ShadowCamera {
    Vec3 focus;
    CFrame lightFrame;
    Mat4 lightViewProj;
};

// The inverse by cofactors in floats; the identity when |determinant| is below 1e-20.
Mat4 invertMatrix(const Mat4& m);

// Centred on the camera's focus (or 60 studs ahead when the focus is 400 or more away), looking
// from 800 studs towards the sun (never below 0.05 in height), snapped to whole map texels.
ShadowCamera computeShadowCamera(const CFrame& camera, const Vec3& focus, const Vec3& sun, int shadowMapSize);

// Fills every field of the Frame block from the camera, the sun's camera, the Lighting and the
// Workspace's point lights (at most 16, enabled ones whose parent is a part). NaN colours
// become 0.
void fillFrameConstants(FrameConstants& out, const Mat4& viewProj, const Vec3& cameraPosition,
                        const ShadowCamera& shadow, const Vec3& sun, const Lighting& lighting,
                        const Workspace& workspace);

// The Object block of a part drawn with that opacity: world and normal matrices from its frame
// and effective size, colour (NaN as 0), material, reflectance, textured flag and size.
void fillObjectConstants(ObjectConstants& out, const class BasePart& part, double alpha, bool textured);

// The camera's projection times view for a target of that size; the field of view is clamped
// to 1..120 degrees. Depth runs 0..1 from the near plane to the far one, or 1..0 when reversed.
Mat4 cameraViewProj(const CFrame& camera, double fieldOfViewDegrees, int width, int height,
                    bool reversedDepth = false);

// One part to draw this frame.
struct DrawItem {
    class BasePart* part = nullptr;
    const struct GpuMesh* mesh = nullptr;
    uint32_t meshOrder = 0;  // upload order of the mesh: groups parts sharing it
    double alpha = 1;
    double distanceSq = 0;
};

// Whether a MeshId shows a baked terrain chunk, a package file under "terrain/meshes/" (with or
// without "bvasset://").
bool isTerrainChunkMesh(const std::string& meshId);

// Opaque parts grouped by mesh, keeping their collection order within a mesh.
void sortOpaque(std::vector<DrawItem>& items);
// Transparent parts far to near; NaN distances sort as the farthest; equal keys keep their order.
void sortTransparent(std::vector<DrawItem>& items);

// Colour components for the GPU: NaN becomes 0.
inline float colourComponent(double value) { return value == value ? float(value) : 0.0f; }

}  // namespace brivel
