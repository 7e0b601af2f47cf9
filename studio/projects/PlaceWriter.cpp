// The place writer: the walk over the saved services, the choice of properties, the one written
// form of each value, script files and subtree documents.
#include "studio/projects/PlaceWriter.h"

#include <array>
#include <cmath>
#include <initializer_list>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <unordered_map>
#include <utility>

#include "classes/Scripts.h"
#include "core/Camera.h"
#include "core/ClassRegistry.h"
#include "core/DataModel.h"
#include "core/Enums.h"
#include "core/Instance.h"
#include "core/Value.h"
#include "core/Workspace.h"
#include "studio/projects/IdRegistry.h"
#include "studio/shell/base/FileNames.h"

namespace studio {
namespace {

using Json = nlohmann::json;
using brivel::ClassInfo;
using brivel::Instance;
using brivel::PropertyInfo;
using brivel::Value;
using brivel::ValueType;

// The place loader refuses instances deeper than this below their service, so the writer never
// writes them: a saved place must always open again.
constexpr int kMaxLevel = 1000;

// Strict UTF-8, as the JSON printer checks it: no overlong forms, surrogates or code points past
// U+10FFFF.
bool isUtf8(std::string_view text) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    std::size_t i = 0;
    while (i < size) {
        const unsigned char lead = bytes[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        std::size_t length = 0;
        unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0) low = 0xA0;
            if (lead == 0xED) high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;
        } else {
            return false;
        }
        if (size - i < length || bytes[i + 1] < low || bytes[i + 1] > high) return false;
        for (std::size_t k = 2; k < length; ++k)
            if ((bytes[i + k] & 0xC0) != 0x80) return false;
        i += length;
    }
    return true;
}

// ---- Values ----

enum class Encoded {
    Written,
    Absent,      // a value the format leaves out in silence (nil, NaN, no reference)
    Unstorable,  // a real value the format cannot hold; the caller warns
};

Json numbers(std::initializer_list<double> values) {
    Json array = Json::array();
    auto& elements = array.get_ref<Json::array_t&>();
    elements.reserve(values.size());
    for (const double value : values) elements.emplace_back(value);
    return array;
}

bool finite(std::initializer_list<double> values) {
    for (const double value : values)
        if (!std::isfinite(value)) return false;
    return true;
}

Encoded encode(const Value& value, IdRegistry& registry, const InstanceScope* scope, Json& out) {
    switch (value.type()) {
    case ValueType::Nil:
    case ValueType::Table:
        return Encoded::Absent;
    case ValueType::Boolean:
        out = value.get<bool>();
        return Encoded::Written;
    case ValueType::Number: {
        const double number = value.get<double>();
        if (!std::isfinite(number)) return Encoded::Absent;
        out = number;
        return Encoded::Written;
    }
    case ValueType::String: {
        const std::string& text = value.get<std::string>();
        if (!isUtf8(text)) return Encoded::Unstorable;
        out = text;
        return Encoded::Written;
    }
    case ValueType::Vector2: {
        const brivel::Vec2& v = value.get<brivel::Vec2>();
        if (!finite({v.x, v.y})) return Encoded::Absent;
        out = numbers({v.x, v.y});
        return Encoded::Written;
    }
    case ValueType::Vector3: {
        const brivel::Vec3& v = value.get<brivel::Vec3>();
        if (!finite({v.x, v.y, v.z})) return Encoded::Absent;
        out = numbers({v.x, v.y, v.z});
        return Encoded::Written;
    }
    case ValueType::CFrame: {
        const brivel::CFrame& frame = value.get<brivel::CFrame>();
        const brivel::Vec3& p = frame.position;
        const auto& m = frame.rotation.m;
        const std::initializer_list<double> all = {p.x, p.y, p.z, m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8]};
        if (!finite(all)) return Encoded::Absent;
        out = numbers(all);
        return Encoded::Written;
    }
    case ValueType::Color3: {
        const brivel::Color3& c = value.get<brivel::Color3>();
        if (!finite({c.r, c.g, c.b})) return Encoded::Absent;
        out = numbers({c.r, c.g, c.b});
        return Encoded::Written;
    }
    case ValueType::EnumItem: {
        const brivel::EnumValue& item = value.get<brivel::EnumValue>();
        if (!item.type) return Encoded::Absent;
        // A number that names no item would be written as digits, which no reader takes.
        const brivel::EnumItemInfo* info = item.type->byValue(item.value);
        if (!info || info->name.empty()) return Encoded::Unstorable;
        out = info->name;
        return Encoded::Written;
    }
    case ValueType::Instance: {
        const std::shared_ptr<Instance>& target = value.get<std::shared_ptr<Instance>>();
        if (!target || (scope && !scope->contains(target.get()))) return Encoded::Absent;
        out = Json::object({{"ref", registry.ensureId(target.get())}});
        return Encoded::Written;
    }
    case ValueType::BrickColor:
        out = value.get<brivel::BrickColorValue>().number;
        return Encoded::Written;
    case ValueType::UDim: {
        const brivel::UDim& u = value.get<brivel::UDim>();
        if (!finite({u.scale, u.offset})) return Encoded::Absent;
        out = numbers({u.scale, u.offset});
        return Encoded::Written;
    }
    case ValueType::UDim2: {
        const brivel::UDim2& u = value.get<brivel::UDim2>();
        if (!finite({u.x.scale, u.x.offset, u.y.scale, u.y.offset})) return Encoded::Absent;
        out = numbers({u.x.scale, u.x.offset, u.y.scale, u.y.offset});
        return Encoded::Written;
    }
    }
    return Encoded::Absent;
}

