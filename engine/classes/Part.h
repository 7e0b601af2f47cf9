#pragma once

#include <cstdint>
#include <string>

#include "classes/BasePart.h"

namespace brivel {

// The plain part: a block, ball, cylinder or wedge by its Shape.
class Part : public BasePart {
public:
    Part() : Part("Part") {}

    int32_t Shape = ShapeBlock;  // PartType item value

    int shape() const override { return Shape; }

protected:
    explicit Part(const char* className) : BasePart(className) {}
};

// A part where characters appear.
class SpawnLocation : public Part {
public:
    SpawnLocation() : Part("SpawnLocation") {}

    bool Enabled = true;
};

// A part whose shape is always a wedge.
class WedgePart : public BasePart {
public:
    WedgePart() : BasePart("WedgePart") {}

    int shape() const override { return ShapeWedge; }
};

// A part drawn with a loaded mesh; collides as a block.
class MeshPart : public BasePart {
public:
    MeshPart() : BasePart("MeshPart") {}

    std::string MeshId;     // content id of the mesh
    std::string TextureID;  // content id of the texture
    Vec3 MeshSize{1, 1, 1};  // native size of the loaded mesh, written by the renderer
};

}  // namespace brivel
