#pragma once

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "gui/Atlas.h"

namespace brivel::test {

// The real atlas, baked once per test program (2048 x 1024, as the programs bake it).
inline const ui::Atlas& bakedAtlas() {
    static const std::unique_ptr<ui::Atlas> atlas = [] {
        auto baked = std::make_unique<ui::Atlas>();
        baked->width = 2048;
        baked->height = 1024;
        std::string error;
        if (!ui::bakeAtlas(*baked, error)) ADD_FAILURE() << "atlas bake failed: " << error;
        return baked;
    }();
    return *atlas;
}

}  // namespace brivel::test
