// The memory of JSON documents: only inside a scope, and kept until the outermost scope ends.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "script/host/HttpMethods.h"

namespace brivel {
namespace {

std::string text(const JsonDocument& document) {
    std::string out;
    nlohmann::detail::serializer<JsonDocument> writer(nlohmann::detail::output_adapter<char>(out), ' ',
                                                      JsonDocument::error_handler_t::strict);
    writer.dump(document, false, false, 0);
    return out;
}

TEST(JsonArenaTest, DocumentsNeedAScope) {
    EXPECT_THROW([[maybe_unused]] const JsonDocument document = JsonDocument::parse("[\"a long string that needs memory\"]"),
                 std::logic_error);
}

TEST(JsonArenaTest, AnInnerScopeKeepsTheOuterScopesDocuments) {
    JsonArenaScope outer;
    JsonDocument first = JsonDocument::parse(R"({"key":"first value, longer than a short string","n":[1,2,3]})");
    {
        JsonArenaScope inner;
        JsonDocument scratch = JsonDocument::parse(R"(["inner document that ends with its scope"])");
        EXPECT_EQ(scratch.size(), 1u);
    }
    JsonDocument second = JsonDocument::parse(R"({"key":"second value that would overwrite rewound memory"})");
    EXPECT_EQ(text(first), R"({"key":"first value, longer than a short string","n":[1,2,3]})");
    EXPECT_EQ(text(second), R"({"key":"second value that would overwrite rewound memory"})");
}

TEST(JsonArenaTest, LargeDocumentsAfterSmallOnes) {
    for (int round = 0; round < 3; ++round) {
        JsonArenaScope scope;
        std::string source = "[";
        for (int i = 0; i < 20000; ++i) source += (i ? ",\"" : "\"") + std::string(40, static_cast<char>('a' + round)) + "\"";
        source += "]";
        JsonDocument document = JsonDocument::parse(source);
        ASSERT_EQ(document.size(), 20000u);
        EXPECT_EQ(text(document), source);
    }
}

}  // namespace
}  // namespace brivel
