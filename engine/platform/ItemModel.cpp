#include "platform/ItemModel.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <nlohmann/json.hpp>

#include "platform/ApiJson.h"

namespace brivel {
namespace {

constexpr std::size_t kLongestPartName = 50;
constexpr double kSmallestSize = 0.01;
constexpr double kLargestSize = 8;
constexpr double kFarthestOffset = 10;

struct NamedNumber {
    const char* name;
    int value;
};

constexpr NamedNumber kShapes[] = {{"Ball", 0}, {"Block", 1}, {"Cylinder", 2}, {"Wedge", 3}};
constexpr NamedNumber kMaterials[] = {{"Plastic", 256}, {"SmoothPlastic", 272}, {"Neon", 288},
                                      {"Wood", 512},    {"Marble", 784},        {"Metal", 1088},
                                      {"Fabric", 1312}, {"Ice", 1536},          {"Glass", 1568}};

template <std::size_t N>
int lookup(const NamedNumber (&table)[N], const std::string& name, int fallback) {
    for (const NamedNumber& entry : table)
        if (name == entry.name) return entry.value;
    return fallback;
}

// Cuts text to at most `limit` bytes without leaving half a UTF-8 sequence at the end.
void cutUtf8(std::string& text, std::size_t limit) {
    if (text.size() <= limit) return;
    std::size_t end = limit;
    // Step back over continuation bytes to the start of the sequence that straddles the cut.
    std::size_t start = end;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    if (start < end) end = start;
    text.resize(end);
}

enum class VectorRead { Kept, Read, Bad };

// Reads key as [x, y, z]: an absent key, another kind or another length keeps out; three
// elements must be finite numbers.
VectorRead readVector(const nlohmann::json& object, const char* key, Vec3& out) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_array() || it->size() != 3) return VectorRead::Kept;
    double values[3];
    for (std::size_t i = 0; i < 3; ++i) {
        const nlohmann::json& element = (*it)[i];
        if (!element.is_number()) return VectorRead::Bad;
        values[i] = element.get<double>();
        if (!std::isfinite(values[i])) return VectorRead::Bad;
    }
    out = {values[0], values[1], values[2]};
    return VectorRead::Read;
}

// False when the part is malformed and must be skipped.
bool readPart(const nlohmann::json& entry, ItemModel::PartSpec& part) {
    part.name = entry.value("name", std::string("Part"));
    cutUtf8(part.name, kLongestPartName);
    part.shape = lookup(kShapes, entry.value("shape", std::string("Block")), 1);
    if (readVector(entry, "size", part.size) == VectorRead::Bad) return false;
    if (readVector(entry, "position", part.position) == VectorRead::Bad) return false;
    if (readVector(entry, "rotation", part.rotation) == VectorRead::Bad) return false;
    part.size.x = std::clamp(part.size.x, kSmallestSize, kLargestSize);
    part.size.y = std::clamp(part.size.y, kSmallestSize, kLargestSize);
    part.size.z = std::clamp(part.size.z, kSmallestSize, kLargestSize);
    if (part.position.length() > kFarthestOffset) return false;
    Color3 color;
    if (Color3::fromHex(entry.value("color", std::string("#808080")), color)) part.color = color;
    part.material = lookup(kMaterials, entry.value("material", std::string("SmoothPlastic")), 272);
    const double transparency = entry.value("transparency", 0.0);
    part.transparency = !std::isfinite(transparency) || transparency < 0 ? 0 : transparency > 1 ? 1 : transparency;
    return true;
}

}  // namespace

bool ItemModel::parse(const std::string& text, ItemModel& model, std::string& error) {
    nlohmann::json answer;
    if (!api::parseJson(text, answer, error, "Item")) return false;
    model = ItemModel{};
    try {
        // Booleans are not ids, whatever the library would convert them to.
        const auto id = answer.find("id");
        if (id != answer.end() && id->is_boolean())
            throw std::runtime_error("[json.exception.type_error.302] type must be number, but is boolean");
        // A fraction is cut toward zero and a number beyond the range saturates.
        if (id != answer.end() && id->is_number_float()) api::field(answer, "id", model.id);
        else model.id = answer.value("id", std::int64_t{0});
        model.name = answer.value("name", std::string());
        model.type = answer.value("type", std::string());
        if (const auto it = answer.find("attachment"); it != answer.end() && it->is_string())
            model.attachment = it->get<std::string>();
        if (const auto it = answer.find("texture"); it != answer.end() && it->is_string())
            model.texture = it->get<std::string>();
        const double headSize = answer.value("referenceHeadSize", 1.05);
        model.referenceHeadSize = std::isfinite(headSize) && headSize > 0.05 && headSize < 100 ? headSize : 1.05;

        if (const auto parts = answer.find("parts"); parts != answer.end() && parts->is_array()) {
            for (const nlohmann::json& entry : *parts) {
                if (!entry.is_object() || model.parts.size() >= kMaxParts) continue;
                PartSpec part;
                if (readPart(entry, part)) model.parts.push_back(std::move(part));
            }
        }
    } catch (const std::exception& failure) {
        error = std::string("Item: unexpected JSON (") + failure.what() + ")";
        return false;
    }
    if (model.id < 1) {
        error = "Item: response has no id";
        return false;
    }
    return true;
}

}  // namespace brivel
