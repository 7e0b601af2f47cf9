// The corpus of realistic scripts parses cleanly and prints back to the same program.
#include "TokenStream.h"

#include "script/luau/AstChildren.h"
#include "script/luau/Parser.h"
#include "script/luau/Printer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace brivel::luau {
namespace {

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

std::vector<std::filesystem::path> corpusFiles() {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(BRIVEL_SOURCE_DIR) / "tests/script/luau/corpus"))
        if (entry.path().extension() == ".luau")
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

std::string describeErrors(const ParseResult& result) {
    std::string text;
    for (const ParseError& e : result.errors)
        text += std::to_string(e.location.begin.line + 1) + ":" + std::to_string(e.location.begin.column + 1) + ": " + e.message + "\n";
    return text;
}

TEST(LuauCorpus, EveryScriptParsesAndPrintsBackToTheSameProgram) {
    auto files = corpusFiles();
    ASSERT_GE(files.size(), 6u);
    for (const auto& path : files) {
        SCOPED_TRACE(path.filename().string());
        std::string source = readFile(path);
        ParseResult first = parse(source);
        ASSERT_TRUE(first.errors.empty()) << describeErrors(first);
        EXPECT_GT(first.root->body.size, 3u);

        std::string printed = printAst(first.root);
        ParseResult second = parse(printed);
        ASSERT_TRUE(second.errors.empty()) << describeErrors(second) << printed;

        // Same tokens apart from comments and spelling: the printer kept every construct.
        auto expected = test::tokenStream(source);
        auto actual = test::tokenStream(printed);
        size_t common = std::min(expected.size(), actual.size());
        size_t mismatch = common;
        for (size_t i = 0; i < common && mismatch == common; ++i)
            if (expected[i] != actual[i])
                mismatch = i;
        ASSERT_TRUE(mismatch == common && expected.size() == actual.size())
            << "first difference at token " << mismatch << ": "
            << (mismatch < expected.size() ? expected[mismatch] : "<end>") << " vs "
            << (mismatch < actual.size() ? actual[mismatch] : "<end>") << "\n"
            << printed;

        // Printing is a fixed point.
        EXPECT_EQ(printAst(second.root), printed);
    }
}

// Checks that every child's span lies inside its parent's and returns the number of nodes.
size_t checkSpans(const AstNode* node, const std::string& file) {
    size_t count = 1;
    forEachChild(node, [&](AstNode* child) {
        EXPECT_TRUE(node->location.begin <= child->location.begin && child->location.end <= node->location.end)
            << file << ": child kind " << int(child->kind) << " at " << child->location.begin.line + 1 << ":"
            << child->location.begin.column + 1 << " outside parent kind " << int(node->kind) << " at "
            << node->location.begin.line + 1 << ":" << node->location.begin.column + 1;
        EXPECT_TRUE(child->location.begin <= child->location.end);
        count += checkSpans(child, file);
    });
    return count;
}

TEST(LuauCorpus, EveryNodeSpanLiesInsideItsParent) {
    for (const auto& path : corpusFiles()) {
        std::string source = readFile(path);
        ParseResult result = parse(source);
        ASSERT_TRUE(result.errors.empty());
        size_t nodes = checkSpans(result.root, path.filename().string());
        EXPECT_GT(nodes, source.size() / 40) << path.filename().string();
        // The root covers every statement up to the last line.
        ASSERT_GT(result.root->body.size, 0u);
        EXPECT_EQ(result.root->location.end, result.root->body[result.root->body.size - 1]->location.end);
        EXPECT_EQ(result.root->location.end.line + 2, result.lines) << path.filename().string();
    }
}

TEST(LuauCorpus, CommentsAndDirectivesAreKeptWithTheirPositions) {
    std::string source = readFile(std::filesystem::path(BRIVEL_SOURCE_DIR) / "tests/script/luau/corpus/typed_generics.luau");
    ParseResult result = parse(source);
    ASSERT_TRUE(result.errors.empty());
    ASSERT_GE(result.comments.size(), 3u);
    EXPECT_EQ(result.comments[0].kind, Comment::Line);
    EXPECT_EQ(result.comments[0].location, (Location{{0, 0}, {0, 9}}));
    ASSERT_EQ(result.hotComments.size(), 2u);
    EXPECT_TRUE(result.hotComments[0].header);
    EXPECT_EQ(result.hotComments[0].content, "strict");
    EXPECT_EQ(result.hotComments[1].content, "optimize 2");

    std::string inventory = readFile(std::filesystem::path(BRIVEL_SOURCE_DIR) / "tests/script/luau/corpus/inventory_module.luau");
    ParseResult module = parse(inventory);
    ASSERT_GE(module.comments.size(), 2u);
    EXPECT_EQ(module.comments[1].kind, Comment::Block);
    EXPECT_EQ(module.comments[1].location.begin, (Position{1, 0}));
    EXPECT_EQ(module.comments[1].location.end, (Position{4, 2}));
}

TEST(LuauCorpus, DamagedScriptsGiveErrorsAndATreeNeverACrash) {
    std::vector<std::string> scripts;
    for (const auto& path : corpusFiles())
        scripts.push_back(readFile(path));
    const char* pieces[] = {"(", ")", "{", "}", "[", "]", "`", "end", "function", "local", "then", "\"", "[[", "--[[", "::",
                            "<", ">", "<<", "->", "...", ",", "=", "type", "continue", "@native", "@[", "\\", "0x", "|", "?"};
    std::mt19937 rng(12345);
    size_t withErrors = 0;
    for (int round = 0; round < 300; ++round) {
        std::string text = scripts[rng() % scripts.size()];
        for (int edit = 0; edit < 3; ++edit) {
            size_t at = rng() % (text.size() + 1);
            switch (rng() % 3) {
            case 0: text.insert(at, pieces[rng() % std::size(pieces)]); break;
            case 1: text.erase(at, rng() % 16); break;
            default:
                if (at < text.size())
                    text[at] = char(rng() % 256);
                break;
            }
        }
        ParseResult result = parse(text);
        ASSERT_NE(result.root, nullptr);
        checkSpans(result.root, "damaged");
        for (const ParseError& e : result.errors) {
            EXPECT_FALSE(e.message.empty());
            EXPECT_LE(e.location.begin.line, result.lines);
        }
        withErrors += result.errors.empty() ? 0 : 1;
        // Whatever parsed cleanly prints to text that parses cleanly.
        if (result.errors.empty()) {
            EXPECT_TRUE(parse(printAst(result.root)).errors.empty()) << text;
        }
    }
    EXPECT_GT(withErrors, 150u);
}

} // namespace
} // namespace brivel::luau
