// Tree shape: contextual keywords, precedence, scopes, locations, types and deep nesting.
#include "script/luau/Parser.h"
#include "script/luau/Printer.h"

#include <gtest/gtest.h>

namespace brivel::luau {
namespace {

AstStat* firstStat(const ParseResult& result) {
    return result.root->body.size ? result.root->body[0] : nullptr;
}

TEST(LuauParser, ContextualKeywordsAreNamesExceptWhereTheyStartTheirStatement) {
    struct Case {
        const char* source;
        AstKind kind;
    };
    const Case cases[] = {
        {"type(x)", AstKind::StatExpr},
        {"type X = number", AstKind::StatTypeAlias},
        {"type X<T> = { T }", AstKind::StatTypeAlias},
        {"export type X = number", AstKind::StatTypeAlias},
        {"type function F(t) return t end", AstKind::StatTypeFunction},
        {"export type function F(t) return t end", AstKind::StatTypeFunction},
        {"local type = 1", AstKind::StatLocal},
        {"local continue = 2", AstKind::StatLocal},
        {"local export, typeof, read, write = 1, 2, 3, 4", AstKind::StatLocal},
        {"type = 1", AstKind::StatAssign},
        {"continue = 3", AstKind::StatAssign},
        {"export = 1", AstKind::StatAssign},
        {"type.x = 1", AstKind::StatAssign},
        {"type += 1", AstKind::StatCompoundAssign},
        {"continue()", AstKind::StatExpr},
        {"export.type()", AstKind::StatExpr},
        {"type 'x'", AstKind::StatExpr},
        {"function type() end", AstKind::StatFunction},
        {"local function continue() end", AstKind::StatLocalFunction},
    };
    for (const Case& c : cases) {
        ParseResult result = parse(c.source);
        ASSERT_TRUE(result.errors.empty()) << c.source << ": " << result.errors.front().message;
        ASSERT_NE(firstStat(result), nullptr) << c.source;
        EXPECT_EQ(firstStat(result)->kind, c.kind) << c.source;
    }

    ParseResult exported = parse("export type Point = { x: number }");
    EXPECT_TRUE(firstStat(exported)->as<AstStatTypeAlias>()->exported);
    EXPECT_EQ(firstStat(exported)->as<AstStatTypeAlias>()->name, "Point");

    // Inside a loop, a lone 'continue' is the statement; 'continue' with a call is a call.
    ParseResult loop = parse("while true do continue end for i = 1, 2 do continue() end");
    ASSERT_TRUE(loop.errors.empty());
    auto* whileStat = loop.root->body[0]->as<AstStatWhile>();
    ASSERT_NE(whileStat, nullptr);
    EXPECT_TRUE(whileStat->body->body[0]->is<AstStatContinue>());
    auto* forStat = loop.root->body[1]->as<AstStatFor>();
    ASSERT_NE(forStat, nullptr);
    EXPECT_TRUE(forStat->body->body[0]->is<AstStatExpr>());
}

// Fully parenthesised form of an expression, to show grouping.
std::string shape(const AstExpr* e) {
    if (const auto* g = e->as<AstExprGroup>())
        return shape(g->expr);
    if (const auto* b = e->as<AstExprBinary>())
        return "(" + shape(b->left) + " " + toString(b->op) + " " + shape(b->right) + ")";
    if (const auto* u = e->as<AstExprUnary>())
        return std::string("(") + toString(u->op) + (u->op == UnaryOp::Not ? " " : "") + shape(u->expr) + ")";
    if (const auto* t = e->as<AstExprTypeAssertion>())
        return "(" + shape(t->expr) + " :: " + printType(t->annotation) + ")";
    if (const auto* i = e->as<AstExprIfElse>())
        return "(if " + shape(i->condition) + " then " + shape(i->trueExpr) + " else " + shape(i->falseExpr) + ")";
    return printExpr(e);
}

TEST(LuauParser, OperatorsFollowLuauPrecedenceAndAssociativity) {
    struct Case {
        const char* expr;
        const char* shape;
    };
    const Case cases[] = {
        {"a + b * c", "(a + (b * c))"},
        {"a + b - c", "((a + b) - c)"},
        {"a // b * c % d", "(((a // b) * c) % d)"},
        {"a / b // c", "((a / b) // c)"},
        {"a ^ b ^ c", "(a ^ (b ^ c))"},
        {"-a ^ b", "(-(a ^ b))"},
        {"-a * b", "((-a) * b)"},
        {"#t + 1", "((#t) + 1)"},
        {"not a == b", "((not a) == b)"},
        {"a .. b .. c", "(a .. (b .. c))"},
        {"1 + 2 .. 3 + 4", "((1 + 2) .. (3 + 4))"},
        {"a < b == c", "((a < b) == c)"},
        {"a .. b < c", "((a .. b) < c)"},
        {"a or b and c", "(a or (b and c))"},
        {"a and b or c and d", "((a and b) or (c and d))"},
        {"a == b and c ~= d or e >= f", "(((a == b) and (c ~= d)) or (e >= f))"},
        {"a :: T + b", "((a :: T) + b)"},
        {"-x :: number", "(-(x :: number))"},
        {"2 ^ -3", "(2 ^ (-3))"},
        {"not not a", "(not (not a))"},
        {"if a then b else c + d", "(if a then b else (c + d))"},
        {"if a then b elseif c then d else e", "(if a then b else (if c then d else e))"},
        {"(a + b) * c", "((a + b) * c)"},
    };
    for (const Case& c : cases) {
        std::string source = std::string("return ") + c.expr;
        ParseResult result = parse(source);
        ASSERT_TRUE(result.errors.empty()) << c.expr << ": " << result.errors.front().message;
        auto* ret = firstStat(result)->as<AstStatReturn>();
        ASSERT_NE(ret, nullptr);
        std::string actual = shape(ret->list[0]);
        EXPECT_EQ(actual, c.shape) << c.expr;
    }
}

TEST(LuauParser, NamesResolveToLocalsUpvaluesAndGlobals) {
    const char* source =
        "local a = 1\n"                           // 0
        "local function f() return a, b, f end\n" // 1
        "do local a = a end\n"                    // 2
        "repeat local r = 1 until r\n"            // 3
        "for i = 1, 2 do end\n"                   // 4
        "return a, i\n";                          // 5
    ParseResult result = parse(source);
    ASSERT_TRUE(result.errors.empty());
    auto& body = result.root->body;
    AstLocal* outerA = body[0]->as<AstStatLocal>()->vars[0];

    auto* f = body[1]->as<AstStatLocalFunction>();
    auto* ret = f->func->body->body[0]->as<AstStatReturn>();
    auto* a = ret->list[0]->as<AstExprLocal>();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->local, outerA);
    EXPECT_TRUE(a->upvalue);
    EXPECT_TRUE(ret->list[1]->is<AstExprGlobal>());
    ASSERT_TRUE(ret->list[2]->is<AstExprLocal>()); // a local function sees itself
    EXPECT_EQ(ret->list[2]->as<AstExprLocal>()->local, f->name);

