// The place writer: the walk over the saved services, the choice of properties, the one written
// form of each value, script files and subtree documents.
//
// A whole place is printed straight into its text, in exactly the form of the JSON library's dump
// with one tab per level: building the library's tree of a large place and printing it took
// several times longer than the walk itself. Subtree documents are handed out as JSON values, so
// they are built as trees. Both go through the same choices below.
#include "studio/projects/PlaceWriter.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <deque>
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
#include "platform/ForkedCopy.h"
#include "studio/projects/IdRegistry.h"
#include "studio/shell/base/FileNames.h"
#include "studio/shell/base/Text.h"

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

// ---- The printed form ----

// Appends the text as a JSON string: quoted, with the library's escapes (the short ones, else
// \u00xx for control characters); everything else, UTF-8 included, as it is. The text must be
// valid UTF-8.
void appendString(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    std::size_t plain = 0;  // start of the bytes not yet copied
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte >= 0x20 && byte != '"' && byte != '\\') continue;
        out.append(text.data() + plain, i - plain);
        plain = i + 1;
        switch (byte) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            out += "\\u00";
            out += kHex[byte >> 4];
            out += kHex[byte & 15];
        }
    }
    out.append(text.data() + plain, text.size() - plain);
    out += '"';
}

// A finite double as the library prints it: the shortest digits that read back the same, ".0"
// on integral values.
void appendNumber(std::string& out, double value) {
    char buffer[64];
    const char* end = nlohmann::detail::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, static_cast<std::size_t>(end - buffer));
}

void appendInteger(std::string& out, long long value) {
    char buffer[24];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    static_cast<void>(error);
    out.append(buffer, static_cast<std::size_t>(end - buffer));
}

void appendIndent(std::string& out, int depth) { out.append(static_cast<std::size_t>(depth), '\t'); }

// An object or array being printed at `depth`: the opening bracket comes with the first member,
// so an empty one prints as {} or [].
class Bracket {
public:
    Bracket(std::string& out, int depth, char open, char close) : out_(out), depth_(depth), open_(open), close_(close) {}

    // Starts the next element of an array.
    void element() {
        if (started_) {
            out_ += ",\n";
        } else {
            out_ += open_;
            out_ += '\n';
            started_ = true;
        }
        appendIndent(out_, depth_ + 1);
    }
    // Starts the next member of an object: its key, then the value follows.
    void key(std::string_view name) {
        element();
        appendString(out_, name);
        out_ += ": ";
    }
    void close() {
        if (!started_) {
            out_ += open_;
            out_ += close_;
            return;
        }
        out_ += '\n';
        appendIndent(out_, depth_);
        out_ += close_;
    }
    bool started() const { return started_; }

private:
    std::string& out_;
    int depth_;
    char open_, close_;
    bool started_ = false;
};

Bracket object(std::string& out, int depth) { return Bracket(out, depth, '{', '}'); }
Bracket array(std::string& out, int depth) { return Bracket(out, depth, '[', ']'); }

// ---- Values ----

enum class Encoded {
    Written,
    Absent,      // a value the format leaves out in silence (nil, NaN, no reference)
    Unstorable,  // a real value the format cannot hold; the caller warns
};

bool finite(std::initializer_list<double> values) {
    for (const double value : values)
        if (!std::isfinite(value)) return false;
    return true;
}

// Receives one encoded value as a JSON value.
class JsonSink {
public:
    explicit JsonSink(Json& out) : out_(out) {}
    void boolean(bool value) { out_ = value; }
    void number(double value) { out_ = value; }
    void integer(long long value) { out_ = value; }
    void string(const std::string& value) { out_ = value; }
    void numbers(std::initializer_list<double> values) {
        Json array = Json::array();
        auto& elements = array.get_ref<Json::array_t&>();
        elements.reserve(values.size());
        for (const double value : values) elements.emplace_back(value);
        out_ = std::move(array);
    }
    void reference(const std::string& id) { out_ = Json::object({{"ref", id}}); }

private:
    Json& out_;
};

