#include "studio/scripting/LuauLanguage.h"

#include "studio/scripting/tools/EngineCatalogues.h"
#include "studio/scripting/tools/LuauTools.h"

#include "core/ClassRegistry.h"

namespace studio {

const TextEditor::LanguageDefinition& luauLanguage() {
    static const TextEditor::LanguageDefinition kLuau = [] {
        TextEditor::LanguageDefinition language = TextEditor::LanguageDefinition::Lua();
        language.name = "Luau";
        language.keywords.clear();
        for (const std::string& word : LuauTools::keywords())
            language.keywords.insert(word);
        language.identifiers.clear();
        for (const std::string& name : LuauTools::builtinIdentifiers())
            language.identifiers.emplace(name, TextEditor::Identifier{"Brivel global"});
        luautext::ensureEngineClasses();
        for (const brivel::ClassInfo* info : brivel::ClassRegistry::all())
            if (info->isService)
                language.identifiers.emplace(info->name, TextEditor::Identifier{"Service"});  // a global keeps its text
        language.autoIndentation = true;
        return language;
    }();
    return kLuau;
}

}  // namespace studio
