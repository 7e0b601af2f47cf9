// The place loader: a place file's services, instances, properties, attributes, script sources
// and references, built into a data model.
#include "platform/JsonNumbers.h"
#include "platform/PlaceLoader.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>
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

constexpr int kMaxInstances = 500000;
// Deeper documents are refused rather than risking the stack.
constexpr int kMaxNesting = 1000;

struct PendingRef {
    std::shared_ptr<Instance> instance;
    std::string property;
    std::string targetId;
    std::string context;
};

struct LoadContext {
    const std::map<std::string, std::string>& files;
    std::map<std::string, std::shared_ptr<Instance>> ids;
    std::vector<PendingRef> pending;
    int instanceCount = 0;
};

void captureWeldOffset(Instance& instance) {
    if (auto* weld = dynamic_cast<WeldConstraint*>(&instance)) weld->captureOffset();
}

Value attributeValue(const Json& value, const std::string& path, const std::string& name) {
    if (value.is_boolean()) return Value(value.get<bool>());
    if (value.is_number()) return Value(value.get<double>());
    if (value.is_string()) return Value(value.get<std::string>());
    throw LoadError(path + ".attributes." + name + ": attributes must be booleans, numbers or strings");
}

// Sets one property of an entry; `path` is the instance's path.
void applyProperty(LoadContext& context, const std::shared_ptr<Instance>& instance, const std::string& name,
                   const Json& value, const std::string& path) {
    const ClassInfo& info = instance->classInfo();
    const std::string where = path + "." + name;
    const PropertyInfo* property = info.findProperty(name);
    if (!property) throw LoadError(where + ": " + info.name + " has no property '" + name + "'");
    if (!property->setter || name == "ClassName" || name == "Parent") throw LoadError(where + ": property is read-only");
    if (property->type == ValueType::Instance) {
        if (value.is_null()) return;
        const auto ref = value.is_object() ? value.find("ref") : value.end();
        if (!value.is_object() || ref == value.end() || !ref->is_string())
            throw LoadError(where + ": instance references are written as {\"ref\": \"id\"}");
        context.pending.push_back({instance, name, ref->get<std::string>(), where});
        return;
    }
    try {
        instance->setProperty(name, place::convert(*property, value, where));
    } catch (const LoadError&) {
        throw;
    } catch (const std::exception& failure) {
        throw LoadError(where + ": " + failure.what());
    }
}

// Properties that bound others are set before them, whatever the key order: a Health above the
// default MaxHealth would otherwise be clamped by it, and the place would not read back as written.
constexpr std::string_view kAppliedFirst[] = {"MaxHealth"};

void applyProperties(LoadContext& context, const std::shared_ptr<Instance>& instance, const Json& properties,
                     const std::string& path) {
    if (!properties.is_object()) throw LoadError(path + ".properties must be an object");
    for (const std::string_view first : kAppliedFirst) {
        if (const auto it = properties.find(first); it != properties.end())
            applyProperty(context, instance, it.key(), *it, path);
    }
    for (const auto& [name, value] : properties.items()) {
        if (std::find(std::begin(kAppliedFirst), std::end(kAppliedFirst), name) == std::end(kAppliedFirst))
            applyProperty(context, instance, name, value, path);
    }
}