    // 'local a = a' reads the outer a; the new one shadows it.
    auto* inner = body[2]->as<AstStatBlock>()->body[0]->as<AstStatLocal>();
    EXPECT_EQ(inner->values[0]->as<AstExprLocal>()->local, outerA);
    EXPECT_FALSE(inner->values[0]->as<AstExprLocal>()->upvalue);
    EXPECT_EQ(inner->vars[0]->shadow, outerA);

    // The until condition sees the body's locals.
    auto* rep = body[3]->as<AstStatRepeat>();
    EXPECT_TRUE(rep->condition->is<AstExprLocal>());

    // Scopes close: the loop variable is gone and a is the outer one again.
    auto* last = body[5]->as<AstStatReturn>();
    EXPECT_EQ(last->list[0]->as<AstExprLocal>()->local, outerA);
    EXPECT_TRUE(last->list[1]->is<AstExprGlobal>());

    // Methods get an implicit self.
    ParseResult method = parse("local T = {} function T:m() return self end");
    auto* fn = method.root->body[1]->as<AstStatFunction>();
    ASSERT_NE(fn->func->self, nullptr);
    auto* selfRef = fn->func->body->body[0]->as<AstStatReturn>()->list[0]->as<AstExprLocal>();
    ASSERT_NE(selfRef, nullptr);
    EXPECT_EQ(selfRef->local, fn->func->self);
}

TEST(LuauParser, NodesCarryTheirSourceSpans) {
    const char* source =
        "local x = foo(1,\n"
        "  2)\n"
        "function t.a:b(p)\n"
        "  return p\n"
        "end\n"
        "if x then y = 1 elseif z then else end\n";
    ParseResult result = parse(source);
    ASSERT_TRUE(result.errors.empty());
    auto* local = result.root->body[0]->as<AstStatLocal>();
    EXPECT_EQ(local->location, (Location{{0, 0}, {1, 4}}));
    EXPECT_EQ(local->vars[0]->location, (Location{{0, 6}, {0, 7}}));
    auto* call = local->values[0]->as<AstExprCall>();
    EXPECT_EQ(call->location, (Location{{0, 10}, {1, 4}}));
    EXPECT_EQ(call->argLocation, (Location{{0, 13}, {1, 4}}));
    EXPECT_EQ(call->args[1]->location, (Location{{1, 2}, {1, 3}}));

    auto* fn = result.root->body[1]->as<AstStatFunction>();
    EXPECT_EQ(fn->location, (Location{{2, 0}, {4, 3}}));
    EXPECT_EQ(fn->func->location, (Location{{2, 0}, {4, 3}}));
    EXPECT_EQ(fn->func->argLocation, (Location{{2, 14}, {2, 17}}));
    auto* name = fn->name->as<AstExprIndexName>();
    EXPECT_EQ(name->op, ':');
    EXPECT_EQ(name->indexLocation, (Location{{2, 13}, {2, 14}}));
    EXPECT_EQ(fn->func->debugName, "b");
    ParseResult record = parse("local t = {run = function() end}");
    const auto& item = record.root->body[0]->as<AstStatLocal>()->values[0]->as<AstExprTable>()->items[0];
    EXPECT_EQ(item.value->as<AstExprFunction>()->debugName, "run");

    auto* ifStat = result.root->body[2]->as<AstStatIf>();
    EXPECT_EQ(ifStat->location, (Location{{5, 0}, {5, 38}}));
    EXPECT_EQ(ifStat->thenLocation, (Location{{5, 5}, {5, 9}}));
    EXPECT_EQ(ifStat->elseLocation, (Location{{5, 16}, {5, 22}}));
    auto* elseif = ifStat->elseBody->as<AstStatIf>();
    ASSERT_NE(elseif, nullptr);
    EXPECT_TRUE(elseif->isElseIf);
    EXPECT_EQ(elseif->elseLocation, (Location{{5, 30}, {5, 34}}));
}

TEST(LuauParser, TypeAnnotationsBuildTheirNodes) {
    const char* source =
        "type A = string | number? | nil\n"
        "type B = (name: string, number, ...boolean) -> (string, Error?)\n"
        "type C = { read x: number, write [string]: any, y: <T>(T) -> T... }\n"
        "type D<T, U... = ...number> = Map<T, (U...) -> ()>\n"
        "type E = typeof(x) & \"tag\" & false\n"
        "type F = {number}\n"
        "local function g<T>(a: T, ...: string): ...T end\n";
    ParseResult result = parse(source);
    ASSERT_TRUE(result.errors.empty()) << result.errors.front().message;
    auto alias = [&](size_t i) { return result.root->body[i]->as<AstStatTypeAlias>(); };

    auto* a = alias(0)->type->as<AstTypeUnion>();
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(a->types.size, 3u);
    EXPECT_TRUE(a->types[1]->is<AstTypeOptional>());
    EXPECT_EQ(a->types[2]->as<AstTypeReference>()->name, "nil");

    auto* b = alias(1)->type->as<AstTypeFunction>();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->argTypes.types.size, 2u);
    EXPECT_EQ(b->argNames[0].name, "name");
    EXPECT_FALSE(b->argNames[1].name);
    EXPECT_TRUE(b->argTypes.tailType->is<AstTypePackVariadic>());
    auto* returns = b->returnTypes->as<AstTypePackExplicit>();
    ASSERT_NE(returns, nullptr);
    EXPECT_EQ(returns->typeList.types.size, 2u);