// Receives one encoded value as printed text, the value standing at `depth`.
class TextSink {
public:
    TextSink(std::string& out, int depth) : out_(out), depth_(depth) {}
    void boolean(bool value) { out_ += value ? "true" : "false"; }
    void number(double value) { appendNumber(out_, value); }
    void integer(long long value) { appendInteger(out_, value); }
    void string(const std::string& value) { appendString(out_, value); }
    void numbers(std::initializer_list<double> values) {
        Bracket list = array(out_, depth_);
        for (const double value : values) {
            list.element();
            appendNumber(out_, value);
        }
        list.close();
    }
    void reference(const std::string& id) {
        Bracket ref = object(out_, depth_);
        ref.key("ref");
        appendString(out_, id);
        ref.close();
    }

private:
    std::string& out_;
    int depth_;
};

// The one written form of a value, into the sink; nothing reaches the sink unless Written.
// `inScope(instance)` tells whether a reference's target is written by the same document.
template <class Sink, class ScopeTest>
Encoded encode(const Value& value, IdRegistry& registry, const ScopeTest& inScope, Sink& sink) {
    switch (value.type()) {
    case ValueType::Nil:
    case ValueType::Table:
        return Encoded::Absent;
    case ValueType::Boolean:
        sink.boolean(value.get<bool>());
        return Encoded::Written;
    case ValueType::Number: {
        const double number = value.get<double>();
        if (!std::isfinite(number)) return Encoded::Absent;
        sink.number(number);
        return Encoded::Written;
    }
    case ValueType::String: {
        const std::string& text = value.get<std::string>();
        if (!isValidUtf8(text)) return Encoded::Unstorable;
        sink.string(text);
        return Encoded::Written;
    }
    case ValueType::Vector2: {
        const brivel::Vec2& v = value.get<brivel::Vec2>();
        if (!finite({v.x, v.y})) return Encoded::Absent;
        sink.numbers({v.x, v.y});
        return Encoded::Written;
    }
    case ValueType::Vector3: {
        const brivel::Vec3& v = value.get<brivel::Vec3>();
        if (!finite({v.x, v.y, v.z})) return Encoded::Absent;
        sink.numbers({v.x, v.y, v.z});
        return Encoded::Written;
    }
    case ValueType::CFrame: {
        const brivel::CFrame& frame = value.get<brivel::CFrame>();
        const brivel::Vec3& p = frame.position;
        const auto& m = frame.rotation.m;
        const std::initializer_list<double> all = {p.x, p.y, p.z, m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8]};
        if (!finite(all)) return Encoded::Absent;
        sink.numbers(all);
        return Encoded::Written;
    }
    case ValueType::Color3: {
        const brivel::Color3& c = value.get<brivel::Color3>();
        if (!finite({c.r, c.g, c.b})) return Encoded::Absent;
        sink.numbers({c.r, c.g, c.b});
        return Encoded::Written;
    }
    case ValueType::EnumItem: {
        const brivel::EnumValue& item = value.get<brivel::EnumValue>();
        if (!item.type) return Encoded::Absent;
        // A number that names no item would be written as digits, which no reader takes.
        const brivel::EnumItemInfo* info = item.type->byValue(item.value);
        if (!info || info->name.empty()) return Encoded::Unstorable;
        sink.string(info->name);
        return Encoded::Written;
    }
    case ValueType::Instance: {
        const std::shared_ptr<Instance>& target = value.get<std::shared_ptr<Instance>>();
        if (!target || !inScope(target.get())) return Encoded::Absent;
        sink.reference(registry.ensureId(target.get()));
        return Encoded::Written;
    }
    case ValueType::BrickColor:
        sink.integer(value.get<brivel::BrickColorValue>().number);
        return Encoded::Written;
    case ValueType::UDim: {
        const brivel::UDim& u = value.get<brivel::UDim>();
        if (!finite({u.scale, u.offset})) return Encoded::Absent;
        sink.numbers({u.scale, u.offset});
        return Encoded::Written;
    }
    case ValueType::UDim2: {
        const brivel::UDim2& u = value.get<brivel::UDim2>();
        if (!finite({u.x.scale, u.x.offset, u.y.scale, u.y.offset})) return Encoded::Absent;
        sink.numbers({u.x.scale, u.x.offset, u.y.scale, u.y.offset});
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
    return std::find(kNames.begin(), kNames.end(), name) != kNames.end();
}

bool isLayoutComputed(std::string_view name) {
    static constexpr std::array<std::string_view, 7> kNames = {
        "AbsolutePosition", "AbsoluteSize", "AbsoluteRotation", "TextBounds", "AbsoluteContentSize",
        "AbsoluteCanvasSize", "AbsoluteWindowSize"};
    return std::find(kNames.begin(), kNames.end(), name) != kNames.end();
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

// A class's written properties in ascending byte order of their names, the order of the text.
using ClassPlan = std::vector<PlannedProperty>;

class Plans;
Plans& forkedCopyPlans();

// The written properties of each class and the default instances they are compared with. Made on
// first use of a class and kept until exit, so a default reflects the class at that first use.
class Plans {
public:
    const ClassPlan& of(const ClassInfo& info) {
        std::unique_lock lock(mutex_, std::defer_lock);
        // A forked copy of the process (which keeps unsaved work) is single-threaded: a lock held
        // there was held at the fork by a thread that was changing the plans, which it may have
        // left half made. It makes plans of its own instead.
        if (!brivel::inForkedCopy()) lock.lock();
        else if (!lock.try_lock()) return forkedCopyPlans().of(info);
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
        std::sort(plan.begin(), plan.end(),
                  [](const PlannedProperty& a, const PlannedProperty& b) { return a.info->name < b.info->name; });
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

Plans& forkedCopyPlans() {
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
    std::vector<std::string>* warnings = nullptr;  // where this part of the walk warns
    // What the document holds: the subtree of `root`, or (without a root) the saved services.
    const Instance* root = nullptr;
    std::vector<const Instance*> services;  // the saved services whose children are written
    std::set<std::string> usedScriptPaths;
    const Instance* skip = nullptr;  // the workspace's current camera; never written
    std::unordered_map<const ClassInfo*, const ClassPlan*> plans;  // this walk's view of plans()
    // Text of each level's own properties and attributes, kept while its children are printed.
    std::deque<std::string> propertyText, attributeText;
    std::string scratch;  // one value's text, printed before its key is known to be needed
    std::string badText;  // the first id or path that is not UTF-8; it fails the write

    void warn(std::string line) {
        if (warnings) warnings->push_back(std::move(line));
    }
    const ClassPlan& planOf(const ClassInfo& info) {
        const ClassPlan*& plan = plans[&info];
        if (!plan) plan = &studio::plans().of(info);
        return *plan;
    }
    bool inlineSources() const { return !options || !result || options->inlineSources; }
    std::string& buffer(std::deque<std::string>& buffers, int level) {
        while (buffers.size() <= static_cast<std::size_t>(level)) buffers.emplace_back();
        std::string& text = buffers[static_cast<std::size_t>(level)];
        text.clear();
        return text;
    }
    // Checks text that the document must hold (ids, script paths) and that has no other way out.
    void require(const std::string& text) {
        if (badText.empty() && !isValidUtf8(text)) badText = text;
    }
};

// Whether a child is written at all, and whether leaving it out deserves a warning.
enum class ChildFate { Written, Silent, EditCamera, Unsaveable, TooDeep };

ChildFate fateOf(const WriteContext& context, const Instance& child, int level) {
    if (&child == context.skip) return ChildFate::EditCamera;
    if (!child.Archivable) return ChildFate::Silent;
    const ClassInfo& info = child.classInfo();
    if (!info.factory || info.isService) return ChildFate::Unsaveable;
    if (level > kMaxLevel) return ChildFate::TooDeep;
    return ChildFate::Written;
}

void warnLeftOut(WriteContext& context, const Instance& child, ChildFate fate) {
    // The edit camera is the view's own and goes unsaid; what was put inside it is the user's.
    if (fate == ChildFate::EditCamera) {
        for (const std::shared_ptr<Instance>& inside : child.children()) {
            if (inside->Archivable)
                context.warn(inside->getFullName() + ": inside the edit camera, which is never saved; skipped");
        }
    } else if (fate == ChildFate::Unsaveable) {
        context.warn(child.getFullName() + ": class " + child.className() + " cannot be saved; skipped");
    } else if (fate == ChildFate::TooDeep) {
        context.warn(child.getFullName() + ": nested too deeply to be saved; skipped");
    }
}

// Whether the document writes this instance, so that a reference to it can be written: every
// instance on its way up to the subtree's root, or to a saved service, is one the walk writes.
// This asks a few parents per reference instead of keeping a set of everything written.
bool inScope(const WriteContext& context, const Instance* target) {
    if (target == context.root) return true;
    int hops = 0;
    for (const Instance* node = target;; ++hops) {
        const Instance* parent = node->parentRaw();
        // Level 0 here: the depth is checked once, for the target, at the top.
        if (!parent || hops > kMaxLevel || fateOf(context, *node, 0) != ChildFate::Written) return false;
        const bool top = context.root ? parent == context.root
                                      : std::find(context.services.begin(), context.services.end(), parent) !=
                                            context.services.end();
        // A service's children stand at level 1, a subtree root's children at level 2.
        if (top) return (context.root ? hops + 2 : hops + 1) <= kMaxLevel;
        node = parent;
    }
}

// inScope as the test that encode takes.
struct InScope {
    const WriteContext& context;
    bool operator()(const Instance* target) const { return inScope(context, target); }
};

// Calls emit(planned property, value) -> Encoded for each property of the instance that differs
// from its default, in name order, and warns for those that cannot be stored.
template <class Emit>
void forEachProperty(WriteContext& context, const Instance& instance, Emit&& emit) {
    for (const PlannedProperty& planned : context.planOf(instance.classInfo())) {
        Value value;
        try {
            value = planned.info->getter(instance);
        } catch (const std::exception&) {
            continue;
        }
        if (planned.compare && value == planned.defaultValue) continue;
        if (emit(planned, value) == Encoded::Unstorable)
            context.warn(instance.getFullName() + ": property " + planned.info->name +
                         " has a value place.json cannot store; skipped");
    }
}

// Calls emit(name, value) for each attribute that can be stored, in name order, and warns for
// the others.
template <class Emit>
void forEachAttribute(WriteContext& context, const Instance& instance, Emit&& emit) {
    for (const auto& attribute : instance.attributes) {
        const std::string& name = attribute.first;
        const Value& value = attribute.second;
        const ValueType type = value.type();
        const bool storable = type == ValueType::Boolean || type == ValueType::String ||
                              (type == ValueType::Number && std::isfinite(value.get<double>()));
        if (!storable) {
            context.warn(instance.getFullName() + ": attribute '" + name +
                         "' has a type place.json cannot store; skipped");
        } else if (!isValidUtf8(name) || (type == ValueType::String && !isValidUtf8(value.get<std::string>()))) {
            context.warn(instance.getFullName() + ": attribute '" + name + "' is not valid UTF-8; skipped");
        } else {
            emit(name, value);
        }
    }
}

// The instance's Name when the document can hold it; else a warning and null.
const std::string* writableName(WriteContext& context, const Instance& instance) {
    if (isValidUtf8(instance.Name)) return &instance.Name;
    // Read back, it takes its class name; everything else of it is kept.
    context.warn(instance.getFullName() + ": name is not valid UTF-8; saved without it");
    return nullptr;
}

std::string scriptPath(WriteContext& context, const Instance& script, const std::string& id) {
    const std::string stem = context.options->scriptsFolder + "/" + sanitizeFileName(script.Name) + "-" + id;
    std::string path = stem + ".luau";
    for (int number = 2; context.usedScriptPaths.contains(path); ++number)
        path = stem + "-" + std::to_string(number) + ".luau";
    context.usedScriptPaths.insert(path);
    return path;
}

// Where a script's source goes: "source" (a file, now in the result) or "sourceText", or nowhere
// when inline text would not be UTF-8. Null key: nowhere.
struct ScriptSource {
    const char* key = nullptr;
    std::string text;
};

ScriptSource scriptSource(WriteContext& context, const Instance& instance, const std::string& id) {
    const auto* script = dynamic_cast<const brivel::LuaSourceContainer*>(&instance);
    if (!script) return {};
    if (!context.inlineSources()) {
        std::string path = scriptPath(context, instance, id);
        context.require(path);
        context.result->scriptFiles[path] = script->Source;
        return {"source", std::move(path)};
    }
    if (isValidUtf8(script->Source)) return {"sourceText", script->Source};
    context.warn(instance.getFullName() + ": source is not valid UTF-8; skipped");
    return {};
}

// ---- Instances as JSON values (subtree documents) ----

Json jsonProperties(WriteContext& context, const Instance& instance) {
    Json properties = Json::object();
    auto& members = properties.get_ref<Json::object_t&>();
    forEachProperty(context, instance, [&](const PlannedProperty& planned, const Value& value) {
        Json encoded;
        JsonSink sink(encoded);
        const Encoded outcome = encode(value, context.registry, InScope{context}, sink);
        if (outcome == Encoded::Written) members.emplace(planned.info->name, std::move(encoded));
        return outcome;
    });
    return properties;
}

Json jsonInstance(WriteContext& context, const Instance& instance, int level) {
    Json object = Json::object();
    object["class"] = instance.className();
    if (const std::string* name = writableName(context, instance)) object["name"] = *name;
    // Stays valid: the walk changes no other instance's id than those it has none for.
    const std::string& id = context.registry.ensureId(&instance);
    object["id"] = id;
    if (Json properties = jsonProperties(context, instance); !properties.empty())
        object["properties"] = std::move(properties);
    Json attributes = Json::object();
    forEachAttribute(context, instance, [&](const std::string& name, const Value& value) {
        if (value.type() == ValueType::Boolean) attributes[name] = value.get<bool>();
        else if (value.type() == ValueType::Number) attributes[name] = value.get<double>();
        else attributes[name] = value.get<std::string>();
    });
    if (!attributes.empty()) object["attributes"] = std::move(attributes);
    if (ScriptSource source = scriptSource(context, instance, id); source.key)
        object[source.key] = std::move(source.text);
    Json children = Json::array();
    for (const std::shared_ptr<Instance>& child : instance.children()) {
        const ChildFate fate = fateOf(context, *child, level + 1);
        if (fate == ChildFate::Written) children.push_back(jsonInstance(context, *child, level + 1));
        else warnLeftOut(context, *child, fate);
    }
    if (!children.empty()) object["children"] = std::move(children);
    return object;
}

// ---- Instances as text (places) ----

// The object of the instance's written properties, printed at `depth`, into `out`; nothing when
// none is written.
void printProperties(WriteContext& context, std::string& out, const Instance& instance, int depth) {
    Bracket members = object(out, depth);
    forEachProperty(context, instance, [&](const PlannedProperty& planned, const Value& value) {
        // Printed aside first: the key goes in only once the value is known to be written.
        std::string& text = context.scratch;
        text.clear();
        TextSink sink(text, depth + 1);
        const Encoded outcome = encode(value, context.registry, InScope{context}, sink);
        if (outcome == Encoded::Written) {
            members.key(planned.info->name);
            out += text;
        }
        return outcome;
    });
    if (members.started()) members.close();
}

// The object of the instance at tree `level`, printed at `depth`. The instance's own parts are
// worked out first, in the order of the walk (id, properties, attributes, source), then printed
// around its children in the order of the keys.
void printInstance(WriteContext& context, std::string& out, const Instance& instance, int level, int depth) {
    const std::string* name = writableName(context, instance);
    // Stays valid: the walk changes no other instance's id than those it has none for.
    const std::string& id = context.registry.ensureId(&instance);
    context.require(id);

    std::string& properties = context.buffer(context.propertyText, level);
    printProperties(context, properties, instance, depth + 1);

    std::string& attributes = context.buffer(context.attributeText, level);
    {
        Bracket members = object(attributes, depth + 1);
        forEachAttribute(context, instance, [&](const std::string& attribute, const Value& value) {
            members.key(attribute);
            if (value.type() == ValueType::Boolean) attributes += value.get<bool>() ? "true" : "false";
            else if (value.type() == ValueType::Number) appendNumber(attributes, value.get<double>());
            else appendString(attributes, value.get<std::string>());
        });
        if (members.started()) members.close();
    }

    const ScriptSource source = scriptSource(context, instance, id);

    Bracket members = object(out, depth);
    if (!attributes.empty()) {
        members.key("attributes");
        out += attributes;
    }
    Bracket children = array(out, depth + 1);
    for (const std::shared_ptr<Instance>& child : instance.children()) {
        const ChildFate fate = fateOf(context, *child, level + 1);
        if (fate != ChildFate::Written) {
            warnLeftOut(context, *child, fate);
            continue;
        }
        if (!children.started()) members.key("children");
        children.element();
        printInstance(context, out, *child, level + 1, depth + 2);
    }
    if (children.started()) children.close();
    members.key("class");
    appendString(out, instance.className());
    members.key("id");
    appendString(out, id);
    if (name) {
        members.key("name");
        appendString(out, *name);
    }
    // This level's buffer is as it was: the children print theirs at deeper levels.
    if (!properties.empty()) {
        members.key("properties");
        out += properties;
    }
    if (source.key) {
        members.key(source.key);
        appendString(out, source.text);
    }
    members.close();
}

// Room for the text of a place, so that a large one is not copied again and again as it grows:
// a generous guess per instance (a part with a turned frame takes about 700 bytes). Room that
// is never written is never touched.
std::size_t estimatedSize(const brivel::DataModel& model) {
    constexpr std::size_t kBytesPerInstance = 512;
    std::size_t instances = 0;
    std::vector<const Instance*> stack = {&model};
    while (!stack.empty()) {
        const Instance* node = stack.back();
        stack.pop_back();
        instances += node->children().size();
        for (const std::shared_ptr<Instance>& child : node->children()) stack.push_back(child.get());
    }
    return 1024 + instances * kBytesPerInstance;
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
    JsonSink sink(encoded);
    const auto inScope = [scope](const Instance* target) { return !scope || scope->contains(target); };
    if (encode(value, registry, inScope, sink) != Encoded::Written) return false;
    out = std::move(encoded);
    return true;
}

bool PlaceWriter::write(brivel::DataModel& model, IdRegistry& registry, const std::string& placeName,
                        const PlaceWriteOptions& options, PlaceWriteResult& result, std::string& error) {
    // The text is built in the result's own string, whose room a previous write left.
    std::string& out = result.placeJson;
    out.clear();
    result.scriptFiles.clear();
    result.warnings.clear();

    WriteContext context(registry, &options, &result);
    out.reserve(estimatedSize(model));
    if (const std::shared_ptr<Instance> workspace = model.findService("Workspace")) {
        if (const auto* world = dynamic_cast<const brivel::Workspace*>(workspace.get()))
            context.skip = world->currentCamera.lock().get();
    }

    // The walk goes in the order of the saved services; the text has their names in key order,
    // and the warnings are put back in the order of the walk.
    struct Entry {
        std::shared_ptr<Instance> service;
        std::vector<std::string> warnings;
    };
    std::vector<Entry> entries;
    for (const std::string& name : savedServices()) {
        std::shared_ptr<Instance> service = model.findService(name);
        if (!service) continue;
        if (name != "Players") context.services.push_back(service.get());
        entries.push_back({std::move(service), {}});
    }
    std::vector<Entry*> byName;
    for (Entry& entry : entries) byName.push_back(&entry);
    std::sort(byName.begin(), byName.end(),
              [](const Entry* a, const Entry* b) { return a->service->className() < b->service->className(); });

    std::vector<std::string> nameWarning;
    Bracket root = object(out, 0);
    root.key("format");
    appendInteger(out, 1);
    if (isValidUtf8(placeName)) {
        root.key("name");
        appendString(out, placeName);
    } else {
        nameWarning.push_back("the place name is not valid UTF-8; saved without it");
    }
    root.key("services");
    Bracket services = object(out, 1);
    for (Entry* entry : byName) {
        const Instance& service = *entry->service;
        context.warnings = &entry->warnings;
        services.key(service.className());
        Bracket members = object(out, 2);
        std::string properties;
        printProperties(context, properties, service, 3);
        if (service.className() != "Players") {
            Bracket children = array(out, 3);
            for (const std::shared_ptr<Instance>& child : service.children()) {
                const ChildFate fate = fateOf(context, *child, 1);
                if (fate != ChildFate::Written) {
                    warnLeftOut(context, *child, fate);
                    continue;
                }
                if (!children.started()) members.key("children");
                children.element();
                printInstance(context, out, *child, 1, 4);
            }
            if (children.started()) children.close();
        }
        if (!properties.empty()) {
            members.key("properties");
            out += properties;
        }
        members.close();
    }
    services.close();
    root.close();

    result.warnings = std::move(nameWarning);
    for (Entry& entry : entries)
        for (std::string& line : entry.warnings) result.warnings.push_back(std::move(line));

    if (!context.badText.empty()) {
        out.clear();
        error = "place.json encoding failed: invalid UTF-8";
        try {  // the JSON library's own words for it
            static_cast<void>(Json(context.badText).dump());
        } catch (const Json::exception& failure) {
            error = std::string("place.json encoding failed: ") + failure.what();
        }
        return false;
    }
    return true;
}

Json PlaceWriter::writeSubtree(const std::shared_ptr<Instance>& root, IdRegistry& registry, bool keepIds) {
    WriteContext context(registry, nullptr, nullptr);
    context.root = root.get();
    // The root stands where readSubtree puts it: directly below a service.
    Json document = jsonInstance(context, *root, 1);
    document["__keepIds"] = keepIds;
    return document;
}

}  // namespace studio
