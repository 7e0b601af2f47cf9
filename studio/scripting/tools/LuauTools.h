#pragma once

#include "studio/scripting/tools/LuauDiagnostic.h"

#include <string>
#include <vector>

namespace studio {

// The script tools' static functions over Luau source text: checking without running, the fixed
// vocabulary of the language and of the script API, and completion. Not instantiable; nothing is
// kept between calls but the vocabulary tables, built on first use. Callers are on the UI thread,
// though every function may be called from any thread.
class LuauTools {
public:
    LuauTools() = delete;

    // One completion candidate: the name that accepting it inserts, and the kind word shown beside
    // it ("keyword", "global", "local", "Enum", "EnumItem", "library", "property", "event",
    // "member", "name" or "method").
    struct Completion {
        std::string text;
        std::string kind;
    };

    // What is wrong with a script, without running it: every syntax error in the order the parser
    // finds them; else at most one error of compiling and loading it; then a warning for each
    // `:GetService("Name")` whose name is no service class, by line and then left to right. Empty for
    // a clean script. Never throws.
    static std::vector<LuauDiagnostic> check(const std::string& source);

    // The 25 reserved words, in a fixed order; the same object on every call.
    static const std::vector<std::string>& keywords();
    // The 59 global names every script sees, in a fixed order; the same object on every call.
    static const std::vector<std::string>& builtinIdentifiers();

    // The names to offer while typing. `source` is the whole script, `lineBefore` the cursor's line
    // up to the word being typed, `prefix` that word up to the cursor (may be empty). Free names
    // (at most 60) when the line part does not end in '.' or ':', else the members after it; in
    // byte order as described with each kind. Never throws.
    static std::vector<Completion> complete(const std::string& source, const std::string& lineBefore, const std::string& prefix);
};

}  // namespace studio
