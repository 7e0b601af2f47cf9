#include "script/luau/Printer.h"

#include "script/luau/Ast.h"

#include <cstdio>

namespace brivel::luau {

namespace {

bool isWord(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || uint8_t(c) >= 0x80;
}

void appendEscaped(std::string& out, std::string_view bytes, char quote, bool interpolated) {
    for (size_t i = 0; i < bytes.size(); ++i) {
        char c = bytes[i];
        switch (c) {
        case '\\': out += "\\\\"; continue;
        case '\n': out += "\\n"; continue;
        case '\r': out += "\\r"; continue;
        case '\t': out += "\\t"; continue;
        default: break;
        }
        if (c == quote || (interpolated && (c == '{' || c == '}'))) {
            out += '\\';
            out += c;
        } else if (uint8_t(c) < 0x20 || c == 0x7f) {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\%03u", unsigned(uint8_t(c)));
            out += buffer;
        } else {
            out += c;
        }
    }
}

std::string longBracket(std::string_view content) {
    for (int level = 0;; ++level) {
        std::string close = "]" + std::string(size_t(level), '=') + "]";
        std::string joined = std::string(content) + close;
        if (joined.find(close) == content.size()) {
            std::string result = "[" + std::string(size_t(level), '=') + "[";
            if (!content.empty() && (content[0] == '\n' || content[0] == '\r'))
                result += '\n';
            result += content;
            result += close;
            return result;
        }
    }
}

class Printer {
public:
    std::string out;

    void block(const AstStatBlock* b) {
        ++indent_;
        for (const AstStat* s : b->body)
            stat(s);
        --indent_;
    }

    void root(const AstStatBlock* b) {
        for (const AstStat* s : b->body)
            stat(s);
        if (!out.empty() && out[0] == '\n')
            out.erase(0, 1);
        out += '\n';
    }

    void stat(const AstStat* s) {
        newline();
        switch (s->kind) {
        case AstKind::StatBlock:
            tok("do");
            block(static_cast<const AstStatBlock*>(s));
            newline();
            tok("end");
            break;
        case AstKind::StatIf: {
            const auto* node = static_cast<const AstStatIf*>(s);
            tok("if");
            for (;;) {
                expr(node->condition);
                tok("then");
                block(node->thenBody);
                if (!node->elseBody)
                    break;
                newline();
                if (const auto* elseif = node->elseBody->as<AstStatIf>(); elseif && elseif->isElseIf) {
                    tok("elseif");
                    node = elseif;
                    continue;
                }
                tok("else");
                block(static_cast<const AstStatBlock*>(node->elseBody));
                break;
            }
            newline();
            tok("end");
            break;
        }
        case AstKind::StatWhile: {
            const auto* node = static_cast<const AstStatWhile*>(s);
            tok("while");
            expr(node->condition);
            tok("do");
            block(node->body);
            newline();
            tok("end");
            break;
        }
        case AstKind::StatRepeat: {
            const auto* node = static_cast<const AstStatRepeat*>(s);
            tok("repeat");
            block(node->body);
            newline();
            tok("until");
            expr(node->condition);
            break;
        }
        case AstKind::StatBreak: tok("break"); break;
        case AstKind::StatContinue: tok("continue"); break;
        case AstKind::StatReturn: {
            tok("return");
            exprList(static_cast<const AstStatReturn*>(s)->list);
            break;
        }
        case AstKind::StatExpr: expr(static_cast<const AstStatExpr*>(s)->expr); break;
        case AstKind::StatLocal: {
            const auto* node = static_cast<const AstStatLocal*>(s);
            tok("local");
            for (size_t i = 0; i < node->vars.size; ++i) {
                if (i)
                    tok(",");
                binding(node->vars[i]);
            }
            if (node->hasEquals) {
                op("=");
                exprList(node->values);
            }
            break;
        }
        case AstKind::StatFor: {
            const auto* node = static_cast<const AstStatFor*>(s);
            tok("for");
            binding(node->var);
            op("=");
            expr(node->from);
            tok(",");
            expr(node->to);
            if (node->step) {
                tok(",");
                expr(node->step);
            }
            tok("do");
            block(node->body);
            newline();
            tok("end");
            break;
        }
        case AstKind::StatForIn: {
            const auto* node = static_cast<const AstStatForIn*>(s);
            tok("for");
            for (size_t i = 0; i < node->vars.size; ++i) {
                if (i)
                    tok(",");
                binding(node->vars[i]);
            }
            tok("in");
            exprList(node->values);
            tok("do");
            block(node->body);
            newline();
            tok("end");
            break;
        }
        case AstKind::StatAssign: {
            const auto* node = static_cast<const AstStatAssign*>(s);
            exprList(node->vars);
            op("=");
            exprList(node->values);
            break;
        }
        case AstKind::StatCompoundAssign: {
            const auto* node = static_cast<const AstStatCompoundAssign*>(s);
            expr(node->var);
            op(std::string(toString(node->op)) + "=");
            expr(node->value);
            break;
        }
        case AstKind::StatFunction: {
            const auto* node = static_cast<const AstStatFunction*>(s);
            attributes(node->func->attributes);
            tok("function");
            expr(node->name);
            functionBody(node->func);
            break;
        }
        case AstKind::StatLocalFunction: {
            const auto* node = static_cast<const AstStatLocalFunction*>(s);
            attributes(node->func->attributes);
            tok("local");
            tok("function");
            tok(node->name->name.view());
            functionBody(node->func);
            break;
        }
        case AstKind::StatTypeAlias: {
            const auto* node = static_cast<const AstStatTypeAlias*>(s);
            if (node->exported)
                tok("export");
            tok("type");
            tok(node->name.view());
            if (node->hasGenericList)
                genericList(node->generics, node->genericPacks, true);
            op("=");
            type(node->type);
            break;
        }
        case AstKind::StatTypeFunction: {
            const auto* node = static_cast<const AstStatTypeFunction*>(s);
            if (node->exported)
                tok("export");
            tok("type");
            tok("function");
            tok(node->name.view());
            functionBody(node->body);
            break;
        }
        case AstKind::StatError: {
            const auto* node = static_cast<const AstStatError*>(s);
            for (const AstExpr* e : node->expressions)
                expr(e);
            for (const AstStat* st : node->statements)
                stat(st);
            break;
        }
        default: break;
        }
        if (s->hasSemicolon)
            raw(";");
    }