    auto* c = alias(2)->type->as<AstTypeTable>();
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->props.size, 2u);
    EXPECT_EQ(c->props[0].access, AstAccess::Read);
    ASSERT_NE(c->indexer, nullptr);
    EXPECT_EQ(c->indexer->access, AstAccess::Write);
    EXPECT_EQ(c->indexerPosition, 1u);
    auto* generic = c->props[1].type->as<AstTypeFunction>();
    ASSERT_NE(generic, nullptr);
    EXPECT_EQ(generic->generics.size, 1u);
    EXPECT_TRUE(generic->returnTypes->is<AstTypePackGeneric>());

    auto* d = alias(3);
    EXPECT_EQ(d->generics.size, 1u);
    ASSERT_EQ(d->genericPacks.size, 1u);
    EXPECT_TRUE(d->genericPacks[0]->defaultValue->is<AstTypePackVariadic>());
    auto* map = d->type->as<AstTypeReference>();
    ASSERT_EQ(map->parameters.size, 2u);
    EXPECT_TRUE(map->parameters[1].type->is<AstTypeFunction>());

    auto* e = alias(4)->type->as<AstTypeIntersection>();
    ASSERT_NE(e, nullptr);
    EXPECT_TRUE(e->types[0]->is<AstTypeTypeof>());
    EXPECT_EQ(view(e->types[1]->as<AstTypeSingletonString>()->value), "tag");
    EXPECT_FALSE(e->types[2]->as<AstTypeSingletonBool>()->value);

    auto* f = alias(5)->type->as<AstTypeTable>();
    ASSERT_NE(f->indexer, nullptr);
    EXPECT_TRUE(f->indexer->arrayForm);
    EXPECT_EQ(f->indexer->indexType->as<AstTypeReference>()->name, "number");

    auto* g = result.root->body[6]->as<AstStatLocalFunction>()->func;
    EXPECT_EQ(g->generics.size, 1u);
    EXPECT_NE(g->args[0]->annotation, nullptr);
    EXPECT_TRUE(g->vararg);
    EXPECT_TRUE(g->varargAnnotation->is<AstTypePackVariadic>());
    EXPECT_TRUE(g->returnAnnotation->is<AstTypePackVariadic>());
}

