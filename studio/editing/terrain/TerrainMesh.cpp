#include "studio/editing/terrain/TerrainMesh.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

#include "studio/editing/terrain/TerrainData.h"

namespace studio {
namespace {

using brivel::Vec3;
using Key = std::array<std::int64_t, 3>;

// Heights never come closer than this to the underside, so no top face meets the bottom one.
constexpr double kMinThickness = 0.25;

// A position or normal rounded to thousandths, halves away from zero.
Key quantise(const Vec3& v) { return {std::llround(v.x * 1000), std::llround(v.y * 1000), std::llround(v.z * 1000)}; }

// Lines are assembled in a buffer and appended whole: appending piece by piece costs more than
// the formatting.
constexpr std::size_t kLineBuffer = 96;

char* writeInt(char* out, long long value) { return std::to_chars(out, out + 24, value).ptr; }

// Writes key / 1000 exactly as printf's "%.3f" does: below 2^50 the quotient's double is within
// far less than half a thousandth of the decimal, so the digits of the integer are the printed
// ones. At most 28 characters.
char* writeThousandths(char* out, std::int64_t key) {
    constexpr std::int64_t kExactBelow = std::int64_t{1} << 50;
    if (key <= -kExactBelow || key >= kExactBelow) {
        char text[kLineBuffer];
        const int length = std::snprintf(text, sizeof text, "%.3f", static_cast<double>(key) / 1000);
        // Beyond 2^50 thousandths the text is at most 1 + 16 + 1 + 3 digits.
        for (int i = 0; i < length && i < 28; ++i) *out++ = text[i];
        return out;
    }
    if (key < 0) *out++ = '-';
    const std::int64_t magnitude = key < 0 ? -key : key;
    out = writeInt(out, magnitude / 1000);
    const auto fraction = static_cast<int>(magnitude % 1000);
    *out++ = '.';
    *out++ = static_cast<char>('0' + fraction / 100);
    *out++ = static_cast<char>('0' + fraction / 10 % 10);
    *out++ = static_cast<char>('0' + fraction % 10);
    return out;
}

void appendVector(std::string& out, const char* keyword, const Key& key) {
    char line[kLineBuffer];
    char* end = line;
    while (*keyword) *end++ = *keyword++;
    for (const std::int64_t component : key) {
        *end++ = ' ';
        end = writeThousandths(end, component);
    }
    *end++ = '\n';
    out.append(line, end);
}

// Quantised vector to its 1-based number, in an open-addressed table: a chunk asks for a few
// hundred entries, and a node per entry would cost more than the rest of the chunk.
class KeyNumbers {
public:
    explicit KeyNumbers(std::size_t expected) {
        std::size_t capacity = 64;
        while (capacity < expected * 2) capacity *= 2;
        slots_.resize(capacity);
    }

    // The key's number and false when it is known; else gives it the next number and true.
    std::pair<int, bool> numberOf(const Key& key) {
        if ((count_ + 1) * 2 > slots_.size()) grow();
        Slot& slot = find(key);
        if (slot.number != 0) return {slot.number, false};
        slot.key = key;
        slot.number = static_cast<int>(++count_);
        return {slot.number, true};
    }

private:
    struct Slot {
        Key key{};
        int number = 0;  // 0: empty
    };

    static std::size_t hash(const Key& key) {
        std::uint64_t h = 0x9E3779B97F4A7C15ull;
        for (const std::int64_t part : key) {
            h ^= static_cast<std::uint64_t>(part);
            h *= 0xBF58476D1CE4E5B9ull;
            h ^= h >> 31;
        }
        return static_cast<std::size_t>(h);
    }

    Slot& find(const Key& key) {
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = hash(key) & mask;; i = (i + 1) & mask) {
            if (slots_[i].number == 0 || slots_[i].key == key) return slots_[i];
        }
    }

    void grow() {
        std::vector<Slot> old(slots_.size() * 2);
        old.swap(slots_);
        for (const Slot& slot : old) {
            if (slot.number != 0) find(slot.key) = slot;
        }
    }

    std::vector<Slot> slots_;
    std::size_t count_ = 0;
};

// One face corner: its 1-based vertex and normal numbers.
struct Corner {
    int position;
    int normal;
};

// Collects one OBJ text; positions and normals are numbered in order of first use.
class ObjWriter {
public:
    // Sized for `cells` cells of a chunk: two points, one surface normal and four triangles each,
    // the walls aside.
    explicit ObjWriter(std::size_t cells) : positionIndex(2 * cells + 64), normalIndex(cells + 16) {
        positionsText.reserve(cells * 64 + 1024);
        normalsText.reserve(cells * 32 + 256);
        facesText.reserve(cells * 4 * 40 + 1024);
    }

    std::string positionsText;
    std::string normalsText;
    std::string facesText;
    KeyNumbers positionIndex;
    KeyNumbers normalIndex;
    Vec3 boundsMin{1e30, 1e30, 1e30};
    Vec3 boundsMax{-1e30, -1e30, -1e30};

