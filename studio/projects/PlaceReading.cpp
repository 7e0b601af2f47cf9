// Documents back into instances: subtree documents rebuilt through the engine's place loader, and
// the ids of a loaded document given back to the instances it made.
#include <deque>
#include <map>
#include <nlohmann/json.hpp>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/DataModel.h"
#include "core/Instance.h"
#include "platform/PlaceLoader.h"
#include "studio/projects/IdRegistry.h"
#include "studio/projects/PlaceWriter.h"
#include "studio/shell/base/JsonNesting.h"

namespace studio {
namespace {

using Json = nlohmann::json;
using brivel::Instance;

std::string describeType(const Json& value) {
    const std::string name = value.type_name();
    if (value.is_null()) return name;
    const bool vowel = name[0] == 'a' || name[0] == 'o';
    return (vowel ? "an " : "a ") + name;
}

// The elements of the entry's "children" array; none when it has no such array.
std::vector<const Json*> childElements(const Json& entry) {
    std::vector<const Json*> elements;
    if (!entry.is_object()) return elements;
    const auto children = entry.find("children");
    if (children == entry.end() || !children->is_array()) return elements;
    for (const Json& element : *children) elements.push_back(&element);
    return elements;
}

// Pairs the elements (instance objects) with the children of `parent`, and so on down: each
// element takes the first unclaimed child of its class and name, in child order. Returns the
// number of ids passed over for their form.
std::size_t attachElements(const std::shared_ptr<Instance>& parent, std::vector<const Json*> elements,
                           IdRegistry& registry) {
    std::size_t refused = 0;
    std::vector<std::pair<std::shared_ptr<Instance>, std::vector<const Json*>>> pending;
    pending.emplace_back(parent, std::move(elements));
    while (!pending.empty()) {
        auto [node, list] = std::move(pending.back());
        pending.pop_back();
        if (list.empty()) continue;

        // Children by class and name, in child order; pairing takes them from the front, so
        // many children cost no more than one pass each.
        std::unordered_map<std::string, std::deque<std::shared_ptr<Instance>>> unclaimed;
        for (const std::shared_ptr<Instance>& child : node->children())
            unclaimed[child->className() + '\0' + child->Name].push_back(child);

        for (const Json* element : list) {
            if (!element->is_object()) continue;
            const auto classIt = element->find("class");
            if (classIt == element->end() || !classIt->is_string()) continue;
            const std::string& className = classIt->get_ref<const std::string&>();
            const auto nameIt = element->find("name");
            const std::string& name =
                nameIt != element->end() && nameIt->is_string() ? nameIt->get_ref<const std::string&>() : className;
            const auto found = unclaimed.find(className + '\0' + name);
            if (found == unclaimed.end() || found->second.empty()) continue;
            std::shared_ptr<Instance> child = std::move(found->second.front());
            found->second.pop_front();
            if (const auto id = element->find("id"); id != element->end() && id->is_string()) {
                const std::string& text = id->get_ref<const std::string&>();
                if (IdRegistry::isWellFormed(text)) registry.assign(child, text);
                else ++refused;
            }
            pending.emplace_back(std::move(child), childElements(*element));
        }
    }
    return refused;
}

}  // namespace

std::size_t PlaceWriter::attachIds(brivel::DataModel& model, const Json& document, IdRegistry& registry) {
    std::size_t refused = 0;
    if (!document.is_object()) return refused;
    const auto services = document.find("services");
    if (services == document.end() || !services->is_object()) return refused;
    for (const auto& [name, entry] : services->items()) {
        if (const std::shared_ptr<Instance> service = model.findService(name))
            refused += attachElements(service, childElements(entry), registry);
    }
    return refused;
}

std::shared_ptr<Instance> PlaceWriter::readSubtree(const Json& document, const std::shared_ptr<Instance>& parent,
                                                   IdRegistry& registry, std::string& error) {
    if (!document.is_object()) {
        error = "a subtree must be a JSON object, not " + describeType(document);
        return nullptr;
    }
    if (!jsonNestingWithin(document, kInstanceDocumentNesting)) {
        error = "a subtree must not be " + nestingError(kInstanceDocumentNesting);
        return nullptr;
    }
    try {
        const auto flag = document.find("__keepIds");
        const bool keepIds = flag != document.end() && flag->is_boolean() && flag->get<bool>();
        // The document goes into the place as it is: the loader passes over "__keepIds" like any
        // key it does not know, so the document need not be copied to take it out.
        const std::string text = R"({"format":1,"name":"subtree","services":{"ServerStorage":{"children":[)" +
                                 document.dump() + "]}}}";

        const std::shared_ptr<brivel::DataModel> model = brivel::DataModel::create();
        brivel::PlaceInfo info;
        std::string loadError;
        if (!brivel::PlaceLoader::load(*model, text, {}, info, loadError)) {
            error = loadError;
            return nullptr;
        }
        const std::shared_ptr<Instance> storage = model->findService("ServerStorage");
        if (!storage || storage->children().empty()) {
            error = "subtree produced no instance";
            return nullptr;
        }
        std::shared_ptr<Instance> instance = storage->children().back();
        if (keepIds) attachElements(storage, {&document}, registry);
        instance->setParent(parent);
        return instance;
    } catch (const std::exception& failure) {
        // A document holding text that is not UTF-8, or a parent that refuses the instance.
        error = failure.what();
        return nullptr;
    }
}

}  // namespace studio