// ---- Which properties are written ----

bool isNamedSkip(std::string_view name) {
    static constexpr std::array<std::string_view, 12> kNames = {
        "Parent", "ClassName", "Name", "Position", "Orientation", "Rotation", "BrickColor", "Velocity",
        "Disabled", "Source", "LocalTransparencyModifier", "CurrentCamera"};
    for (const std::string_view skipped : kNames)
        if (name == skipped) return true;
    return false;
}

bool isLayoutComputed(std::string_view name) {
    static constexpr std::array<std::string_view, 7> kNames = {
        "AbsolutePosition", "AbsoluteSize", "AbsoluteRotation", "TextBounds", "AbsoluteContentSize",
        "AbsoluteCanvasSize", "AbsoluteWindowSize"};
    for (const std::string_view computed : kNames)
        if (name == computed) return true;
    return false;
}

bool isSkippedFor(const ClassInfo& info, std::string_view name) {
    // Views of other properties would be applied on top of what they show when read back, and
    // some of them round or clamp it (TimeOfDay, BrickColor, Orientation).
    if (const PropertyInfo* property = info.findProperty(name); property && property->isView) return true;
    if ((info.isA("GuiBase2d") || info.isA("UIListLayout")) && isLayoutComputed(name)) return true;
    if (info.isA("GuiObject") && (name == "Position" || name == "Rotation")) return false;
    return isNamedSkip(name);
}

// One property a class writes, with its default value to compare against.
struct PlannedProperty {
    const PropertyInfo* info = nullptr;
    Value defaultValue;
    bool compare = false;  // false: always written when encodable
};

using ClassPlan = std::vector<PlannedProperty>;

// The written properties of each class and the default instances they are compared with. Made on
// first use of a class and kept until exit, so a default reflects the class at that first use.
class Plans {
public:
    const ClassPlan& of(const ClassInfo& info) {
        std::lock_guard lock(mutex_);
        auto [it, added] = plans_.try_emplace(&info);
        if (added) it->second = build(info);
        return it->second;
    }

private:
    std::shared_ptr<Instance> defaultInstance(const ClassInfo& info) {
        auto [it, added] = defaults_.try_emplace(info.name);
        if (!added) return it->second;
        try {
            if (info.isService) {
                if (!reference_) reference_ = brivel::DataModel::create();
                it->second = reference_->getService(info.name);
            } else if (info.factory) {
                it->second = info.factory();
            }
        } catch (const std::exception&) {
            it->second = nullptr;  // no default: every value is written
        }
        return it->second;
    }

    ClassPlan build(const ClassInfo& info) {
        ClassPlan plan;
        std::vector<const PropertyInfo*> all;
        info.collectProperties(all);
        const std::shared_ptr<Instance> defaults = defaultInstance(info);
        for (const PropertyInfo* property : all) {
            // A name registered again lower in the chain is read and loaded as that one.
            if (info.findProperty(property->name) != property) continue;
            if (!property->setter || isSkippedFor(info, property->name)) continue;
            if (property->type == ValueType::Nil || property->type == ValueType::Table) continue;
            PlannedProperty planned;
            planned.info = property;
            if (defaults && property->type != ValueType::Instance) {
                try {
                    planned.defaultValue = property->getter(*defaults);
                    planned.compare = true;
                } catch (const std::exception&) {
                    planned.compare = false;
                }
            }
            plan.push_back(std::move(planned));
        }
        return plan;
    }

    std::mutex mutex_;
    std::unordered_map<const ClassInfo*, ClassPlan> plans_;
    std::unordered_map<std::string, std::shared_ptr<Instance>> defaults_;
    std::shared_ptr<brivel::DataModel> reference_;
};

Plans& plans() {
    // Never destroyed: default instances must not be torn down after the class catalogue.
    static Plans* instance = new Plans;
    return *instance;
}

// ---- The walk ----

