#include "render/ObjReader.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <unordered_map>
#include <vector>

#include "render/MeshLoader.h"

namespace brivel {
namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// Reads numbers one after another as stream extraction would: leading blanks skipped, the number
// taken from the longest valid prefix. The first missing or unreadable number, and every number
// after it, reads as 0. Numbers outside float range or not finite count as unreadable.
class NumberCursor {
public:
    NumberCursor(const char* p, const char* end) : p_(p), end_(end) {}

    double next() {
        if (failed_) return 0;
        while (p_ < end_ && isSpace(*p_)) ++p_;
        const char* start = p_;
        if (start < end_ && *start == '+') ++start;
        double value = 0;
        auto [ptr, ec] = std::from_chars(start, end_, value, std::chars_format::general);
        const double limit = std::numeric_limits<float>::max();
        if (ec != std::errc{} || !std::isfinite(value) || value > limit || value < -limit ||
            (start != p_ && start < end_ && *start == '-')) {
            failed_ = true;
            return 0;
        }
        p_ = ptr;
        return value;
    }

private:
    const char* p_;
    const char* end_;
    bool failed_ = false;
};

// An optionally signed decimal integer at p; saturates far outside int range (such a reference
// can never resolve). Returns false when no digit follows the sign.
bool readInt(const char*& p, const char* end, int64_t& value) {
    const char* q = p;
    bool negative = false;
    if (q < end && (*q == '+' || *q == '-')) {
        negative = *q == '-';
        ++q;
    }
    if (q == end || *q < '0' || *q > '9') return false;
    int64_t v = 0;
    for (; q < end && *q >= '0' && *q <= '9'; ++q) {
        if (v < (int64_t{1} << 40)) v = v * 10 + (*q - '0');
    }
    value = negative ? -v : v;
    p = q;
    return true;
}

struct CornerRefs {
    int64_t position = 0;
    int64_t texture = 0;
    int64_t normal = 0;
};

// Matches a face corner against "p/t/n", "p//n", "p/t" and "p", in that order; characters after
// the last number of the matching form are ignored.
bool parseCorner(const char* p, const char* end, CornerRefs& refs) {
    refs = {};
    const char* q = p;
    if (!readInt(q, end, refs.position)) return false;
    if (q < end && *q == '/') {
        ++q;
        int64_t texture = 0;
        if (readInt(q, end, texture)) {
            refs.texture = texture;
            if (q < end && *q == '/') {
                ++q;
                int64_t normal = 0;
                if (readInt(q, end, normal)) refs.normal = normal;
            }
            return true;  // "p/t/n" or "p/t"
        }
        if (q < end && *q == '/') {
            ++q;
            int64_t normal = 0;
            if (readInt(q, end, normal)) {
                refs.normal = normal;
                return true;  // "p//n"
            }
        }
    }
    return true;  // "p"
}

struct TripleHash {
    size_t operator()(const std::array<int32_t, 3>& t) const {
        uint64_t h = static_cast<uint32_t>(t[0]);
        h = h * 0x9E3779B97F4A7C15ull ^ static_cast<uint32_t>(t[1]);
        h = h * 0x9E3779B97F4A7C15ull ^ static_cast<uint32_t>(t[2]);
        return static_cast<size_t>(h ^ (h >> 29));
    }
};

// Resolves a texture or normal reference: -1 when absent (0, or below the first element),
// -2 when past the end of the list read so far.
int64_t resolveOptional(int64_t ref, size_t count) {
    const auto n = static_cast<int64_t>(count);
    const int64_t index = ref > 0 ? ref - 1 : (ref < 0 ? n + ref : -1);
    if (index < 0) return -1;
    return index < n ? index : -2;
}

class ObjBuilder {
public:
    explicit ObjBuilder(MeshData& out) : out_(out) {}

