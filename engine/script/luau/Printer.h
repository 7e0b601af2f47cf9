#pragma once

#include <string>
#include <string_view>

namespace brivel::luau {

struct AstStatBlock;
struct AstExpr;
struct AstType;

// Prints a tree back to Luau source, one statement per line with tab indentation. Comments are not
// kept; everything else is (parentheses, separators, string and number spellings where kept), so the
// text parses to the same tree.
std::string printAst(const AstStatBlock* root);
std::string printExpr(const AstExpr* expr);
std::string printType(const AstType* type);

// A string literal for bytes: "..." with escapes where needed.
std::string quoteString(std::string_view bytes);

} // namespace brivel::luau