struct WriteContext {
    WriteContext(IdRegistry& ids, const PlaceWriteOptions* writeOptions, PlaceWriteResult* writeResult)
        : registry(ids), options(writeOptions), result(writeResult) {}

    IdRegistry& registry;
    const PlaceWriteOptions* options = nullptr;  // null: sources inline
    PlaceWriteResult* result = nullptr;          // null: sources inline, no warnings, no files
    InstanceScope scope;
    std::set<std::string> usedScriptPaths;
    const Instance* skip = nullptr;  // the workspace's current camera; never written
    std::unordered_map<const ClassInfo*, const ClassPlan*> plans;  // this walk's view of plans()

    void warn(std::string line) {
        if (result) result->warnings.push_back(std::move(line));
    }
    const ClassPlan& planOf(const ClassInfo& info) {
        const ClassPlan*& plan = plans[&info];
        if (!plan) plan = &studio::plans().of(info);
        return *plan;
    }
};

// Whether a child is written at all, and whether leaving it out deserves a warning.
enum class ChildFate { Written, Silent, Unsaveable, TooDeep };

ChildFate fateOf(const WriteContext& context, const Instance& child, int level) {
    if (&child == context.skip || !child.Archivable) return ChildFate::Silent;
    const ClassInfo& info = child.classInfo();
    if (!info.factory || info.isService) return ChildFate::Unsaveable;
    if (level > kMaxLevel) return ChildFate::TooDeep;
    return ChildFate::Written;
}

// Adds the instances below `parent` (at `level`, one below it) that the document writes.
void collectScope(WriteContext& context, const Instance& parent, int level) {
    std::vector<std::pair<const Instance*, int>> stack = {{&parent, level}};
    while (!stack.empty()) {
        const auto [node, childLevel] = stack.back();
        stack.pop_back();
        for (const std::shared_ptr<Instance>& child : node->children()) {
            if (fateOf(context, *child, childLevel) != ChildFate::Written) continue;
            context.scope.insert(child.get());
            stack.emplace_back(child.get(), childLevel + 1);
        }
    }
}

Json writeProperties(WriteContext& context, const Instance& instance) {
    Json properties = Json::object();
    auto& members = properties.get_ref<Json::object_t&>();
    for (const PlannedProperty& planned : context.planOf(instance.classInfo())) {
        Value value;
        try {
            value = planned.info->getter(instance);
        } catch (const std::exception&) {
            continue;
        }
        if (planned.compare && value == planned.defaultValue) continue;
        Json encoded;
        switch (encode(value, context.registry, &context.scope, encoded)) {
        case Encoded::Written:
            members.emplace(planned.info->name, std::move(encoded));
            break;
        case Encoded::Absent:
            break;
        case Encoded::Unstorable:
            context.warn(instance.getFullName() + ": property " + planned.info->name +
                         " has a value place.json cannot store; skipped");
            break;
        }
    }
    return properties;
}

Json writeAttributes(WriteContext& context, const Instance& instance) {
    Json attributes = Json::object();
    auto& members = attributes.get_ref<Json::object_t&>();
    for (const auto& [name, value] : instance.attributes) {
        const ValueType type = value.type();
        const bool storable = type == ValueType::Boolean || type == ValueType::String ||
                              (type == ValueType::Number && std::isfinite(value.get<double>()));
        if (!storable) {
            context.warn(instance.getFullName() + ": attribute '" + name +
                         "' has a type place.json cannot store; skipped");
            continue;
        }
        if (!isUtf8(name) || (type == ValueType::String && !isUtf8(value.get<std::string>()))) {
            context.warn(instance.getFullName() + ": attribute '" + name + "' is not valid UTF-8; skipped");
            continue;
        }
        if (type == ValueType::Boolean) members.emplace(name, value.get<bool>());
        else if (type == ValueType::Number) members.emplace(name, value.get<double>());
        else members.emplace(name, value.get<std::string>());
    }
    return attributes;
}

std::string scriptPath(WriteContext& context, const Instance& script, const std::string& id) {
    const std::string stem = context.options->scriptsFolder + "/" + sanitizeFileName(script.Name) + "-" + id;
    std::string path = stem + ".luau";
    for (int number = 2; context.usedScriptPaths.contains(path); ++number)
        path = stem + "-" + std::to_string(number) + ".luau";
    context.usedScriptPaths.insert(path);
    return path;
}

Json writeInstance(WriteContext& context, const Instance& instance, int level);

