#pragma once
// The place file "place.json" and subtree documents: the studio writes them, the engine's place
// loader reads them back. Each value has exactly one written form and only values that differ
// from the class's defaults are written, so the text of an unchanged tree never changes.

#include <cstddef>
#include <map>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace brivel {
class DataModel;
class Instance;
class Value;
}  // namespace brivel

namespace studio {

class IdRegistry;

// How a place is written.
struct PlaceWriteOptions {
    bool inlineSources = false;          // true: sources go into "sourceText", no script files
    std::string scriptsFolder = "scripts";  // package folder of the script files
};

// What one write produced; the caller owns it.
struct PlaceWriteResult {
    std::string placeJson;                            // the document; empty unless the write succeeded
    std::map<std::string, std::string> scriptFiles;  // package path -> source, one per script file
    std::vector<std::string> warnings;                // one line per thing left out, in walk order
};

// The instances a document writes; only these may be the target of a reference.
using InstanceScope = std::unordered_set<const brivel::Instance*>;

// Static operations only. UI thread: the writer's caches are shared by every walk.
class PlaceWriter {
public:
    // Workspace, Lighting, Players, ReplicatedFirst, ReplicatedStorage, ServerScriptService,
    // ServerStorage, StarterGui, StarterPlayer, SoundService: the services a place holds, in the
    // order they are walked.
    static const std::vector<std::string>& savedServices();

    // True for the names never written for any class (Parent, ClassName, Name, the part views
    // and the like).
    static bool isSkippedProperty(std::string_view name);
    // True when the property is not written for this instance: the names above (a GUI object's
    // Position and Rotation excepted), the layout-computed ones on GUI objects and list layouts,
    // and every property that is a view of others.
    static bool isSkippedProperty(const brivel::Instance& instance, std::string_view name);

    // The written form of a value into `out`; false when the value is not written (nil, tables,
    // non-finite numbers, an enum value that is no item of its type, text that is not UTF-8, an
    // empty reference, or one to an instance outside `scope` when a scope is given). References
    // give their targets ids in `registry`.
    static bool encodeValue(const brivel::Value& value, IdRegistry& registry, const InstanceScope* scope,
                            nlohmann::json& out);

    // Writes the saved services of `model` and everything under them that can be saved, giving
    // ids to instances that have none. Things that cannot be stored are left out with a warning
    // and never fail the write. False only when the document cannot be printed, with `error`
    // "place.json encoding failed: ..." and an empty `placeJson`.
    static bool write(brivel::DataModel& model, IdRegistry& registry, const std::string& placeName,
                      const PlaceWriteOptions& options, PlaceWriteResult& result, std::string& error);

    // The subtree document of `root` (written whatever its class or Archivable flag) and its
    // descendants: one instance object with sources inline, references only inside the subtree,
    // and "__keepIds". Every written instance gets an id in `registry`.
    static nlohmann::json writeSubtree(const std::shared_ptr<brivel::Instance>& root, IdRegistry& registry,
                                       bool keepIds);

    // Rebuilds a subtree document's instance under `parent` (null: no parent). With "__keepIds"
    // true, each new instance takes its document id when it is well formed and no live instance
    // holds it; otherwise
    // the copies get fresh ids at the next walk. Null on failure, with `error` set (the loader's
    // "place.json: ..." message, or a sentence for a document that is no object); never throws.
    static std::shared_ptr<brivel::Instance> readSubtree(const nlohmann::json& document,
                                                         const std::shared_ptr<brivel::Instance>& parent,
                                                         IdRegistry& registry, std::string& error);

    // After `document` was loaded into `model`, gives its instances the document's ids, pairing
    // document entries with children by class and name in order. Anything that does not pair is
    // left as it is. An id that is not of the registry's own form is passed over (the instance gets
    // a fresh one); the result counts those.
    static std::size_t attachIds(brivel::DataModel& model, const nlohmann::json& document, IdRegistry& registry);
};

}  // namespace studio