    int pos(const Vec3& position) {
        const Key key = quantise(position);
        const auto [number, added] = positionIndex.numberOf(key);
        if (added) {
            appendVector(positionsText, "v", key);
            boundsMin = {std::min(boundsMin.x, position.x), std::min(boundsMin.y, position.y),
                         std::min(boundsMin.z, position.z)};
            boundsMax = {std::max(boundsMax.x, position.x), std::max(boundsMax.y, position.y),
                         std::max(boundsMax.z, position.z)};
        }
        return number;
    }

    int nrm(const Vec3& normal) {
        const Key key = quantise(normal);
        const auto [number, added] = normalIndex.numberOf(key);
        if (added) appendVector(normalsText, "vn", key);
        return number;
    }

    void face(const std::array<Corner, 3>& corners) {
        char line[kLineBuffer];
        char* end = line;
        *end++ = 'f';
        for (const Corner& corner : corners) {
            *end++ = ' ';
            end = writeInt(end, corner.position);
            *end++ = '/';
            *end++ = '/';
            end = writeInt(end, corner.normal);
        }
        *end++ = '\n';
        facesText.append(line, end);
    }
};

// The fixed normals of the underside and the four walls.
enum Side { Down, TowardXMinus, TowardXPlus, TowardZMinus, TowardZPlus, SideCount };
constexpr Vec3 kSideNormals[SideCount] = {{0, -1, 0}, {-1, 0, 0}, {1, 0, 0}, {0, 0, -1}, {0, 0, 1}};

// The grid vertices of one chunk, each point and normal handed to the writer once: asking the
// writer again for the same point would return the same number, so remembering it per vertex
// changes nothing in the text and saves the lookups.
class ChunkVertices {
public:
    ChunkVertices(const TerrainData& terrain, ObjWriter& writer, int x0, int z0, int x1, int z1)
        : terrain_(terrain), writer_(writer), x0_(x0), z0_(z0), rowLength_(x1 - x0 + 1),
          top_(static_cast<std::size_t>(rowLength_) * (z1 - z0 + 1), 0), bottom_(top_.size(), 0),
          topNormal_(top_.size(), 0) {}

    Corner top(int vx, int vz) {
        const int position = remembered(top_, vx, vz, [&] { return writer_.pos(topPoint(vx, vz)); });
        return {position, remembered(topNormal_, vx, vz, [&] { return writer_.nrm(surfaceNormal(vx, vz)); })};
    }
    Corner bottom(int vx, int vz) {
        const int position = remembered(bottom_, vx, vz, [&] { return writer_.pos(bottomPoint(vx, vz)); });
        return {position, sideNormal(Down)};
    }
    Corner wallTop(int vx, int vz, Side side) {
        const int position = remembered(top_, vx, vz, [&] { return writer_.pos(topPoint(vx, vz)); });
        return {position, sideNormal(side)};
    }
    Corner wallBottom(int vx, int vz, Side side) {
        const int position = remembered(bottom_, vx, vz, [&] { return writer_.pos(bottomPoint(vx, vz)); });
        return {position, sideNormal(side)};
    }

private:
    template <class Make>
    int remembered(std::vector<int>& numbers, int vx, int vz, Make make) {
        int& number = numbers[static_cast<std::size_t>(vz - z0_) * rowLength_ + (vx - x0_)];
        if (number == 0) number = make();
        return number;
    }

    int sideNormal(Side side) {
        if (sideNormals_[side] == 0) sideNormals_[side] = writer_.nrm(kSideNormals[side]);
        return sideNormals_[side];
    }

    // The vertex's height, raised to the minimum thickness; a height that is not a number lies
    // on that minimum too.
    double height(int vx, int vz) const {
        const double low = terrain_.bottomY + kMinThickness;
        const double h = terrain_.heights[static_cast<std::size_t>(vz) * (terrain_.cellsX + 1) + vx];
        return std::isfinite(h) && h > low ? h : low;
    }
    Vec3 topPoint(int vx, int vz) const {
        return {terrain_.originX + vx * terrain_.cellSize, height(vx, vz), terrain_.originZ + vz * terrain_.cellSize};
    }
    Vec3 bottomPoint(int vx, int vz) const {
        return {terrain_.originX + vx * terrain_.cellSize, terrain_.bottomY, terrain_.originZ + vz * terrain_.cellSize};
    }
    // Central differences, one-sided at the grid's edge.
    Vec3 surfaceNormal(int vx, int vz) const {
        const int xPlus = std::min(vx + 1, terrain_.cellsX);
        const int xMinus = std::max(vx - 1, 0);
        const int zPlus = std::min(vz + 1, terrain_.cellsZ);
        const int zMinus = std::max(vz - 1, 0);
        const double gx = -(height(xPlus, vz) - height(xMinus, vz)) / ((xPlus - xMinus) * terrain_.cellSize);
        const double gz = -(height(vx, zPlus) - height(vx, zMinus)) / ((zPlus - zMinus) * terrain_.cellSize);
        const Vec3 normal{gx, 1, gz};
        return normal / normal.length();
    }

