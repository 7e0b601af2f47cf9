// The place loader: a place file's services, instances, properties, attributes, script sources
// and references, built into a data model.
#include "platform/PlaceLoader.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string_view>
#include <vector>

#include "classes/Scripts.h"
#include "core/ClassRegistry.h"
#include "core/DataModel.h"
#include "core/Instance.h"
#include "core/ScriptError.h"
#include "classes/WeldConstraint.h"
#include "platform/PlaceConversion.h"

namespace brivel {
namespace {

using Json = nlohmann::json;
using place::LoadError;
using place::PathLink;

constexpr int kMaxInstances = 500000;
// Deeper documents are refused rather than risking the stack.
constexpr int kMaxNesting = 1000;

// Names and ids are views into the parsed text, which outlives the load context; the context
// text lives in the load context's `contexts`.
struct PendingRef {
    std::shared_ptr<Instance> instance;
    std::string_view property;
    std::string_view targetId;
    std::size_t contextBegin = 0;
    std::size_t contextLength = 0;
};

// The class of the previous entry, remembered: siblings are mostly of one class.
class ClassCache {
public:
    const ClassInfo* find(std::string_view name) {
        if (!known_ || name != lastName_) {
            last_ = ClassRegistry::find(name);
            lastName_ = name;
            known_ = true;
        }
        return last_;
    }

private:
    std::string_view lastName_;  // a view of the parsed text
    const ClassInfo* last_ = nullptr;
    bool known_ = false;
};

// The ids seen so far: an open-addressing table over views of the text, since a written place
// gives every instance an id and a node-based map costs an allocation and cache misses for each.
class IdTable {
public:
    // False when the id is already present.
    bool insert(std::string_view id, const std::shared_ptr<Instance>& instance) {
        if ((instances_.size() + 1) * 2 > slots_.size()) grow();
        const std::size_t hash = hashOf(id);
        Slot& slot = find(slots_, id, hash);
        if (slot.instance) return false;
        slot = {hash, id.data(), static_cast<std::uint32_t>(id.size()), static_cast<std::uint32_t>(instances_.size() + 1)};
        instances_.push_back(instance);
        return true;
    }
    // The instance with that id, or null.
    const std::shared_ptr<Instance>* find(std::string_view id) const {
        if (slots_.empty()) return nullptr;
        const Slot& slot = find(slots_, id, hashOf(id));
        return slot.instance ? &instances_[slot.instance - 1] : nullptr;
    }

private:
    struct Slot {
        std::size_t hash = 0;
        const char* key = nullptr;
        std::uint32_t length = 0;
        std::uint32_t instance = 0;  // index + 1 into instances_; 0 for a free slot
        std::string_view id() const { return {key, length}; }
    };

    static std::size_t hashOf(std::string_view id) { return std::hash<std::string_view>()(id); }
    // The slot holding the id, or the free slot where it belongs (the table is never full).
    template <class Slots>
    static auto find(Slots& slots, std::string_view id, std::size_t hash) -> decltype(slots[0]) {
        const std::size_t mask = slots.size() - 1;
        for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
            auto& slot = slots[i];
            if (!slot.instance || (slot.hash == hash && slot.id() == id)) return slot;
        }
    }
    void grow() {
        std::vector<Slot> bigger(slots_.empty() ? 1024 : slots_.size() * 2);
        for (const Slot& slot : slots_) {
            if (slot.instance) find(bigger, slot.id(), slot.hash) = slot;
        }
        slots_.swap(bigger);
    }

