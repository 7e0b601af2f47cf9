#pragma once

#include "script/luau/Allocator.h"
#include "script/luau/Ast.h"
#include "script/luau/Lexer.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace brivel::luau {

struct ParseOptions {
    bool captureComments = true; // keep ParseResult::comments (directives are found either way)
};

// One syntax error: where (lines and columns counted from 0) and Luau's message.
struct ParseError {
    Location location;
    std::string message;
};

// A "--!name args" directive comment; header when it comes before the first token.
struct HotComment {
    bool header;
    Location location;
    std::string content; // text after "--!"
};

// The tree and everything found with it. The tree and names live in the result's allocator and stay
// valid while the result lives; a result can be moved.
struct ParseResult {
    AstStatBlock* root = nullptr;                    // never null, even after errors
    std::vector<ParseError> errors;                  // in the order found (a fatal limit error last)
    std::vector<Comment> comments;                   // every comment in source order
    std::vector<HotComment> hotComments;
    uint32_t lines = 0;                              // lines in the source
    std::unique_ptr<Allocator> allocator;
    std::unique_ptr<NameTable> names;
};

// Deepest nesting of blocks, expressions and types the parser accepts before giving up with
// "Exceeded allowed recursion depth; simplify your expression to make the code compile".
constexpr unsigned kRecursionLimit = 1000;
// Errors after which the parser stops with "Reached error limit (100)".
constexpr unsigned kErrorLimit = 100;

// Parses a whole Luau script. Never throws for any input text (except std::bad_alloc); invalid
// input gives error nodes in the tree and entries in errors.
ParseResult parse(std::string_view source, const ParseOptions& options = {});

} // namespace brivel::luau
