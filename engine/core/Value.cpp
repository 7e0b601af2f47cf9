#include "core/Value.h"

#include "core/BrickColor.h"
#include "core/Enums.h"
#include "core/Format.h"
#include "core/Instance.h"
#include "core/ScriptError.h"

namespace brivel {

namespace {

std::string numbers(std::initializer_list<double> values) {
    std::string out;
    out.reserve(24 * values.size());
    bool first = true;
    for (double v : values) {
        if (!first) out += ", ";
        first = false;
        appendNumber(out, v);
    }
    return out;
}

// Walks what a copy would create, refusing it before anything is allocated: a table shared
// many times in the source costs its size at every reference.
void measureCopy(const Value& value, int depth, size_t& entries) {
    if (value.type() != ValueType::Table) return;
    const auto& table = value.get<std::shared_ptr<ValueTable>>();
    if (!table) return;
    if (depth > kMaxCopyDepth) throw ScriptError("Tables nested too deeply to copy");
    if (table->entries.size() > kMaxCopyEntries - entries) throw ScriptError(kTooLargeToCopy);
    entries += table->entries.size();
    for (const auto& [key, val] : table->entries) {
        measureCopy(key, depth + 1, entries);
        measureCopy(val, depth + 1, entries);
    }
}

Value copyValue(const Value& value) {
    if (value.type() != ValueType::Table) return value;
    const auto& source = value.get<std::shared_ptr<ValueTable>>();
    if (!source) return Value();
    auto copy = std::make_shared<ValueTable>();
    copy->entries.reserve(source->entries.size());
    for (const auto& [key, val] : source->entries) {
        Value keyCopy = copyValue(key);
        copy->entries.emplace_back(std::move(keyCopy), copyValue(val));
    }
    return Value(std::move(copy));
}

}  // namespace

const char* valueTypeName(ValueType type) {
    switch (type) {
        case ValueType::Nil: return "nil";
        case ValueType::Boolean: return "boolean";
        case ValueType::Number: return "number";
        case ValueType::String: return "string";
        case ValueType::Vector2: return "Vector2";
        case ValueType::Vector3: return "Vector3";
        case ValueType::CFrame: return "CFrame";
        case ValueType::Color3: return "Color3";
        case ValueType::EnumItem: return "EnumItem";
        case ValueType::Instance: return "Instance";
        case ValueType::Table: return "table";
        case ValueType::BrickColor: return "BrickColor";
        case ValueType::UDim: return "UDim";
        case ValueType::UDim2: return "UDim2";
    }
    return "?";
}

std::string EnumValue::itemName() const {
    if (!type) return "?";
    if (const EnumItemInfo* item = type->byValue(value)) return item->name;
    return std::to_string(value);
}

bool Value::asBool() const {
    switch (type()) {
        case ValueType::Nil: return false;
        case ValueType::Boolean: return std::get<bool>(v_);
        case ValueType::Instance: return std::get<std::shared_ptr<Instance>>(v_) != nullptr;
        default: return true;
    }
}

double Value::asNumber(double fallback) const {
    switch (type()) {
        case ValueType::Boolean: return std::get<bool>(v_) ? 1.0 : 0.0;
        case ValueType::Number: return std::get<double>(v_);
        case ValueType::EnumItem: return std::get<EnumValue>(v_).value;
        default: return fallback;
    }
}

std::string Value::debugString() const {
    switch (type()) {
        case ValueType::Nil: return "nil";
        case ValueType::Boolean: return std::get<bool>(v_) ? "true" : "false";
        case ValueType::Number: {
            std::string out;
            appendNumber(out, std::get<double>(v_));
            return out;
        }
        case ValueType::String: return std::get<std::string>(v_);
        case ValueType::Vector2: {
            const auto& v = std::get<Vec2>(v_);
            return numbers({v.x, v.y});
        }
        case ValueType::Vector3: return std::get<Vec3>(v_).toString();
        case ValueType::CFrame: return unbox(std::get<CFrameBox>(v_)).toString();
        case ValueType::Color3: {
            const auto& c = std::get<Color3>(v_);
            return numbers({c.r, c.g, c.b});
        }
        case ValueType::EnumItem: {
            const auto& e = std::get<EnumValue>(v_);
            std::string out = "Enum.";
            out += e.type ? e.type->name : "?";
            out += '.';
            out += e.itemName();
            return out;
        }
        case ValueType::Instance: {
            const auto& instance = std::get<std::shared_ptr<Instance>>(v_);
            return instance ? instance->Name : "nil";
        }
        case ValueType::Table: return "table";
        case ValueType::BrickColor: return BrickColors::byNumber(std::get<BrickColorValue>(v_).number)->name;
        case ValueType::UDim: {
            const auto& u = std::get<UDim>(v_);
            return numbers({u.scale, u.offset});
        }
        case ValueType::UDim2: {
            const auto& u = std::get<UDim2>(v_);
            std::string out = "{";
            appendNumber(out, u.x.scale);
            out += ", ";
            appendNumber(out, u.x.offset);
            out += "}, {";
            appendNumber(out, u.y.scale);
            out += ", ";
            appendNumber(out, u.y.offset);
            out += '}';
            return out;
        }
    }
    return "nil";
}

Vec3 Value::asVec3() const {
    if (const auto* v = std::get_if<Vec3>(&v_)) return *v;
    return {};
}

std::shared_ptr<Instance> Value::asInstance() const {
    if (const auto* p = std::get_if<std::shared_ptr<Instance>>(&v_)) return *p;
    return nullptr;
}

bool Value::operator==(const Value& other) const {
    if (v_.index() != other.v_.index()) return false;
    switch (type()) {
        case ValueType::Nil: return true;
        case ValueType::CFrame: return unbox(std::get<CFrameBox>(v_)) == unbox(std::get<CFrameBox>(other.v_));
        default:
            // Every other alternative's own == is the rule: IEEE doubles (and components),
            // byte-wise strings, pointer identity for instances and tables.
            return std::visit(
                [&](const auto& a) {
                    using T = std::decay_t<decltype(a)>;
                    return a == std::get<T>(other.v_);
                },
                v_);
    }
}

Value deepCopy(const Value& value, int depth) {
    size_t entries = 0;
    measureCopy(value, depth, entries);
    return copyValue(value);
}

}  // namespace brivel