    bool parse(std::string_view text, std::string& error) {
        const char* p = text.data();
        const char* end = p + text.size();
        while (p < end) {
            const char* lineEnd = p;
            while (lineEnd < end && *lineEnd != '\n') ++lineEnd;
            if (!parseLine(p, lineEnd, error)) return false;
            p = lineEnd < end ? lineEnd + 1 : end;
        }
        if (out_.indices.empty()) {
            error = "OBJ contains no faces";
            return false;
        }
        meshdetail::computeFlatNormalsIfMissing(out_, hasNormals_);
        return true;
    }

private:
    bool parseLine(const char* p, const char* end, std::string& error) {
        while (p < end && isSpace(*p)) ++p;
        const char* keyword = p;
        while (p < end && !isSpace(*p)) ++p;
        const std::string_view key(keyword, static_cast<size_t>(p - keyword));
        if (key == "v") {
            positions_.push_back(readVec3(p, end));
        } else if (key == "vt") {
            NumberCursor numbers(p, end);
            const double u = numbers.next();
            const double v = numbers.next();
            texcoords_.push_back({u, v});
        } else if (key == "vn") {
            normals_.push_back(readVec3(p, end));
        } else if (key == "f") {
            return parseFace(p, end, error);
        }
        return true;
    }

    static Vec3 readVec3(const char* p, const char* end) {
        NumberCursor numbers(p, end);
        const double x = numbers.next();
        const double y = numbers.next();
        const double z = numbers.next();
        return {x, y, z};
    }

    bool parseFace(const char* p, const char* end, std::string& error) {
        corners_.clear();
        while (true) {
            while (p < end && isSpace(*p)) ++p;
            if (p == end) break;
            const char* token = p;
            while (p < end && !isSpace(*p)) ++p;
            CornerRefs refs;
            if (!parseCorner(token, p, refs)) {
                error = "malformed OBJ face";
                return false;
            }
            uint32_t vertex = 0;
            if (!vertexFor(refs, vertex, error)) return false;
            corners_.push_back(vertex);
        }
        for (size_t i = 2; i < corners_.size(); ++i) {
            if (out_.indices.size() + 3 > kMaxMeshIndices) {
                error = "mesh is too large";
                return false;
            }
            out_.indices.insert(out_.indices.end(), {corners_[0], corners_[i - 1], corners_[i]});
        }
        return true;
    }

    bool vertexFor(const CornerRefs& refs, uint32_t& vertex, std::string& error) {
        const auto positionCount = static_cast<int64_t>(positions_.size());
        const int64_t position = refs.position > 0 ? refs.position - 1 : positionCount + refs.position;
        const int64_t texture = resolveOptional(refs.texture, texcoords_.size());
        const int64_t normal = resolveOptional(refs.normal, normals_.size());
        if (refs.position == 0 || position < 0 || position >= positionCount || texture == -2 || normal == -2) {
            error = "OBJ index out of range";
            return false;
        }
        if (normal < 0) hasNormals_ = false;
        const std::array<int32_t, 3> key{static_cast<int32_t>(position), static_cast<int32_t>(texture),
                                         static_cast<int32_t>(normal)};
        auto [it, inserted] = vertexOf_.try_emplace(key, static_cast<uint32_t>(out_.vertices.size()));
        if (inserted) {
            if (out_.vertices.size() >= kMaxMeshVertices) {
                error = "mesh is too large";
                return false;
            }
            MeshVertex v;
            const Vec3& pos = positions_[static_cast<size_t>(position)];
            v.position[0] = static_cast<float>(pos.x);
            v.position[1] = static_cast<float>(pos.y);
            v.position[2] = static_cast<float>(pos.z);
            if (normal >= 0) {
                const Vec3& n = normals_[static_cast<size_t>(normal)];
                v.normal[0] = static_cast<float>(n.x);
                v.normal[1] = static_cast<float>(n.y);
                v.normal[2] = static_cast<float>(n.z);
            }
            if (texture >= 0) {
                const Vec2& t = texcoords_[static_cast<size_t>(texture)];
                v.uv[0] = static_cast<float>(t.x);
                v.uv[1] = meshdetail::toFloat(1 - t.y);
            }
            out_.vertices.push_back(v);
        }
        vertex = it->second;
        return true;
    }

    MeshData& out_;
    std::vector<Vec3> positions_;
    std::vector<Vec2> texcoords_;
    std::vector<Vec3> normals_;
    std::unordered_map<std::array<int32_t, 3>, uint32_t, TripleHash> vertexOf_;
    std::vector<uint32_t> corners_;
    bool hasNormals_ = true;
};

}  // namespace

bool readObjMesh(std::string_view text, MeshData& out, std::string& error) {
    out = MeshData{};
    ObjBuilder builder(out);
    return builder.parse(text, error);
}

}  // namespace brivel