    void binding(const AstLocal* local) {
        tok(local->name.view());
        if (local->annotation) {
            raw(": ");
            type(local->annotation);
        }
    }

    void exprList(const AstArray<AstExpr*>& list) {
        for (size_t i = 0; i < list.size; ++i) {
            if (i)
                raw(",");
            expr(list[i]);
        }
    }

    void attributes(const AstArray<AstAttr*>& list) {
        for (size_t i = 0; i < list.size; ++i) {
            const AstAttr* a = list[i];
            if (a->syntax == AstAttr::BracketNext) {
                raw(",");
                tok(a->name.view());
            } else if (a->syntax == AstAttr::BracketFirst) {
                tok("@[");
                raw(a->name.view());
            } else {
                tok("@");
                raw(a->name.view());
            }
            if (a->argStyle == AstAttr::Parens) {
                raw("(");
                exprList(a->args);
                raw(")");
            } else if (a->argStyle != AstAttr::NoArgs && a->args.size) {
                expr(a->args[0]);
            }
            bool closes = a->syntax != AstAttr::Single && (i + 1 == list.size || list[i + 1]->syntax != AstAttr::BracketNext);
            if (closes)
                raw("]");
        }
    }

    void functionBody(const AstExprFunction* f) {
        if (f->generics.size || f->genericPacks.size)
            genericList(f->generics, f->genericPacks, false);
        raw("(");
        for (size_t i = 0; i < f->args.size; ++i) {
            if (i)
                raw(", ");
            binding(f->args[i]);
        }
        if (f->vararg) {
            if (f->args.size)
                raw(", ");
            tok("...");
            if (f->varargAnnotation) {
                raw(": ");
                if (const auto* variadic = f->varargAnnotation->as<AstTypePackVariadic>())
                    type(variadic->variadicType);
                else
                    typePack(f->varargAnnotation);
            }
        }
        raw(")");
        if (f->returnAnnotation) {
            raw(": ");
            typePack(f->returnAnnotation);
        }
        block(f->body);
        newline();
        tok("end");
    }