TEST(LuauParser, ConstantsKeepTheirDecodedValues) {
    ParseResult result = parse("return 0x10, 1_0.5, 'a\\tb', [[\nx]], `n={n}!`, nil, true, ...");
    ASSERT_TRUE(result.errors.empty());
    auto& list = firstStat(result)->as<AstStatReturn>()->list;
    ASSERT_EQ(list.size, 8u);
    EXPECT_EQ(list[0]->as<AstExprConstantNumber>()->value, 16);
    EXPECT_EQ(list[1]->as<AstExprConstantNumber>()->value, 10.5);
    EXPECT_EQ(view(list[2]->as<AstExprConstantString>()->value), "a\tb");
    EXPECT_EQ(view(list[3]->as<AstExprConstantString>()->value), "x");
    auto* interp = list[4]->as<AstExprInterpString>();
    ASSERT_NE(interp, nullptr);
    ASSERT_EQ(interp->strings.size, 2u);
    EXPECT_EQ(view(interp->strings[0]), "n=");
    EXPECT_EQ(view(interp->strings[1]), "!");
    EXPECT_TRUE(interp->expressions[0]->is<AstExprGlobal>());
    EXPECT_TRUE(list[5]->is<AstExprConstantNil>());
    EXPECT_TRUE(list[7]->is<AstExprVarargs>());

    ParseResult windows = parse("return [[\r\nfirst\r\nsecond]], [==[a\r\nb]==]");
    ASSERT_TRUE(windows.errors.empty());
    auto& values = firstStat(windows)->as<AstStatReturn>()->list;
    EXPECT_EQ(view(values[0]->as<AstExprConstantString>()->value), "first\nsecond");
    EXPECT_EQ(view(values[1]->as<AstExprConstantString>()->value), "a\nb");
}

