// Model files and subtree documents (Insert > Model from File, the package's models, pasted
// documents) on hostile text: read with the model file's nesting bound, each document rebuilt
// under the Workspace with its ids asked for, written back as a subtree document that reads
// again, and the place written as a save would.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "classes/AllClasses.h"
#include "core/DataModel.h"
#include "core/Instance.h"
#include "studio/projects/IdRegistry.h"
#include "studio/projects/PlaceWriter.h"
#include "studio/shell/base/JsonNesting.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    brivel::registerAllClasses();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    nlohmann::json parsed;
    std::string error;
    if (!studio::parseJsonWithin(text, studio::kInstanceDocumentNesting, parsed, error)) {
        if (error.empty()) __builtin_trap();
        return 0;
    }
    std::vector<const nlohmann::json*> documents;
    if (parsed.is_array()) {
        for (const nlohmann::json& document : parsed) documents.push_back(&document);
    } else {
        documents.push_back(&parsed);
    }

    const std::shared_ptr<brivel::DataModel> model = brivel::DataModel::create();
    const std::shared_ptr<brivel::Instance> workspace = model->getService("Workspace");
    studio::IdRegistry ids;
    for (const nlohmann::json* document : documents) {
        const std::shared_ptr<brivel::Instance> root = studio::PlaceWriter::readSubtree(*document, workspace, ids, error);
        if (!root) {
            if (error.empty()) __builtin_trap();
            continue;
        }
        // What was read writes out again, and that reads back.
        const nlohmann::json written = studio::PlaceWriter::writeSubtree(root, ids, false);
        if (!studio::PlaceWriter::readSubtree(written, nullptr, ids, error)) __builtin_trap();
    }
    studio::PlaceWriteOptions options;
    studio::PlaceWriteResult result;
    if (!studio::PlaceWriter::write(*model, ids, "Fuzz", options, result, error)) __builtin_trap();
    return 0;
}