    void genericList(const AstArray<AstGenericType*>& types, const AstArray<AstGenericTypePack*>& packs, bool defaults) {
        raw("<");
        bool first = true;
        for (const AstGenericType* g : types) {
            if (!first)
                raw(", ");
            first = false;
            tok(g->name.view());
            if (defaults && g->defaultValue) {
                op("=");
                type(g->defaultValue);
            }
        }
        for (const AstGenericTypePack* g : packs) {
            if (!first)
                raw(", ");
            first = false;
            tok(g->name.view());
            raw("...");
            if (defaults && g->defaultValue) {
                op("=");
                typePack(g->defaultValue);
            }
        }
        raw(">");
    }

    void stringConstant(std::string_view value, bool longForm) {
        if (longForm && value.find('\r') == std::string_view::npos) {
            tok(longBracket(value));
            return;
        }
        tok(quoteString(value));
    }

    void expr(const AstExpr* e) {
        switch (e->kind) {
        case AstKind::ExprGroup:
            tok("(");
            expr(static_cast<const AstExprGroup*>(e)->expr);
            raw(")");
            break;
        case AstKind::ExprConstantNil: tok("nil"); break;
        case AstKind::ExprConstantBool: tok(static_cast<const AstExprConstantBool*>(e)->value ? "true" : "false"); break;
        case AstKind::ExprConstantNumber: {
            const auto* node = static_cast<const AstExprConstantNumber*>(e);
            if (node->text.size) {
                tok(view(node->text));
            } else {
                char buffer[40];
                std::snprintf(buffer, sizeof buffer, "%.17g", node->value);
                tok(buffer);
            }
            break;
        }
        case AstKind::ExprConstantString: {
            const auto* node = static_cast<const AstExprConstantString*>(e);
            if (node->quoteStyle == AstExprConstantString::Unquoted)
                tok(view(node->value));
            else
                stringConstant(view(node->value), node->quoteStyle == AstExprConstantString::Long);
            break;
        }
        case AstKind::ExprLocal: tok(static_cast<const AstExprLocal*>(e)->local->name.view()); break;
        case AstKind::ExprGlobal: tok(static_cast<const AstExprGlobal*>(e)->name.view()); break;
        case AstKind::ExprVarargs: tok("..."); break;
        case AstKind::ExprCall: {
            const auto* node = static_cast<const AstExprCall*>(e);
            expr(node->func);
            if (node->argStyle == AstExprCall::Parens) {
                raw("(");
                exprList(node->args);
                raw(")");
            } else if (node->args.size) {
                expr(node->args[0]);
            }
            break;
        }
        case AstKind::ExprIndexName: {
            const auto* node = static_cast<const AstExprIndexName*>(e);
            expr(node->expr);
            raw(node->op == ':' ? ":" : ".");
            tok(node->index.view());
            break;
        }
        case AstKind::ExprIndexExpr: {
            const auto* node = static_cast<const AstExprIndexExpr*>(e);
            expr(node->expr);
            raw("[");
            expr(node->index);
            raw("]");
            break;
        }
        case AstKind::ExprFunction: {
            const auto* node = static_cast<const AstExprFunction*>(e);
            attributes(node->attributes);
            tok("function");
            functionBody(node);
            break;
        }
        case AstKind::ExprTable: {
            const auto* node = static_cast<const AstExprTable*>(e);
            tok("{");
            for (const auto& item : node->items) {
                if (item.kind == AstExprTable::Item::General) {
                    tok("[");
                    expr(item.key);
                    raw("]");
                    op("=");
                } else if (item.kind == AstExprTable::Item::Record) {
                    expr(item.key);
                    op("=");
                }
                expr(item.value);
                if (item.separator)
                    raw(std::string_view(&item.separator, 1));
            }
            tok("}");
            break;
        }
        case AstKind::ExprUnary: {
            const auto* node = static_cast<const AstExprUnary*>(e);
            tok(toString(node->op));
            if (node->op != UnaryOp::Not)
                glue();
            expr(node->expr);
            break;
        }
        case AstKind::ExprBinary: {
            const auto* node = static_cast<const AstExprBinary*>(e);
            expr(node->left);
            op(toString(node->op));
            expr(node->right);
            break;
        }
        case AstKind::ExprTypeAssertion: {
            const auto* node = static_cast<const AstExprTypeAssertion*>(e);
            expr(node->expr);
            op("::");
            type(node->annotation);
            break;
        }
        case AstKind::ExprIfElse: {
            const auto* node = static_cast<const AstExprIfElse*>(e);
            tok(node->isElseIf ? "elseif" : "if");
            expr(node->condition);
            tok("then");
            expr(node->trueExpr);
            const auto* nested = node->falseExpr->as<AstExprIfElse>();
            if (!nested || !nested->isElseIf)
                tok("else");
            expr(node->falseExpr);
            break;
        }
        case AstKind::ExprInterpString: {
            const auto* node = static_cast<const AstExprInterpString*>(e);
            std::string text = "`";
            for (size_t i = 0; i < node->strings.size; ++i) {
                appendEscaped(text, view(node->strings[i]), '`', true);
                if (i < node->expressions.size) {
                    text += '{';
                    tok(text);
                    text.clear();
                    expr(node->expressions[i]);
                    text += '}';
                }
            }
            text += '`';
            tok(text);
            break;
        }
        case AstKind::ExprInstantiate: {
            const auto* node = static_cast<const AstExprInstantiate*>(e);
            expr(node->expr);
            raw("<<");
            typeArguments(node->typeArguments);
            raw(">>");
            break;
        }
        case AstKind::ExprError: {
            const auto* node = static_cast<const AstExprError*>(e);
            for (const AstExpr* sub : node->expressions)
                expr(sub);
            break;
        }
        default: break;
        }
    }

