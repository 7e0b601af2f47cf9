#include "platform/AvatarData.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <limits>
#include <nlohmann/json.hpp>

#include "core/BrickColor.h"

namespace brivel {
namespace {

using Json = nlohmann::json;

constexpr std::size_t kSearchedValues = 64;
constexpr std::int64_t kLargestBrickNumber = 1032;
constexpr std::int64_t kLargestPacked = 0xFFFFFF;

// Letters and digits of the key, lower-cased, without a trailing "id", "color3", "colour",
// "color" or "brick" (each cut sees the result of the one before).
std::string normaliseKey(const std::string& key) {
    std::string out;
    for (char c : key) {
        if (c >= 'A' && c <= 'Z') out.push_back(static_cast<char>(c - 'A' + 'a'));
        else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) out.push_back(c);
    }
    static constexpr std::string_view kSuffixes[] = {"id", "color3", "colour", "color", "brick"};
    for (std::string_view suffix : kSuffixes)
        if (out.size() > suffix.size() && out.ends_with(suffix)) out.resize(out.size() - suffix.size());
    return out;
}

AvatarData::PartColor* partOf(AvatarData& avatar, const std::string& normalised) {
    if (normalised == "head") return &avatar.head;
    if (normalised == "torso" || normalised == "uppertorso") return &avatar.torso;
    if (normalised == "leftarm") return &avatar.leftArm;
    if (normalised == "rightarm") return &avatar.rightArm;
    if (normalised == "leftleg") return &avatar.leftLeg;
    if (normalised == "rightleg") return &avatar.rightLeg;
    return nullptr;
}

// A colour from three numbers: 0-255 notation when any exceeds 1, else 0-1; clamped to 0..1.
Color3 fromComponents(double r, double g, double b) {
    if (r > 1 || g > 1 || b > 1) {
        r /= 255;
        g /= 255;
        b /= 255;
    }
    return {std::clamp(r, 0.0, 1.0), std::clamp(g, 0.0, 1.0), std::clamp(b, 0.0, 1.0)};
}

// The component under its lower-case key, else its upper-case key, else a shared null value.
const Json& component(const Json& object, const char* lower, const char* upper) {
    static const Json kNull;
    if (const auto it = object.find(lower); it != object.end()) return *it;
    if (const auto it = object.find(upper); it != object.end()) return *it;
    return kNull;
}

// One JSON value as a colour. Objects that only wrap a colour ({"hex": ...}) are followed
// iteratively, so deep wrapping costs no stack.
bool avatarColor(const Json* value, Color3& color) {
    static constexpr const char* kWrappers[] = {"hex",  "color",  "Color",  "value", "Value",
                                                "number", "Number", "name", "Name"};
    for (;;) {
        if (value->is_string()) {
            const std::string& text = value->get_ref<const std::string&>();
            if (Color3::fromHex(text, color)) return true;
            const BrickColorInfo* entry = BrickColors::byName(text);
            if (!entry) return false;
            color = entry->color;
            return true;
        }
        if (value->is_number_integer()) {
            std::int64_t number;
            if (value->is_number_unsigned()) {
                const std::uint64_t u = value->get<std::uint64_t>();
                if (u > static_cast<std::uint64_t>(kLargestPacked)) return false;
                number = static_cast<std::int64_t>(u);
            } else {
                number = value->get<std::int64_t>();
            }
            if (number < 0 || number > kLargestPacked) return false;
            if (number <= kLargestBrickNumber) {
                color = BrickColors::byNumber(static_cast<int>(number))->color;
            } else {
                color = {static_cast<double>((number >> 16) & 0xFF) / 255, static_cast<double>((number >> 8) & 0xFF) / 255,
                         static_cast<double>(number & 0xFF) / 255};
            }
            return true;
        }
        if (value->is_array()) {
            if (value->size() < 3 || !(*value)[0].is_number() || !(*value)[1].is_number() || !(*value)[2].is_number())
                return false;
            color = fromComponents((*value)[0].get<double>(), (*value)[1].get<double>(), (*value)[2].get<double>());
            return true;
        }
        if (!value->is_object()) return false;
        const Json& r = component(*value, "r", "R");
        const Json& g = component(*value, "g", "G");
        const Json& b = component(*value, "b", "B");
        if (r.is_number() && g.is_number() && b.is_number()) {
            color = fromComponents(r.get<double>(), g.get<double>(), b.get<double>());
            return true;
        }
        const Json* inner = nullptr;
        for (const char* key : kWrappers) {
            if (const auto it = value->find(key); it != value->end()) {
                inner = &*it;
                break;
            }
        }
        if (!inner) return false;
        value = inner;
    }
}

// Distinct ids of at least 1 from object[key], integers or 1 to 18 decimal digits, up to limit.
std::vector<long long> readIdList(const Json& object, const char* key, std::size_t limit) {
    std::vector<long long> ids;
    const auto list = object.find(key);
    if (list == object.end() || !list->is_array()) return ids;
    for (const Json& element : *list) {
        if (ids.size() >= limit) break;
        long long id = 0;
        if (element.is_number_unsigned()) {
            const std::uint64_t u = element.get<std::uint64_t>();
            if (u > static_cast<std::uint64_t>(std::numeric_limits<long long>::max())) continue;
            id = static_cast<long long>(u);
        } else if (element.is_number_integer()) {
            id = element.get<std::int64_t>();
        } else if (element.is_string()) {
            const std::string& text = element.get_ref<const std::string&>();
            if (text.empty() || text.size() > 18) continue;
            if (!std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
            id = std::stoll(text);
        } else {
            continue;
        }
        if (id >= 1 && std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
    }
    return ids;
}

}  // namespace

bool AvatarData::parse(const std::string& text, AvatarData& avatar, std::string& error) {
    Json answer;
    try {
        answer = Json::parse(text);
    } catch (const std::exception& failure) {
        error = std::string("Avatar data: invalid JSON (") + failure.what() + ")";
        return false;
    }
    return read(answer, avatar, error);
}

bool AvatarData::read(const Json& answer, AvatarData& avatar, std::string& error) {
    avatar = AvatarData{};

    // Breadth first over the first kSearchedValues values of the work list.
    std::deque<const Json*> work{&answer};
    for (std::size_t looked = 0; looked < kSearchedValues && !work.empty(); ++looked) {
        const Json* value = work.front();
        work.pop_front();
        if (value->is_object()) {
            for (const auto& [key, member] : value->items()) {
                PartColor* part = partOf(avatar, normaliseKey(key));
                Color3 color;
                if (part && !part->valid && avatarColor(&member, color)) {
                    part->color = color;
                    part->valid = true;
                }
            }
            for (const auto& [key, member] : value->items())
                if (member.is_object() || member.is_array()) work.push_back(&member);
        } else if (value->is_array() && !value->empty()) {
            work.push_back(&value->front());
        }
    }

    const PartColor* parts[] = {&avatar.head, &avatar.torso, &avatar.leftArm,
                                &avatar.rightArm, &avatar.leftLeg, &avatar.rightLeg};
    if (std::none_of(std::begin(parts), std::end(parts), [](const PartColor* p) { return p->valid; })) {
        error = "Avatar data: response has no body colours";
        return false;
    }

    if (answer.is_object()) {
        avatar.itemIds = readIdList(answer, "items", kMaxItems);
        if (const auto assets = answer.find("assets"); assets != answer.end() && assets->is_object())
            avatar.hatIds = readIdList(*assets, "hats", kMaxHats);
        if (avatar.hatIds.empty()) avatar.hatIds = readIdList(answer, "hats", kMaxHats);
    }
    return true;
}

}  // namespace brivel
