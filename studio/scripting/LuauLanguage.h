#pragma once

#include "studio/scripting/TextEditor.h"

namespace studio {

// The script editor's Luau definition, shared by every code area: the Lua definition with the 25
// reserved words as keywords, the 59 built-in globals ("Brivel global") and every service class
// ("Service", unless the name is already a global) as known identifiers, and automatic
// indentation on. Built on the first call; the same object afterwards.
const TextEditor::LanguageDefinition& luauLanguage();

}  // namespace studio