// The written children of `parent` (whose children sit at `level`) into its object's "children".
void writeChildren(WriteContext& context, const Instance& parent, int level, Json& object) {
    Json children = Json::array();
    for (const std::shared_ptr<Instance>& child : parent.children()) {
        switch (fateOf(context, *child, level)) {
        case ChildFate::Written:
            children.push_back(writeInstance(context, *child, level));
            break;
        case ChildFate::Silent:
            break;
        case ChildFate::Unsaveable:
            context.warn(child->getFullName() + ": class " + child->className() + " cannot be saved; skipped");
            break;
        case ChildFate::TooDeep:
            context.warn(child->getFullName() + ": nested too deeply to be saved; skipped");
            break;
        }
    }
    if (!children.empty()) object["children"] = std::move(children);
}

Json writeInstance(WriteContext& context, const Instance& instance, int level) {
    Json object = Json::object();
    object["class"] = instance.className();
    if (isUtf8(instance.Name)) {
        object["name"] = instance.Name;
    } else {
        // Read back, it takes its class name; everything else of it is kept.
        context.warn(instance.getFullName() + ": name is not valid UTF-8; saved without it");
    }
    const std::string id = context.registry.ensureId(&instance);
    object["id"] = id;
    if (Json properties = writeProperties(context, instance); !properties.empty())
        object["properties"] = std::move(properties);
    if (!instance.attributes.empty()) {
        if (Json attributes = writeAttributes(context, instance); !attributes.empty())
            object["attributes"] = std::move(attributes);
    }
    if (const auto* script = dynamic_cast<const brivel::LuaSourceContainer*>(&instance)) {
        if (context.options && context.result && !context.options->inlineSources) {
            const std::string path = scriptPath(context, instance, id);
            context.result->scriptFiles[path] = script->Source;
            object["source"] = path;
        } else if (isUtf8(script->Source)) {
            object["sourceText"] = script->Source;
        } else {
            context.warn(instance.getFullName() + ": source is not valid UTF-8; skipped");
        }
    }
    writeChildren(context, instance, level + 1, object);
    return object;
}

}  // namespace

const std::vector<std::string>& PlaceWriter::savedServices() {
    static const std::vector<std::string> kServices = {
        "Workspace",           "Lighting",      "Players",    "ReplicatedFirst", "ReplicatedStorage",
        "ServerScriptService", "ServerStorage", "StarterGui", "StarterPlayer",   "SoundService"};
    return kServices;
}

bool PlaceWriter::isSkippedProperty(std::string_view name) { return isNamedSkip(name); }

bool PlaceWriter::isSkippedProperty(const Instance& instance, std::string_view name) {
    return isSkippedFor(instance.classInfo(), name);
}

bool PlaceWriter::encodeValue(const Value& value, IdRegistry& registry, const InstanceScope* scope, Json& out) {
    Json encoded;
    if (encode(value, registry, scope, encoded) != Encoded::Written) return false;
    out = std::move(encoded);
    return true;
}

bool PlaceWriter::write(brivel::DataModel& model, IdRegistry& registry, const std::string& placeName,
                        const PlaceWriteOptions& options, PlaceWriteResult& result, std::string& error) {
    result.placeJson.clear();
    result.scriptFiles.clear();
    result.warnings.clear();

    WriteContext context(registry, &options, &result);
    if (const std::shared_ptr<Instance> workspace = model.findService("Workspace")) {
        if (const auto* world = dynamic_cast<const brivel::Workspace*>(workspace.get()))
            context.skip = world->currentCamera.lock().get();
    }

    std::vector<std::shared_ptr<Instance>> services;
    for (const std::string& name : savedServices()) {
        std::shared_ptr<Instance> service = model.findService(name);
        if (!service) continue;
        if (name != "Players") collectScope(context, *service, 1);
        services.push_back(std::move(service));
    }

    Json root = Json::object();
    root["format"] = 1;
    if (isUtf8(placeName)) {
        root["name"] = placeName;
    } else {
        context.warn("the place name is not valid UTF-8; saved without it");
    }
    Json& entries = root["services"] = Json::object();
    for (const std::shared_ptr<Instance>& service : services) {
        Json entry = Json::object();
        if (Json properties = writeProperties(context, *service); !properties.empty())
            entry["properties"] = std::move(properties);
        if (service->className() != "Players") writeChildren(context, *service, 1, entry);
        entries[service->className()] = std::move(entry);
    }

    try {
        result.placeJson = root.dump(1, '\t', false, Json::error_handler_t::strict);
    } catch (const Json::exception& failure) {
        result.placeJson.clear();
        error = std::string("place.json encoding failed: ") + failure.what();
        return false;
    }
    return true;
}

Json PlaceWriter::writeSubtree(const std::shared_ptr<Instance>& root, IdRegistry& registry, bool keepIds) {
    WriteContext context(registry, nullptr, nullptr);
    context.scope.insert(root.get());
    collectScope(context, *root, 2);
    // The root stands where readSubtree puts it: directly below a service.
    Json document = writeInstance(context, *root, 1);
    document["__keepIds"] = keepIds;
    return document;
}

}  // namespace studio
