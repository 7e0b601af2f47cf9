#pragma once

#include "script/luau/Ast.h"

#include <type_traits>

namespace brivel::luau {

// Calls visit(context, child) for every direct child node of node (expressions, statements, types
// and type packs, including annotations of locals and defaults of generics), in source order where
// the tree keeps it.
void forEachChild(const AstNode* node, void (*visit)(void* context, AstNode* child), void* context);

template <class F>
void forEachChild(const AstNode* node, F&& f) {
    using Fn = std::remove_reference_t<F>;
    forEachChild(node, [](void* context, AstNode* child) { (*static_cast<Fn*>(context))(child); }, &f);
}

} // namespace brivel::luau
