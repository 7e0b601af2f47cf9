#pragma once

#include "script/luau/Allocator.h"
#include "script/luau/Lexer.h"

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace brivel::luau::test {

// The tokens of a source without comments, with strings decoded and numbers read, so that two
// spellings of the same program compare equal.
inline std::vector<std::string> tokenStream(std::string_view source) {
    Allocator allocator;
    NameTable names(allocator);
    Lexer lexer(source, names, nullptr);
    std::vector<std::string> tokens;
    for (const Lexeme* l = &lexer.current(); l->type != Lexeme::Eof; l = &lexer.next()) {
        std::string decoded;
        switch (l->type) {
        case Lexeme::RawString:
            decodeLongString(l->text(), decoded);
            tokens.push_back("string:" + decoded);
            break;
        case Lexeme::QuotedString:
            decodeQuotedString(l->text(), false, decoded);
            tokens.push_back("string:" + decoded);
            break;
        case Lexeme::InterpStringBegin:
        case Lexeme::InterpStringMid:
        case Lexeme::InterpStringEnd:
        case Lexeme::InterpStringSimple:
            decodeQuotedString(l->text(), true, decoded);
            tokens.push_back("interp" + std::to_string(int(l->type)) + ":" + decoded);
            break;
        case Lexeme::Number: {
            double value = 0;
            parseNumberLiteral(l->text(), value);
            char buffer[40];
            std::snprintf(buffer, sizeof buffer, "number:%.17g", value);
            tokens.push_back(buffer);
            break;
        }
        case Lexeme::Name: tokens.push_back("name:" + std::string(l->name.view())); break;
        case Lexeme::Attribute: tokens.push_back("@" + std::string(l->name.view())); break;
        default: tokens.push_back(Lexeme::typeToString(l->type)); break;
        }
    }
    return tokens;
}

} // namespace brivel::luau::test
