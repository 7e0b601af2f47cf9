#pragma once

#include <map>
#include <string>

#include "platform/PlaceInfo.h"

namespace brivel {

class DataModel;
class Value;
struct PropertyInfo;

// Builds a game tree from a place file ("place.json"). Holds no state; runs on the calling
// thread and touches only the given data model.
class PlaceLoader {
public:
    // Creates the file's services, instances, properties, attributes, script sources and
    // references in `model` (which already holds the standard services), then sets the model's
    // game name. On false, error starts with "place.json: "; whatever was attached stays.
    // `files` is the package's file map, read for scripts' "source".
    static bool load(DataModel& model, const std::string& text, const std::map<std::string, std::string>& files,
                     PlaceInfo& info, std::string& error);

    // Converts one JSON text to a value of the property's type by the place file's rules. On
    // false, error is the property's name followed by ": " and the rule broken (or the JSON
    // parser's message) and result is untouched. Never throws.
    static bool convertValue(const PropertyInfo& property, const std::string& json, Value& result,
                             std::string& error);
};

}  // namespace brivel