TEST(LuauParser, DeepNestingGivesAnErrorNotACrash) {
    const std::string limitMessage = "Exceeded allowed recursion depth; simplify your";
    auto repeat = [](std::string_view piece, int count) {
        std::string out;
        out.reserve(piece.size() * size_t(count));
        for (int i = 0; i < count; ++i)
            out += piece;
        return out;
    };
    const int n = 10000;
    const std::string sources[] = {
        "return " + repeat("(", n) + "1" + repeat(")", n),
        repeat("do ", n) + repeat("end ", n),
        "return " + repeat("{", n) + repeat("}", n),
        "return " + repeat("f(", n) + repeat(")", n),
        "return " + repeat("- ", n) + "1",
        "return 1" + repeat(" + 1", n * 10),
        "return a" + repeat(".b", n * 10),
        "return a" + repeat(" .. a", n),
        "type T = " + repeat("{", n) + repeat("}", n),
        "type T = " + repeat("(", n) + "number" + repeat(")", n),
        "if a then " + repeat("elseif a then ", n) + "end",
        "return " + repeat("function() return ", n) + "1" + repeat(" end", n),
        "local x: T" + repeat("?", n),
        "return " + repeat("(", n) + "a" + repeat(" :: any)", n),
    };
    for (const std::string& source : sources) {
        ParseResult result = parse(source);
        ASSERT_FALSE(result.errors.empty()) << source.substr(0, 40);
        EXPECT_EQ(result.errors.back().message.rfind(limitMessage, 0), 0u) << result.errors.back().message;
        ASSERT_NE(result.root, nullptr);
    }
    EXPECT_EQ(parse(sources[8]).errors.back().message,
              "Exceeded allowed recursion depth; simplify your type annotation to make the code compile");
    // A union is flat, but its length is bounded too.
    EXPECT_TRUE(parse("type T = " + repeat("A | ", 999) + "A").errors.empty());
    ParseResult longUnion = parse("type T = " + repeat("A | ", 1000) + "A");
    ASSERT_EQ(longUnion.errors.size(), 1u);
    EXPECT_EQ(longUnion.errors[0].message, "Exceeded allowed type length; simplify your type annotation to make the code compile");
    EXPECT_EQ(longUnion.errors[0].location.begin.column, 9u + 4000u);
    // Nesting well inside the limit is fine and prints back.
    ParseResult ok = parse("return " + repeat("(", 200) + "1" + repeat(")", 200));
    EXPECT_TRUE(ok.errors.empty());
    EXPECT_EQ(printAst(ok.root), "return " + repeat("(", 200) + "1" + repeat(")", 200) + "\n");
}

TEST(LuauParser, EdgeSourcesParse) {
    ParseResult empty = parse("");
    EXPECT_TRUE(empty.errors.empty());
    EXPECT_EQ(empty.root->body.size, 0u);
    EXPECT_EQ(empty.lines, 1u);

    ParseResult onlyComments = parse("--!strict\n-- nothing here\n--[[ block ]]\n");
    EXPECT_TRUE(onlyComments.errors.empty());
    EXPECT_EQ(onlyComments.comments.size(), 3u);
    ASSERT_EQ(onlyComments.hotComments.size(), 1u);
    EXPECT_TRUE(onlyComments.hotComments[0].header);

    ParseResult bom = parse("\xEF\xBB\xBF--!strict\nlocal x = 1");
    EXPECT_TRUE(bom.errors.empty());
    EXPECT_EQ(bom.root->body.size, 1u);
    ASSERT_EQ(bom.hotComments.size(), 1u);
    EXPECT_EQ(bom.hotComments[0].content, "strict");

    // A NUL byte is an invalid character, not the end of the script.
    ParseResult nul = parse(std::string("local x = 1\n\0\nlocal y = ", 24));
    ASSERT_EQ(nul.errors.size(), 2u);
    EXPECT_EQ(nul.errors[0].message, "Expected identifier when parsing expression, got invalid character");
    EXPECT_EQ(nul.errors[1].location.begin.line, 2u);

    ParseOptions noComments;
    noComments.captureComments = false;
    ParseResult bare = parse("--!native\n-- note\nlocal x = 1", noComments);
    EXPECT_TRUE(bare.comments.empty());
    ASSERT_EQ(bare.hotComments.size(), 1u);
    EXPECT_EQ(bare.hotComments[0].content, "native");

    ParseResult late = parse("local a = 1\nprint(a) --!strict\n");
    ASSERT_EQ(late.hotComments.size(), 1u);
    EXPECT_FALSE(late.hotComments[0].header);
}

} // namespace
} // namespace brivel::luau