    const TerrainData& terrain_;
    ObjWriter& writer_;
    int x0_;
    int z0_;
    int rowLength_;
    std::vector<int> top_;
    std::vector<int> bottom_;
    std::vector<int> topNormal_;
    int sideNormals_[SideCount] = {};
};

}  // namespace

bool buildTerrainChunkObj(const TerrainData& terrain, int cx, int cz, std::uint16_t material, std::string& text,
                          Vec3& min, Vec3& max) {
    const std::int64_t cc = terrain.chunkCells;
    if (cc <= 0 || cx < 0 || cz < 0 || terrain.cellsX <= 0 || terrain.cellsZ <= 0 ||
        terrain.heights.size() != static_cast<std::size_t>(terrain.cellsX + 1) * (terrain.cellsZ + 1) ||
        terrain.materials.size() != static_cast<std::size_t>(terrain.cellsX) * terrain.cellsZ) {
        return false;
    }
    const std::int64_t firstX = cx * cc;
    const std::int64_t firstZ = cz * cc;
    if (firstX >= terrain.cellsX || firstZ >= terrain.cellsZ) return false;
    const int x0 = static_cast<int>(firstX);
    const int z0 = static_cast<int>(firstZ);
    const int x1 = static_cast<int>(std::min<std::int64_t>(firstX + cc, terrain.cellsX));
    const int z1 = static_cast<int>(std::min<std::int64_t>(firstZ + cc, terrain.cellsZ));

    const auto cellMaterial = [&](int x, int z) {
        return terrain.materials[static_cast<std::size_t>(z) * terrain.cellsX + x];
    };
    const auto open = [&](int x, int z) {
        return x < 0 || z < 0 || x >= terrain.cellsX || z >= terrain.cellsZ || cellMaterial(x, z) == 0;
    };

    std::size_t cells = 0;
    for (int z = z0; z < z1; ++z) {
        for (int x = x0; x < x1; ++x) cells += cellMaterial(x, z) == material;
    }
    if (cells == 0) return false;

    ObjWriter writer(cells);
    ChunkVertices v(terrain, writer, x0, z0, x1, z1);
    for (int z = z0; z < z1; ++z) {
        for (int x = x0; x < x1; ++x) {
            if (cellMaterial(x, z) != material) continue;
            // Braced lists run their elements in order, which keeps the numbering by first use.
            writer.face({v.top(x, z), v.top(x, z + 1), v.top(x + 1, z + 1)});
            writer.face({v.top(x, z), v.top(x + 1, z + 1), v.top(x + 1, z)});
            writer.face({v.bottom(x, z), v.bottom(x + 1, z), v.bottom(x + 1, z + 1)});
            writer.face({v.bottom(x, z), v.bottom(x + 1, z + 1), v.bottom(x, z + 1)});
            if (open(x - 1, z)) {
                const Side s = TowardXMinus;
                writer.face({v.wallTop(x, z, s), v.wallBottom(x, z, s), v.wallBottom(x, z + 1, s)});
                writer.face({v.wallTop(x, z, s), v.wallBottom(x, z + 1, s), v.wallTop(x, z + 1, s)});
            }
            if (open(x + 1, z)) {
                const Side s = TowardXPlus;
                writer.face({v.wallTop(x + 1, z + 1, s), v.wallBottom(x + 1, z + 1, s), v.wallBottom(x + 1, z, s)});
                writer.face({v.wallTop(x + 1, z + 1, s), v.wallBottom(x + 1, z, s), v.wallTop(x + 1, z, s)});
            }
            if (open(x, z - 1)) {
                const Side s = TowardZMinus;
                writer.face({v.wallTop(x + 1, z, s), v.wallBottom(x + 1, z, s), v.wallBottom(x, z, s)});
                writer.face({v.wallTop(x + 1, z, s), v.wallBottom(x, z, s), v.wallTop(x, z, s)});
            }
            if (open(x, z + 1)) {
                const Side s = TowardZPlus;
                writer.face({v.wallTop(x, z + 1, s), v.wallBottom(x, z + 1, s), v.wallBottom(x + 1, z + 1, s)});
                writer.face({v.wallTop(x, z + 1, s), v.wallBottom(x + 1, z + 1, s), v.wallTop(x + 1, z + 1, s)});
            }
        }
    }
    static constexpr char kHeader[] = "# Brivel Studio terrain chunk\n";
    text.clear();
    text.reserve(sizeof kHeader + writer.positionsText.size() + writer.normalsText.size() + writer.facesText.size());
    text += kHeader;
    text += writer.positionsText;
    text += writer.normalsText;
    text += writer.facesText;
    min = writer.boundsMin;
    max = writer.boundsMax;
    return true;
}

}  // namespace studio
