#include "net/Codec.h"

#include <algorithm>
#include <cmath>

#include "core/Enums.h"
#include "core/Instance.h"

namespace brivel::net {

namespace {

// Memory of a table's shared record and of a boxed CFrame, each with its shared pointer's control
// block and the allocator's bookkeeping.
constexpr size_t kTableBytes = sizeof(ValueTable) + 32;
constexpr size_t kBoxedFrameBytes = sizeof(CFrame) + 32;

enum Tag : uint8_t {
    TagNil = 0,
    TagFalse = 1,
    TagTrue = 2,
    TagNumber = 3,
    TagString = 4,
    TagVector2 = 5,
    TagVector3 = 6,
    TagCFrame = 7,
    TagColor3 = 8,
    TagEnumItem = 9,
    TagInstance = 10,
    TagTable = 11,
    TagBrickColor = 12,
    TagUDim = 13,
    TagUDim2 = 14,
    TagCount = 15,
};

}  // namespace

void Writer::str(const std::string& text) {
    if (text.size() > kMaxStringBytes) {
        throw std::length_error("string too long to send");
    }
    put(static_cast<uint32_t>(text.size()));
    bytes.insert(bytes.end(), text.begin(), text.end());
}

void Writer::vec3(const Vec3& v) {
    put(v.x);
    put(v.y);
    put(v.z);
}

void Writer::cframe(const CFrame& frame) {
    vec3(frame.position);
    Quat q = Quat::fromMat3(frame.rotation);
    put(static_cast<float>(q.x));
    put(static_cast<float>(q.y));
    put(static_cast<float>(q.z));
    put(static_cast<float>(q.w));
}

void Writer::value(const Value& v, const std::function<uint32_t(const Instance*)>& netIdOf, int depth) {
    if (depth > kMaxValueDepth) {
        throw std::length_error("table nesting too deep to send");
    }
    switch (v.type()) {
    case ValueType::Nil:
        put(uint8_t{TagNil});
        break;
    case ValueType::Boolean:
        put(uint8_t{v.get<bool>() ? TagTrue : TagFalse});
        break;
    case ValueType::Number:
        put(uint8_t{TagNumber});
        put(v.get<double>());
        break;
    case ValueType::String:
        put(uint8_t{TagString});
        str(v.get<std::string>());
        break;
    case ValueType::Vector2: {
        const Vec2& xy = v.get<Vec2>();
        put(uint8_t{TagVector2});
        put(xy.x);
        put(xy.y);
        break;
    }
    case ValueType::Vector3:
        put(uint8_t{TagVector3});
        vec3(v.get<Vec3>());
        break;
    case ValueType::CFrame:
        put(uint8_t{TagCFrame});
        cframe(v.get<CFrame>());
        break;
    case ValueType::Color3: {
        const Color3& c = v.get<Color3>();
        put(uint8_t{TagColor3});
        put(static_cast<float>(c.r));
        put(static_cast<float>(c.g));
        put(static_cast<float>(c.b));
        break;
    }
    case ValueType::EnumItem: {
        const EnumValue& e = v.get<EnumValue>();
        put(uint8_t{TagEnumItem});
        str(e.type ? e.type->name : std::string());
        put(e.value);
        break;
    }
    case ValueType::Instance: {
        const auto& instance = v.get<std::shared_ptr<Instance>>();
        put(uint8_t{TagInstance});
        put(instance ? netIdOf(instance.get()) : kNoNetId);
        break;
    }
    case ValueType::Table: {
        const auto& table = v.get<std::shared_ptr<ValueTable>>();
        size_t count = table ? table->entries.size() : 0;
        if (count > kMaxTablePairs) {
            throw std::length_error("table too large to send");
        }
        put(uint8_t{TagTable});
        put(static_cast<uint32_t>(count));
        if (table) {
            for (const auto& [key, item] : table->entries) {
                value(key, netIdOf, depth + 1);
                value(item, netIdOf, depth + 1);
            }
        }
        break;
    }
    case ValueType::BrickColor:
        put(uint8_t{TagBrickColor});
        put(v.get<BrickColorValue>().number);
        break;
    case ValueType::UDim: {
        const UDim& u = v.get<UDim>();
        put(uint8_t{TagUDim});
        put(u.scale);
        put(u.offset);
        break;
    }
    case ValueType::UDim2: {
        const UDim2& u = v.get<UDim2>();
        put(uint8_t{TagUDim2});
        put(u.x.scale);
        put(u.x.offset);
        put(u.y.scale);
        put(u.y.offset);
        break;
    }
    }
}

std::string Reader::str() {
    uint32_t count = get<uint32_t>();
    if (count > kMaxStringBytes || count > remaining()) {
        throw DecodeError("invalid string length");
    }
    std::string text(reinterpret_cast<const char*>(pos), count);
    pos += count;
    return text;
}

Vec3 Reader::vec3() {
    Vec3 v;
    v.x = get<double>();
    v.y = get<double>();
    v.z = get<double>();
    if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z)) {
        throw DecodeError("non-finite vector");
    }
    return v;
}