    void typeArguments(const AstArray<AstTypeOrPack>& args) {
        for (size_t i = 0; i < args.size; ++i) {
            if (i)
                raw(", ");
            if (args[i].type)
                type(args[i].type);
            else
                typePack(args[i].pack);
        }
    }

    void typeList(const AstTypeList& list, const AstArray<AstArgumentName>* names) {
        for (size_t i = 0; i < list.types.size; ++i) {
            if (i)
                raw(", ");
            if (names && i < names->size && (*names)[i].name) {
                tok((*names)[i].name.view());
                raw(": ");
            }
            type(list.types[i]);
        }
        if (list.tailType) {
            if (list.types.size)
                raw(", ");
            typePack(list.tailType);
        }
    }

    void typePack(const AstTypePack* p) {
        switch (p->kind) {
        case AstKind::TypePackExplicit: {
            const auto* node = static_cast<const AstTypePackExplicit*>(p);
            if (node->parenthesized)
                tok("(");
            typeList(node->typeList, nullptr);
            if (node->parenthesized)
                raw(")");
            break;
        }
        case AstKind::TypePackVariadic:
            tok("...");
            type(static_cast<const AstTypePackVariadic*>(p)->variadicType);
            break;
        case AstKind::TypePackGeneric:
            tok(static_cast<const AstTypePackGeneric*>(p)->genericName.view());
            raw("...");
            break;
        default: break;
        }
    }

    static const char* access(AstAccess a) {
        return a == AstAccess::Read ? "read" : a == AstAccess::Write ? "write" : nullptr;
    }

