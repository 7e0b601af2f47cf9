// The place loader on hostile place files, into a fresh data model each time. Built with the
// leak checker, so a tree kept alive after its model is released is a finding.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "classes/AllClasses.h"
#include "core/DataModel.h"
#include "platform/PlaceLoader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool registered = (brivel::registerAllClasses(), true);
    (void)registered;
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::map<std::string, std::string> files = {{"scripts/main.lua", "print('hi')"}};
    auto game = brivel::DataModel::create();
    brivel::PlaceInfo info;
    std::string error;
    if (!brivel::PlaceLoader::load(*game, text, files, info, error) && error.rfind("place.json: ", 0) != 0)
        __builtin_trap();  // every failure names the file
    return 0;
}
