#include "studio/editing/terrain/TerrainData.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>

#include <nlohmann/json.hpp>

#include "studio/shell/base/Base64.h"

namespace studio {
namespace {

using Json = nlohmann::json;

constexpr int kFormat = 1;
// A ray is marched at most this many samples, so a boundless maximum distance cannot hang the UI.
constexpr double kMaxRaySamples = 1 << 22;
constexpr int kBisections = 20;

// True when the arrays match the counts, so every grid index below is in range.
bool wellFormed(const TerrainData& terrain) {
    return terrain.exists && terrain.cellsX > 0 && terrain.cellsZ > 0 && terrain.cellSize > 0 &&
           terrain.heights.size() == static_cast<std::size_t>(terrain.cellsX + 1) * (terrain.cellsZ + 1) &&
           terrain.materials.size() == static_cast<std::size_t>(terrain.cellsX) * terrain.cellsZ;
}

// The bilinear ground height at (x, z); false outside the grid and over holes.
bool groundHeight(const TerrainData& terrain, double x, double z, double& height) {
    const double u = (x - terrain.originX) / terrain.cellSize;
    const double v = (z - terrain.originZ) / terrain.cellSize;
    // Compared as doubles first: NaN and far-away points never reach the integer conversion.
    if (!(u >= 0 && u < terrain.cellsX && v >= 0 && v < terrain.cellsZ)) return false;
    const int ix = static_cast<int>(std::floor(u));
    const int iz = static_cast<int>(std::floor(v));
    if (terrain.materials[static_cast<std::size_t>(iz) * terrain.cellsX + ix] == 0) return false;
    const double fx = u - ix;
    const double fz = v - iz;
    const std::size_t row = static_cast<std::size_t>(terrain.cellsX) + 1;
    const std::size_t corner = static_cast<std::size_t>(iz) * row + ix;
    const double h00 = terrain.heights[corner];
    const double h10 = terrain.heights[corner + 1];
    const double h01 = terrain.heights[corner + row];
    const double h11 = terrain.heights[corner + row + 1];
    const double a = h00 + (h10 - h00) * fx;
    const double b = h01 + (h11 - h01) * fx;
    height = a + (b - a) * fz;
    return true;
}

bool inGround(const TerrainData& terrain, const brivel::Vec3& point, bool aboveFloor) {
    double height = 0;
    if (!groundHeight(terrain, point.x, point.z, height)) return false;
    return point.y <= height && (!aboveFloor || point.y >= terrain.bottomY - 1);
}

bool isFinite(const brivel::Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Narrows [enter, exit] to the ray's stretch inside the slab lo <= o + t * d <= hi.
bool clipToSlab(double o, double d, double lo, double hi, double& enter, double& exit) {
    if (d == 0) return o >= lo && o <= hi;
    double a = (lo - o) / d;
    double b = (hi - o) / d;
    if (a > b) std::swap(a, b);
    enter = std::max(enter, a);
    exit = std::min(exit, b);
    return enter <= exit;
}

// A JSON number as an integer the way the library converts one (fractions cut off), saturated to
// 64 bits so that no out-of-range value wraps into the accepted range. Throws the library's type
// error for other kinds.
std::int64_t integerOf(const Json& value) {
    if (value.is_number_float()) {
        const double number = value.get<double>();
        if (std::isnan(number)) return 0;
        if (number >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
        if (number <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
        return static_cast<std::int64_t>(number);
    }
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        return number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                   ? std::numeric_limits<std::int64_t>::max()
                   : static_cast<std::int64_t>(number);
    }
    return value.get<std::int64_t>();
}

// The string's text, not copied; the library's type error for other kinds.
const std::string& textOf(const Json& value) {
    if (!value.is_string())
        throw Json::type_error::create(302, std::string("type must be string, but is ") + value.type_name(), &value);
    return value.get_ref<const std::string&>();
}

// The array's elements as little-endian bytes.
template <class T>
std::string littleEndianBytes(const std::vector<T>& values) {
    std::string bytes(values.size() * sizeof(T), '\0');
    if constexpr (std::endian::native == std::endian::little) {
        if (!values.empty()) std::memcpy(bytes.data(), values.data(), bytes.size());
    } else {
        for (std::size_t i = 0; i < values.size(); ++i) {
            const auto word = std::bit_cast<std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint16_t>>(values[i]);
            for (std::size_t b = 0; b < sizeof(T); ++b) bytes[i * sizeof(T) + b] = static_cast<char>(word >> (8 * b));
        }
    }
    return bytes;
}

template <class T>
void fromLittleEndianBytes(const std::string& bytes, std::vector<T>& values) {
    values.resize(bytes.size() / sizeof(T));
    if constexpr (std::endian::native == std::endian::little) {
        if (!values.empty()) std::memcpy(values.data(), bytes.data(), values.size() * sizeof(T));
    } else {
        using Word = std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint16_t>;
        for (std::size_t i = 0; i < values.size(); ++i) {
            Word word = 0;
            for (std::size_t b = 0; b < sizeof(T); ++b)
                word |= static_cast<Word>(static_cast<unsigned char>(bytes[i * sizeof(T) + b])) << (8 * b);
            values[i] = std::bit_cast<T>(word);
        }
    }
}

}  // namespace

void TerrainData::create(int countX, int countZ, double size, double baseHeight, std::uint16_t material) {
    exists = true;
    cellsX = std::clamp(countX, 1, kMaxCells);
    cellsZ = std::clamp(countZ, 1, kMaxCells);
    cellSize = size > 1 && std::isfinite(size) ? size : 1.0;
    if (!std::isfinite(baseHeight)) baseHeight = 0;
    originX = -cellsX * cellSize * 0.5;
    originZ = -cellsZ * cellSize * 0.5;
    bottomY = std::min(baseHeight - 8, -8.0);
    heights.assign(static_cast<std::size_t>(cellsX + 1) * (cellsZ + 1), static_cast<float>(baseHeight));
    materials.assign(static_cast<std::size_t>(cellsX) * cellsZ, material);
}

void TerrainData::clear() { *this = TerrainData{}; }

bool TerrainData::surfaceAt(double x, double z, double& height) const {
    if (!wellFormed(*this)) return false;
    return groundHeight(*this, x, z, height);
}

bool TerrainData::raycast(const brivel::Vec3& origin, const brivel::Vec3& direction, double maxDistance,
                          brivel::Vec3& hit) const {
    if (!wellFormed(*this) || !(maxDistance >= 0)) return false;
    const brivel::Vec3 dir = direction.normalized();
    // A zero direction keeps every sample at the origin, which therefore never enters the ground.
    if (dir == brivel::Vec3{} || !isFinite(dir) || !isFinite(origin)) return false;
    const double step = cellSize / 4;

    // No sample outside the terrain's box can be in the ground, so only the stretch of the ray
    // inside it (widened by a step) is marched; the samples keep their places t = k * step.
    double enter = 0;
    double exit = maxDistance;
    const double margin = step;
    if (!clipToSlab(origin.x, dir.x, originX - margin, originX + cellsX * cellSize + margin, enter, exit) ||
        !clipToSlab(origin.z, dir.z, originZ - margin, originZ + cellsZ * cellSize + margin, enter, exit) ||
        !clipToSlab(origin.y, dir.y, bottomY - 1 - margin, std::numeric_limits<double>::infinity(), enter, exit)) {
        return false;
    }
    const double first = std::floor(enter / step);
    if (!(first < 1e15)) return false;  // beyond where samples can still be told apart
    const double last = std::min(std::floor(exit / step) + 1, first + kMaxRaySamples);
    // The sample before `first` lies outside the box, so it counts as not in the ground.
    bool previous = false;
    for (auto k = static_cast<std::int64_t>(first); k <= static_cast<std::int64_t>(last); ++k) {
        const double t = static_cast<double>(k) * step;
        if (t > maxDistance) break;
        const bool in = inGround(*this, origin + dir * t, true);
        if (in && !previous && k > 0) {
            double low = t - step;
            double high = t;
            for (int i = 0; i < kBisections; ++i) {
                const double middle = (low + high) / 2;
                if (inGround(*this, origin + dir * middle, false)) high = middle;
                else low = middle;
            }
            hit = origin + dir * high;
            return true;
        }
        previous = in;
    }
    return false;
}

nlohmann::json TerrainData::toJson() const {
    Json document = Json::object();
    document["format"] = kFormat;
    document["exists"] = exists;
    if (!exists) return document;
    document["cellSize"] = cellSize;
    document["cellsX"] = cellsX;
    document["cellsZ"] = cellsZ;
    document["origin"] = Json::array({originX, originZ});
    document["bottomY"] = bottomY;
    document["chunkCells"] = chunkCells;
    document["heights"] = base64Encode(littleEndianBytes(heights));
    document["materials"] = base64Encode(littleEndianBytes(materials));
    return document;
}

bool TerrainData::fromJson(const nlohmann::json& document, std::string& error) {
    TerrainData result;
    try {
        const auto format = document.contains("format") ? integerOf(document.at("format")) : kFormat;
        if (format > kFormat) {
            error = "terrain.json: terrain format " + std::to_string(format) + " is newer than this Studio supports";
            return false;
        }
        if (!document.value("exists", false)) {
            *this = std::move(result);
            return true;
        }
        const double size = document.at("cellSize").get<double>();
        const std::int64_t countX = integerOf(document.at("cellsX"));
        const std::int64_t countZ = integerOf(document.at("cellsZ"));
        const Json& origin = document.at("origin");
        const double x = origin.at(0).get<double>();
        const double z = origin.at(1).get<double>();
        const double bottom = document.at("bottomY").get<double>();
        const std::int64_t chunk = document.contains("chunkCells") ? integerOf(document.at("chunkCells")) : 16;
        // Non-finite numbers (a literal beyond the double range) would place the grid nowhere.
        if (chunk <= 0 || chunk > std::numeric_limits<std::int32_t>::max() || countX < 1 || countX > kMaxCells ||
            countZ < 1 || countZ > kMaxCells || !(size > 0) || !std::isfinite(size) || !std::isfinite(x) ||
            !std::isfinite(z) || !std::isfinite(bottom)) {
            error = "terrain.json: terrain dimensions are invalid";
            return false;
        }
        const std::string& heightsText = textOf(document.at("heights"));
        const std::string& materialsText = textOf(document.at("materials"));
        std::string heightBytes;
        std::string materialBytes;
        if (!base64Decode(heightsText, heightBytes) || !base64Decode(materialsText, materialBytes)) {
            error = "terrain.json: terrain data is not valid base64";
            return false;
        }
        const auto vertexCount = static_cast<std::size_t>(countX + 1) * static_cast<std::size_t>(countZ + 1);
        const auto cellCount = static_cast<std::size_t>(countX) * static_cast<std::size_t>(countZ);
        if (heightBytes.size() != 4 * vertexCount || materialBytes.size() != 2 * cellCount) {
            error = "terrain.json: terrain data size does not match its dimensions";
            return false;
        }
        result.exists = true;
        result.cellSize = size;
        result.cellsX = static_cast<std::int32_t>(countX);
        result.cellsZ = static_cast<std::int32_t>(countZ);
        result.originX = x;
        result.originZ = z;
        result.bottomY = bottom;
        result.chunkCells = static_cast<std::int32_t>(chunk);
        fromLittleEndianBytes(heightBytes, result.heights);
        fromLittleEndianBytes(materialBytes, result.materials);
    } catch (const std::exception& failure) {
        error = std::string("terrain.json: ") + failure.what();
        return false;
    }
    *this = std::move(result);
    return true;
}

}  // namespace studio