    std::vector<Slot> slots_;  // a power of two in size, at most half full
    std::vector<std::shared_ptr<Instance>> instances_;
};

struct LoadContext {
    const std::map<std::string, std::string>& files;
    IdTable ids;
    std::vector<PendingRef> pending;
    std::string contexts;  // the pending references' context texts, one after another
    int instanceCount = 0;
    ClassCache classes;
};

void captureWeldOffset(Instance& instance) {
    if (auto* weld = dynamic_cast<WeldConstraint*>(&instance)) weld->captureOffset();
}

// The string held; the JSON library's type error for anything else, as its get<std::string>().
template <class Ref>
std::string_view stringOf(Ref value) {
    if (!value.isString()) place::throwTypeError("string", value.typeName());
    return value.text();
}

template <class Ref>
Value attributeValue(Ref value, const PathLink& path, std::string_view name) {
    if (value.isBoolean()) return Value(value.boolean());
    if (value.isNumber()) return Value(value.number());
    if (value.isString()) return Value(std::string(value.text()));
    throw LoadError(path.text() + ".attributes." + std::string(name) +
                    ": attributes must be booleans, numbers or strings");
}

// Sets one property of an entry.
template <class Ref>
void applyProperty(LoadContext& context, const std::shared_ptr<Instance>& instance, std::string_view name, Ref value,
                   const PathLink& path) {
    const ClassInfo& info = instance->classInfo();
    const place::Context where{&path, name};
    const PropertyInfo* property = info.findProperty(name);
    if (!property)
        throw LoadError(where.text() + ": " + info.name + " has no property '" + std::string(name) + "'");
    if (!property->setter || name == "ClassName" || name == "Parent")
        throw LoadError(where.text() + ": property is read-only");
    if (property->type == ValueType::Instance) {
        if (value.isNull()) return;
        const Ref ref = value.isObject() ? value.member("ref") : Ref();
        if (!ref || !ref.isString())
            throw LoadError(where.text() + ": instance references are written as {\"ref\": \"id\"}");
        const std::size_t begin = context.contexts.size();
        if (where.path) where.path->appendTo(context.contexts);
        context.contexts += '.';
        context.contexts += name;
        context.pending.push_back({instance, name, ref.text(), begin, context.contexts.size() - begin});
        return;
    }
    try {
        instance->setProperty(name, place::convert(*property, value, where));
    } catch (const LoadError&) {
        throw;
    } catch (const std::exception& failure) {
        throw LoadError(where.text() + ": " + failure.what());
    }
}

// Properties that bound others are set before them, whatever the key order: a Health above the
// default MaxHealth would otherwise be clamped by it, and the place would not read back as written.
constexpr std::string_view kAppliedFirst[] = {"MaxHealth"};

template <class Ref>
void applyProperties(LoadContext& context, const std::shared_ptr<Instance>& instance, Ref properties,
                     const PathLink& path) {
    if (!properties.isObject()) throw LoadError(path.text() + ".properties must be an object");
    for (const std::string_view first : kAppliedFirst) {
        if (const Ref it = properties.member(first)) applyProperty(context, instance, first, it, path);
    }
    properties.forEachItem([&](std::string_view name, Ref value) {
        if (std::find(std::begin(kAppliedFirst), std::end(kAppliedFirst), name) == std::end(kAppliedFirst))
            applyProperty(context, instance, name, value, path);
    });
}

template <class Ref>
void loadChildren(LoadContext& context, Ref entry, const std::shared_ptr<Instance>& parent, const PathLink& path,
                  int depth) {
    if (!entry.isObject()) return;
    const Ref children = entry.member("children");
    if (!children) return;
    if (!children.isArray()) throw LoadError(path.text() + ".children must be an array");
    if (depth > kMaxNesting && children.size() != 0) throw LoadError("instances nested too deeply");

    children.forEachElement([&](Ref child) {
        const Ref classRef = child.isObject() ? child.member("class") : Ref();
        if (!classRef || !classRef.isString()) throw LoadError(path.text() + ": every instance needs a \"class\"");
        if (context.instanceCount >= kMaxInstances) throw LoadError("place contains too many instances");
        ++context.instanceCount;

        const std::string_view className = classRef.text();
        const Ref nameRef = child.member("name");
        const PathLink childPath{&path, nameRef ? stringOf(nameRef) : className};

        const ClassInfo* info = context.classes.find(className);
        if (!info || !info->factory)
            throw LoadError(childPath.text() + ": unknown or non-creatable class '" + std::string(className) + "'");
        if (info->isService) throw LoadError(childPath.text() + ": services cannot be nested");

        // The starter player's script containers exist already; fill them instead of adding more.
        std::shared_ptr<Instance> instance;
        if ((className == "StarterPlayerScripts" || className == "StarterCharacterScripts") &&
            parent->className() == "StarterPlayer")
            instance = parent->findFirstChildOfClass(className);
        if (!instance) instance = info->factory();

        instance->setName(std::string(className));
        if (nameRef) instance->setName(std::string(childPath.name));

        if (const Ref id = child.member("id")) {
            const std::string_view text = stringOf(id);
            if (!context.ids.insert(text, instance))
                throw LoadError(childPath.text() + ": duplicate id '" + std::string(text) + "'");
        }
        if (const Ref properties = child.member("properties")) applyProperties(context, instance, properties, childPath);
        if (const Ref attributes = child.member("attributes")) {
            attributes.forEachItem([&](std::string_view attribute, Ref value) {
                instance->setAttribute(std::string(attribute), attributeValue(value, childPath, attribute));
            });
        }
        if (auto* script = dynamic_cast<LuaSourceContainer*>(instance.get())) {
            if (const Ref source = child.member("source")) {
                const std::string file(stringOf(source));
                const auto bytes = context.files.find(file);
                if (bytes == context.files.end())
                    throw LoadError(childPath.text() + ": source file '" + file + "' is not in the package");
                script->Source = bytes->second;
            } else if (const Ref text = child.member("sourceText")) {
                script->Source = std::string(stringOf(text));
            }
        }
        captureWeldOffset(*instance);

        loadChildren(context, child, instance, childPath, depth + 1);
        if (instance->parentRaw() != parent.get()) instance->setParent(parent);
    });
}

void resolveReferences(LoadContext& context) {
    for (const PendingRef& ref : context.pending) {
        const std::string_view where(context.contexts.data() + ref.contextBegin, ref.contextLength);
        const std::shared_ptr<Instance>* target = context.ids.find(ref.targetId);
        if (!target)
            throw LoadError(std::string(where) + ": unknown ref '" + std::string(ref.targetId) + "'");
        try {
            ref.instance->setProperty(ref.property, Value(*target));
        } catch (const ScriptError& failure) {
            throw LoadError(std::string(where) + ": " + failure.what());
        }
        captureWeldOffset(*ref.instance);
    }
}

// The root's "format" (default 1): an integer, never a boolean.
template <class Ref>
int readFormat(Ref root) {
    const Ref format = root.member("format");
    if (!format) return 1;
    // A fraction is cut toward zero; numbers beyond the range saturate (no undefined conversion).
    if (format.isNumber()) return format.template integer<int>();
    place::throwTypeError("number", format.typeName());  // booleans included
}

// The whole load over a parsed root.
template <class Ref>
void loadRoot(DataModel& model, Ref root, const std::map<std::string, std::string>& files, PlaceInfo& info) {
    const bool isObject = root.isObject();
    info.format = isObject ? readFormat(root) : 1;
    if (info.format != 1) throw LoadError("unsupported place format " + std::to_string(info.format));
    const Ref name = isObject ? root.member("name") : Ref();
    info.name = name ? std::string(stringOf(name)) : std::string("Untitled");
    const Ref services = isObject ? root.member("services") : Ref();
    if (!services || !services.isObject()) throw LoadError("place.json requires a \"services\" object");

    LoadContext context{files, {}, {}, {}, 0, {}};
    services.forEachItem([&](std::string_view key, Ref entry) {
        const std::shared_ptr<Instance> service = model.getService(key);
        if (!service) throw LoadError("unknown service '" + std::string(key) + "'");
        if (!entry.isObject()) throw LoadError(std::string(key) + " must be an object");
        const PathLink path{nullptr, key};
        if (const Ref properties = entry.member("properties")) applyProperties(context, service, properties, path);
        loadChildren(context, entry, service, path, 1);
    });
    resolveReferences(context);
    model.gameName = info.name;
}

}  // namespace

bool PlaceLoader::load(DataModel& model, const std::string& text, const std::map<std::string, std::string>& files,
                       PlaceInfo& info, std::string& error) {
    try {
        // The compact document reads every usual place file; whatever it leaves (a text that is not
        // JSON among them) goes to the JSON library, whose messages the loader reports.
        place::Document document;
        if (document.parse(text)) {
            loadRoot(model, place::NodeRef(document, document.root()), files, info);
        } else {
            const Json root = Json::parse(text);
            loadRoot(model, place::JsonRef(root), files, info);
        }
        return true;
    } catch (const std::exception& failure) {
        error = std::string("place.json: ") + failure.what();
        return false;
    }
}

}  // namespace brivel
