#pragma once
// Shared by the place writer and subtree tests: writing a data model, loading text back, and
// instances made by class name.

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "core/ClassRegistry.h"
#include "core/DataModel.h"
#include "core/Instance.h"
#include "platform/PlaceLoader.h"
#include "studio/projects/IdRegistry.h"
#include "studio/projects/PlaceWriter.h"

namespace placetest {

using Json = nlohmann::json;

// A new instance of the class, named and parented.
inline std::shared_ptr<brivel::Instance> make(const char* className, const std::string& name,
                                              const std::shared_ptr<brivel::Instance>& parent) {
    std::shared_ptr<brivel::Instance> instance = brivel::ClassRegistry::create(className);
    EXPECT_TRUE(instance) << className;
    instance->setName(name);
    if (parent) instance->setParent(parent);
    return instance;
}

inline std::shared_ptr<brivel::Instance> service(brivel::DataModel& model, const char* className) {
    return model.getService(className);
}

// Writes the model; the write must succeed.
inline studio::PlaceWriteResult write(brivel::DataModel& model, studio::IdRegistry& ids,
                                      const studio::PlaceWriteOptions& options = {},
                                      const std::string& placeName = "Test Place") {
    studio::PlaceWriteResult result;
    std::string error;
    EXPECT_TRUE(studio::PlaceWriter::write(model, ids, placeName, options, result, error)) << error;
    return result;
}

// A fresh data model loaded from the text, with the document's ids attached in `ids`.
inline std::shared_ptr<brivel::DataModel> load(const std::string& text, studio::IdRegistry& ids,
                                               const std::map<std::string, std::string>& files = {}) {
    std::shared_ptr<brivel::DataModel> model = brivel::DataModel::create();
    brivel::PlaceInfo info;
    std::string error;
    EXPECT_TRUE(brivel::PlaceLoader::load(*model, text, files, info, error)) << error;
    studio::PlaceWriter::attachIds(*model, Json::parse(text), ids);
    return model;
}

// The instance object written for the first child named `name` under a service, searched depth
// first; null when there is none.
inline const Json* findWritten(const Json& entry, const std::string& name) {
    const auto children = entry.find("children");
    if (children == entry.end()) return nullptr;
    for (const Json& child : *children) {
        if (child.value("name", std::string()) == name) return &child;
        if (const Json* found = findWritten(child, name)) return found;
    }
    return nullptr;
}

// Empty when the documents are equal; else where they first differ. Numbers must be equal and of
// the same JSON kind, except inside twelve-number arrays (CFrames), whose rotation the reader
// orthonormalises again, so their last bits may move.
inline std::string documentDifference(const Json& expected, const Json& actual, const std::string& path = "") {
    auto show = [](const Json& value) {
        const std::string text = value.dump();
        return text.size() > 80 ? text.substr(0, 80) + "..." : text;
    };
    const bool frames = expected.is_array() && actual.is_array() && expected.size() == 12 && actual.size() == 12;
    if (frames) {
        for (std::size_t i = 0; i < 12; ++i) {
            if (!expected[i].is_number_float() || !actual[i].is_number_float() ||
                std::abs(expected[i].get<double>() - actual[i].get<double>()) > 1e-12)
                return path + ": " + show(expected) + " became " + show(actual);
        }
        return {};
    }
    if (expected.type() != actual.type()) return path + ": " + show(expected) + " became " + show(actual);
    if (expected.is_object()) {
        for (const auto& [key, value] : expected.items()) {
            if (!actual.contains(key)) return path + "/" + key + ": missing";
            if (std::string found = documentDifference(value, actual[key], path + "/" + key); !found.empty())
                return found;
        }
        for (const auto& [key, value] : actual.items())
            if (!expected.contains(key)) return path + "/" + key + ": added " + show(value);
        return {};
    }
    if (expected.is_array()) {
        if (expected.size() != actual.size()) return path + ": " + show(expected) + " became " + show(actual);
        for (std::size_t i = 0; i < expected.size(); ++i) {
            if (std::string found = documentDifference(expected[i], actual[i], path + "/" + std::to_string(i));
                !found.empty())
                return found;
        }
        return {};
    }
    return expected == actual ? std::string() : path + ": " + show(expected) + " became " + show(actual);
}

// documentDifference of two place texts.
inline std::string placeDifference(const std::string& expected, const std::string& actual) {
    return documentDifference(Json::parse(expected), Json::parse(actual));
}

}  // namespace placetest