CFrame Reader::cframe() {
    CFrame frame;
    frame.position = vec3();
    need(16);
    Quat q;
    q.x = get<float>();
    q.y = get<float>();
    q.z = get<float>();
    q.w = get<float>();
    if (!std::isfinite(q.x) || !std::isfinite(q.y) || !std::isfinite(q.z) || !std::isfinite(q.w)) {
        throw DecodeError("non-finite rotation");
    }
    frame.rotation = q.toMat3();
    return frame;
}

Value Reader::decode(const std::function<std::shared_ptr<Instance>(uint32_t)>& resolve, int depth) {
    if (depth > kMaxValueDepth) {
        throw DecodeError("table nesting too deep");
    }
    uint8_t tag = get<uint8_t>();
    switch (tag) {
    case TagNil:
        return {};
    case TagFalse:
        return Value(false);
    case TagTrue:
        return Value(true);
    case TagNumber:
        return Value(get<double>());
    case TagString: {
        // The count is read twice: once to charge the string before it is copied.
        const uint8_t* start = pos;
        const uint32_t count = get<uint32_t>();
        pos = start;
        if (count <= remaining()) charge(count);
        return Value(str());
    }
    case TagVector2: {
        Vec2 xy;
        xy.x = get<double>();
        xy.y = get<double>();
        return Value(xy);
    }
    case TagVector3:
        return Value(vec3());
    case TagCFrame:
        charge(kBoxedFrameBytes);
        return Value(cframe());
    case TagColor3: {
        Color3 c;
        c.r = get<float>();
        c.g = get<float>();
        c.b = get<float>();
        return Value(c);
    }
    case TagEnumItem: {
        std::string name = str();
        int32_t item = get<int32_t>();
        const EnumType* type = Enums::find(name);
        if (!type || !type->byValue(item)) {
            throw DecodeError("unknown enum item " + name);
        }
        return Value(EnumValue{type, item});
    }
    case TagInstance: {
        uint32_t id = get<uint32_t>();
        if (id == kNoNetId) {
            return {};
        }
        std::shared_ptr<Instance> instance = resolve(id);
        return instance ? Value(std::move(instance)) : Value();
    }
    case TagTable: {
        uint32_t count = get<uint32_t>();
        if (count > kMaxTablePairs || count > remaining() / 2) {
            throw DecodeError("invalid table size");
        }
        // Every pair is counted before any is reserved; its key and value live in its slot.
        charge(kTableBytes);
        charge(static_cast<size_t>(count) * sizeof(std::pair<Value, Value>));
        auto table = std::make_shared<ValueTable>();
        table->entries.reserve(count);
        for (uint32_t i = 0; i < count; ++i) {
            Value key = decode(resolve, depth + 1);
            Value item = decode(resolve, depth + 1);
            if (!key.isNil()) {
                table->entries.emplace_back(std::move(key), std::move(item));
            }
        }
        return Value(std::move(table));
    }
    case TagBrickColor:
        return Value(BrickColorValue{get<int32_t>()});
    case TagUDim: {
        UDim u;
        u.scale = get<double>();
        u.offset = get<double>();
        return Value(u);
    }
    case TagUDim2: {
        UDim2 u;
        u.x.scale = get<double>();
        u.x.offset = get<double>();
        u.y.scale = get<double>();
        u.y.offset = get<double>();
        return Value(u);
    }
    default:
        throw DecodeError("unknown value tag");
    }
}

}  // namespace brivel::net
