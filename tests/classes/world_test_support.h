#pragma once
// Small helpers shared by the tests of the world classes.

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/ClassRegistry.h"
#include "core/Instance.h"
#include "core/ScriptError.h"
#include "core/Value.h"

namespace brivel::testing {

// A new instance of a creatable class, as its own type.
template <class T>
std::shared_ptr<T> make(const char* className) {
    auto instance = std::dynamic_pointer_cast<T>(ClassRegistry::create(className));
    if (!instance) throw std::logic_error(std::string("cannot create ") + className);
    return instance;
}

// Writes a property by name, converting the value as every writer's path does.
inline void setProp(Instance& instance, const char* name, const Value& value) { instance.setProperty(name, value); }

inline Value getProp(const Instance& instance, const char* name) { return instance.getProperty(name); }

// Records the names that Changed fires with, in order.
struct ChangeLog {
    std::vector<std::string> names;
    Connection connection;

    explicit ChangeLog(Instance& instance) {
        connection = instance.Changed.add([this](const std::vector<Value>& args) {
            names.push_back(args.at(0).get<std::string>());
        });
    }
    ~ChangeLog() { connection.disconnect(); }
};

inline void expectNear(const Vec3& a, const Vec3& b, double tolerance = 1e-9) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

inline void expectNear(const CFrame& a, const CFrame& b, double tolerance = 1e-9) {
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(a.rotation.m[i], b.rotation.m[i], tolerance) << "rotation element " << i;
    expectNear(a.position, b.position, tolerance);
}

}  // namespace brivel::testing