    void type(const AstType* t) {
        switch (t->kind) {
        case AstKind::TypeReference: {
            const auto* node = static_cast<const AstTypeReference*>(t);
            if (node->prefix) {
                tok(node->prefix.view());
                raw(".");
            }
            tok(node->name.view());
            if (node->hasParameterList) {
                raw("<");
                typeArguments(node->parameters);
                tok(">");
            }
            break;
        }
        case AstKind::TypeTable: {
            const auto* node = static_cast<const AstTypeTable*>(t);
            tok("{");
            auto indexer = [&] {
                const AstTableIndexer* ix = node->indexer;
                if (ix->arrayForm) {
                    type(ix->resultType);
                } else {
                    if (const char* a = access(ix->access))
                        tok(a);
                    tok("[");
                    type(ix->indexType);
                    tok("]");
                    raw(": ");
                    type(ix->resultType);
                }
                if (ix->separator)
                    raw(std::string_view(&ix->separator, 1));
            };
            for (size_t i = 0; i <= node->props.size; ++i) {
                if (node->indexer && node->indexerPosition == i)
                    indexer();
                if (i == node->props.size)
                    break;
                const AstTableProp& prop = node->props[i];
                if (const char* a = access(prop.access))
                    tok(a);
                if (prop.stringKey) {
                    tok("[");
                    tok(quoteString(prop.name.view()));
                    tok("]");
                } else {
                    tok(prop.name.view());
                }
                raw(": ");
                type(prop.type);
                if (prop.separator)
                    raw(std::string_view(&prop.separator, 1));
            }
            tok("}");
            break;
        }
        case AstKind::TypeFunction: {
            const auto* node = static_cast<const AstTypeFunction*>(t);
            attributes(node->attributes);
            if (node->generics.size || node->genericPacks.size)
                genericList(node->generics, node->genericPacks, false);
            tok("(");
            typeList(node->argTypes, node->argNames.size ? &node->argNames : nullptr);
            raw(")");
            op("->");
            typePack(node->returnTypes);
            break;
        }
        case AstKind::TypeTypeof:
            tok("typeof");
            raw("(");
            expr(static_cast<const AstTypeTypeof*>(t)->expr);
            raw(")");
            break;
        case AstKind::TypeUnion:
        case AstKind::TypeIntersection: {
            bool isUnion = t->kind == AstKind::TypeUnion;
            const auto& types = isUnion ? static_cast<const AstTypeUnion*>(t)->types : static_cast<const AstTypeIntersection*>(t)->types;
            bool leading = isUnion ? static_cast<const AstTypeUnion*>(t)->leadingBar : static_cast<const AstTypeIntersection*>(t)->leadingAmpersand;
            const char* op = isUnion ? "|" : "&";
            if (leading)
                tok(op);
            for (size_t i = 0; i < types.size; ++i) {
                if (i)
                    this->op(op);
                type(types[i]);
            }
            break;
        }
        case AstKind::TypeOptional:
            type(static_cast<const AstTypeOptional*>(t)->type);
            raw("?");
            break;
        case AstKind::TypeSingletonBool: tok(static_cast<const AstTypeSingletonBool*>(t)->value ? "true" : "false"); break;
        case AstKind::TypeSingletonString: {
            const auto* node = static_cast<const AstTypeSingletonString*>(t);
            stringConstant(view(node->value), node->longString);
            break;
        }
        case AstKind::TypeGroup:
            tok("(");
            type(static_cast<const AstTypeGroup*>(t)->type);
            raw(")");
            break;
        default: break;
        }
    }

private:
    void newline() {
        out += '\n';
        out.append(size_t(indent_), '\t');
    }

    // Appends a token, with a blank before it where one reads well or where the two would
    // otherwise merge into one token.
    void tok(std::string_view s) {
        if (s.empty())
            return;
        if (!out.empty()) {
            char a = out.back(), b = s[0];
            bool blank = merges(a, b);
            if (!glue_ && !blank)
                blank = !isOpener(a) && !isCloser(b);
            if (blank)
                out += ' ';
        }
        glue_ = false;
        out += s;
    }
    // Appends text as is; the caller knows it cannot merge with what precedes it.
    void raw(std::string_view s) {
        glue_ = false;
        out += s;
    }
    // A binary operator with blanks around it.
    void op(std::string_view s) {
        if (!out.empty() && out.back() != ' ')
            out += ' ';
        out += s;
        out += ' ';
        glue_ = false;
    }
    // The next token follows without a blank unless they would merge.
    void glue() { glue_ = true; }

    static bool isDigit(char c) { return c >= '0' && c <= '9'; }
    static bool isOpener(char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '(' || c == '[' || c == '{' || c == '.' || c == ':' || c == '<' || c == '@';
    }
    static bool isCloser(char c) {
        return c == ')' || c == ']' || c == '}' || c == ',' || c == ';' || c == '>' || c == '?';
    }
    static bool merges(char a, char b) {
        if (isWord(a) && isWord(b))
            return true;
        switch (a) {
        case '-': return b == '-' || b == '>' || b == '=';
        case '.': return b == '.' || isDigit(b) || b == '=';
        case '[': return b == '[' || b == '=';
        case '=':
        case '<':
        case '>':
        case '~': return b == '=';
        case '/': return b == '/' || b == '=';
        case ':': return b == ':';
        case '+':
        case '*':
        case '%':
        case '^': return b == '=';
        case '{': return b == '{';
        default: return isDigit(a) && b == '.';
        }
    }

    bool glue_ = false;
    int indent_ = 0;
};

} // namespace

std::string quoteString(std::string_view bytes) {
    std::string out = "\"";
    appendEscaped(out, bytes, '"', false);
    out += '"';
    return out;
}

std::string printAst(const AstStatBlock* root) {
    Printer p;
    p.root(root);
    return p.out;
}

std::string printExpr(const AstExpr* expr) {
    Printer p;
    p.expr(expr);
    return p.out;
}

std::string printType(const AstType* type) {
    Printer p;
    p.type(type);
    return p.out;
}

} // namespace brivel::luau