// Each child's entry is released once its subtree is built, so the document and the tree it
// becomes are not both held whole at the peak.
void loadChildren(LoadContext& context, Json& entry, const std::shared_ptr<Instance>& parent,
                  const std::string& path, int depth) {
    if (!entry.is_object()) return;
    const auto children = entry.find("children");
    if (children == entry.end()) return;
    if (!children->is_array()) throw LoadError(path + ".children must be an array");
    if (depth > kMaxNesting && !children->empty()) throw LoadError("instances nested too deeply");

    for (Json& child : *children) {
        const auto classIt = child.is_object() ? child.find("class") : child.end();
        if (!child.is_object() || classIt == child.end() || !classIt->is_string())
            throw LoadError(path + ": every instance needs a \"class\"");
        if (context.instanceCount >= kMaxInstances) throw LoadError("place contains too many instances");
        ++context.instanceCount;

        const std::string& className = classIt->get_ref<const std::string&>();
        const auto nameIt = child.find("name");
        const std::string name = nameIt != child.end() ? nameIt->get<std::string>() : className;
        const std::string childPath = path + "/" + name;

        const ClassInfo* info = ClassRegistry::find(className);
        if (!info || !info->factory)
            throw LoadError(childPath + ": unknown or non-creatable class '" + className + "'");
        if (info->isService) throw LoadError(childPath + ": services cannot be nested");

        // The starter player's script containers exist already; fill them instead of adding more.
        std::shared_ptr<Instance> instance;
        if ((className == "StarterPlayerScripts" || className == "StarterCharacterScripts") &&
            parent->className() == "StarterPlayer")
            instance = parent->findFirstChildOfClass(className);
        if (!instance) instance = info->factory();

        instance->setName(className);
        if (nameIt != child.end()) instance->setName(name);

        if (const auto id = child.find("id"); id != child.end()) {
            const std::string text = id->get<std::string>();
            if (!context.ids.emplace(text, instance).second)
                throw LoadError(childPath + ": duplicate id '" + text + "'");
        }
        if (const auto properties = child.find("properties"); properties != child.end())
            applyProperties(context, instance, *properties, childPath);
        if (const auto attributes = child.find("attributes"); attributes != child.end()) {
            for (const auto& [attribute, value] : attributes->items())
                instance->setAttribute(attribute, attributeValue(value, childPath, attribute));
        }
        if (auto* script = dynamic_cast<LuaSourceContainer*>(instance.get())) {
            if (const auto source = child.find("source"); source != child.end()) {
                const std::string file = source->get<std::string>();
                const auto bytes = context.files.find(file);
                if (bytes == context.files.end())
                    throw LoadError(childPath + ": source file '" + file + "' is not in the package");
                script->Source = bytes->second;
            } else if (const auto text = child.find("sourceText"); text != child.end()) {
                script->Source = text->get<std::string>();
            }
        }
        captureWeldOffset(*instance);

        loadChildren(context, child, instance, childPath, depth + 1);
        if (instance->parentRaw() != parent.get()) instance->setParent(parent);
        child = nullptr;
    }
}

void resolveReferences(LoadContext& context) {
    for (const PendingRef& ref : context.pending) {
        const auto target = context.ids.find(ref.targetId);
        if (target == context.ids.end()) throw LoadError(ref.context + ": unknown ref '" + ref.targetId + "'");
        try {
            ref.instance->setProperty(ref.property, Value(target->second));
        } catch (const ScriptError& failure) {
            throw LoadError(ref.context + ": " + failure.what());
        }
        captureWeldOffset(*ref.instance);
    }
}

// The root's "format" (default 1): an integer, never a boolean.
int readFormat(const Json& root) {
    const auto format = root.find("format");
    if (format == root.end()) return 1;
    if (format->is_boolean())
        throw Json::type_error::create(302, "type must be number, but is boolean", &*format);
    // A fraction is cut toward zero; numbers beyond the range saturate (no undefined conversion).
    if (format->is_number()) return jsonInteger<int>(*format);
    return format->get<int>();  // not a number: the library's type error
}

}  // namespace

bool PlaceLoader::load(DataModel& model, const std::string& text, const std::map<std::string, std::string>& files,
                       PlaceInfo& info, std::string& error) {
    try {
        Json root = Json::parse(text);
        const bool isObject = root.is_object();
        info.format = isObject ? readFormat(root) : 1;
        if (info.format != 1) throw LoadError("unsupported place format " + std::to_string(info.format));
        info.name = isObject ? root.value("name", std::string("Untitled")) : std::string("Untitled");
        const auto services = isObject ? root.find("services") : root.end();
        if (!isObject || services == root.end() || !services->is_object())
            throw LoadError("place.json requires a \"services\" object");

        LoadContext context{files, {}, {}, 0};
        for (auto& [key, entry] : services->items()) {
            const std::shared_ptr<Instance> service = model.getService(key);
            if (!service) throw LoadError("unknown service '" + key + "'");
            if (!entry.is_object()) throw LoadError(key + " must be an object");
            if (const auto properties = entry.find("properties"); properties != entry.end())
                applyProperties(context, service, *properties, key);
            loadChildren(context, entry, service, key, 1);
        }
        resolveReferences(context);
        model.gameName = info.name;
        return true;
    } catch (const std::exception& failure) {
        error = std::string("place.json: ") + failure.what();
        return false;
    }
}

}  // namespace brivel
