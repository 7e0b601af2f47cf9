#pragma once

#include "script/luau/AstName.h"
#include "script/luau/Location.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace brivel::luau {

// A view of an array that lives in the parse's allocator.
template <class T>
struct AstArray {
    T* data = nullptr;
    size_t size = 0;

    T* begin() const { return data; }
    T* end() const { return data + size; }
    T& operator[](size_t i) const { return data[i]; }
    bool empty() const { return size == 0; }
};

// Bytes of a string constant (not NUL-terminated; may contain NUL).
inline std::string_view view(const AstArray<char>& text) { return std::string_view(text.data, text.size); }

enum class AstKind : uint8_t {
    // expressions
    ExprGroup,
    ExprConstantNil,
    ExprConstantBool,
    ExprConstantNumber,
    ExprConstantString,
    ExprLocal,
    ExprGlobal,
    ExprVarargs,
    ExprCall,
    ExprIndexName,
    ExprIndexExpr,
    ExprFunction,
    ExprTable,
    ExprUnary,
    ExprBinary,
    ExprTypeAssertion,
    ExprIfElse,
    ExprInterpString,
    ExprInstantiate,
    ExprError,
    // statements
    StatBlock,
    StatIf,
    StatWhile,
    StatRepeat,
    StatBreak,
    StatContinue,
    StatReturn,
    StatExpr,
    StatLocal,
    StatFor,
    StatForIn,
    StatAssign,
    StatCompoundAssign,
    StatFunction,
    StatLocalFunction,
    StatTypeAlias,
    StatTypeFunction,
    StatError,
    // types
    TypeReference,
    TypeTable,
    TypeFunction,
    TypeTypeof,
    TypeUnion,
    TypeIntersection,
    TypeOptional,
    TypeSingletonBool,
    TypeSingletonString,
    TypeGroup,
    TypeError,
    // type packs
    TypePackExplicit,
    TypePackVariadic,
    TypePackGeneric,
};

struct AstNode {
    AstKind kind;
    Location location;

    AstNode(AstKind k, const Location& l) : kind(k), location(l) {}

    template <class T>
    bool is() const { return kind == T::Kind; }
    template <class T>
    T* as() { return kind == T::Kind ? static_cast<T*>(this) : nullptr; }
    template <class T>
    const T* as() const { return kind == T::Kind ? static_cast<const T*>(this) : nullptr; }
};

struct AstExpr : AstNode {
    using AstNode::AstNode;
};

struct AstStat : AstNode {
    using AstNode::AstNode;
    bool hasSemicolon = false; // followed by ';'
};

struct AstType : AstNode {
    using AstNode::AstNode;
};

struct AstTypePack : AstNode {
    using AstNode::AstNode;
};

inline bool isExpr(AstKind k) { return k <= AstKind::ExprError; }
inline bool isStat(AstKind k) { return k >= AstKind::StatBlock && k <= AstKind::StatError; }
inline bool isType(AstKind k) { return k >= AstKind::TypeReference && k <= AstKind::TypeError; }
inline bool isTypePack(AstKind k) { return k >= AstKind::TypePackExplicit; }

struct AstStatBlock;
struct AstExprFunction;

// A declared local variable (also parameters, loop variables, 'self').
struct AstLocal {
    AstName name;
    Location location;
    AstLocal* shadow;       // the local of the same name this one hides, or null
    uint32_t functionDepth; // 0 for the chunk
    uint32_t loopDepth;     // loops around the declaration within its function
    AstType* annotation;    // may be null
};

// A type parameter of a declaration or a function: a type or a type pack.
struct AstTypeOrPack {
    AstType* type = nullptr;
    AstTypePack* pack = nullptr;
};

// A list of types with an optional trailing pack (variadic or generic).
struct AstTypeList {
    AstArray<AstType*> types;
    AstTypePack* tailType = nullptr;
};

struct AstGenericType {
    AstName name;
    Location location;
    AstType* defaultValue; // may be null
};

struct AstGenericTypePack {
    AstName name;
    Location location;
    AstTypePack* defaultValue; // may be null
};

struct AstAttr {
    enum Type : uint8_t { Native, Checked, Deprecated };
    // How the attribute was written: @name, first of @[...], or a later entry of the same @[...].
    enum Syntax : uint8_t { Single, BracketFirst, BracketNext };
    enum ArgStyle : uint8_t { NoArgs, Parens, TableArg, StringArg };
    Type type;
    Syntax syntax;
    ArgStyle argStyle;
    AstName name;
    Location location;
    AstArray<AstExpr*> args;
};

// ---- expressions

struct AstExprGroup : AstExpr {
    static constexpr AstKind Kind = AstKind::ExprGroup;
    AstExpr* expr;
    AstExprGroup(const Location& l, AstExpr* e) : AstExpr(Kind, l), expr(e) {}
};

struct AstExprConstantNil : AstExpr {
    static constexpr AstKind Kind = AstKind::ExprConstantNil;
    explicit AstExprConstantNil(const Location& l) : AstExpr(Kind, l) {}
};

struct AstExprConstantBool : AstExpr {
    static constexpr AstKind Kind = AstKind::ExprConstantBool;
    bool value;
    AstExprConstantBool(const Location& l, bool v) : AstExpr(Kind, l), value(v) {}
};

struct AstExprConstantNumber : AstExpr {
    static constexpr AstKind Kind = AstKind::ExprConstantNumber;
    double value;
    AstArray<char> text; // the literal as written
    AstExprConstantNumber(const Location& l, double v, AstArray<char> t) : AstExpr(Kind, l), value(v), text(t) {}
};

struct AstExprConstantString : AstExpr {
    static constexpr AstKind Kind = AstKind::ExprConstantString;
    enum QuoteStyle : uint8_t { Quoted, Long, Unquoted }; // Unquoted: a record key or field name
    AstArray<char> value; // decoded bytes
    QuoteStyle quoteStyle;
    AstExprConstantString(const Location& l, AstArray<char> v, QuoteStyle q) : AstExpr(Kind, l), value(v), quoteStyle(q) {}
};

struct AstExprLocal : AstExpr {
    static constexpr AstKind Kind = AstKind::ExprLocal;
    AstLocal* local;
    bool upvalue; // declared in an enclosing function
    AstExprLocal(const Location& l, AstLocal* lo, bool up) : AstExpr(Kind, l), local(lo), upvalue(up) {}
};

struct AstExprGlobal : AstExpr {
    static constexpr AstKind Kind = AstKind::ExprGlobal;
    AstName name;
    AstExprGlobal(const Location& l, AstName n) : AstExpr(Kind, l), name(n) {}
};

struct AstExprVarargs : AstExpr {
    static constexpr AstKind Kind = AstKind::ExprVarargs;
    explicit AstExprVarargs(const Location& l) : AstExpr(Kind, l) {}
};

struct AstExprCall : AstExpr {
    static constexpr AstKind Kind = AstKind::ExprCall;
    enum ArgStyle : uint8_t { Parens, StringArg, TableArg };
    AstExpr* func; // for a method call, the AstExprIndexName with op ':'
    AstArray<AstExpr*> args;
    bool self; // method call a:b(...)
    ArgStyle argStyle;
    Location argLocation; // the argument list, parentheses included
    AstExprCall(const Location& l, AstExpr* f, AstArray<AstExpr*> a, bool s, ArgStyle st, const Location& al)
        : AstExpr(Kind, l), func(f), args(a), self(s), argStyle(st), argLocation(al) {}
};

struct AstExprIndexName : AstExpr {
    static constexpr AstKind Kind = AstKind::ExprIndexName;
    AstExpr* expr;
    AstName index;
    Location indexLocation;
    Position opPosition;
    char op; // '.' or ':'
    AstExprIndexName(const Location& l, AstExpr* e, AstName i, const Location& il, Position op_, char o)
        : AstExpr(Kind, l), expr(e), index(i), indexLocation(il), opPosition(op_), op(o) {}
};

struct AstExprIndexExpr : AstExpr {
    static constexpr AstKind Kind = AstKind::ExprIndexExpr;
    AstExpr* expr;
    AstExpr* index;
    AstExprIndexExpr(const Location& l, AstExpr* e, AstExpr* i) : AstExpr(Kind, l), expr(e), index(i) {}
};

struct AstExprFunction : AstExpr {
    static constexpr AstKind Kind = AstKind::ExprFunction;
    AstArray<AstAttr*> attributes;
    AstArray<AstGenericType*> generics;
    AstArray<AstGenericTypePack*> genericPacks;
    AstLocal* self = nullptr; // methods only
    AstArray<AstLocal*> args;
    AstTypePack* returnAnnotation = nullptr;
    bool vararg = false;
    Location varargLocation;
    AstTypePack* varargAnnotation = nullptr;
    AstStatBlock* body = nullptr;
    uint32_t functionDepth = 0; // of the body
    AstName debugName;
    Location argLocation; // the parameter list, parentheses included
    bool hasEnd = false;
    explicit AstExprFunction(const Location& l) : AstExpr(Kind, l) {}
};

struct AstExprTable : AstExpr {
    static constexpr AstKind Kind = AstKind::ExprTable;
    struct Item {
        enum Kind : uint8_t { List, Record, General }; // value | name = value | [key] = value
        Kind kind;
        char separator; // ',', ';' or 0 when none follows
        AstExpr* key;   // null for List; an Unquoted constant string for Record
        AstExpr* value;
    };
    AstArray<Item> items;
    AstExprTable(const Location& l, AstArray<Item> i) : AstExpr(Kind, l), items(i) {}
};

enum class UnaryOp : uint8_t { Not, Minus, Len };
enum class BinaryOp : uint8_t {
    Add, Sub, Mul, Div, FloorDiv, Mod, Pow, Concat,
    CompareNe, CompareEq, CompareLt, CompareLe, CompareGt, CompareGe,
    And, Or
};
const char* toString(UnaryOp op);
const char* toString(BinaryOp op);

struct AstExprUnary : AstExpr {
    static constexpr AstKind Kind = AstKind::ExprUnary;
    UnaryOp op;
    AstExpr* expr;
    AstExprUnary(const Location& l, UnaryOp o, AstExpr* e) : AstExpr(Kind, l), op(o), expr(e) {}
};

struct AstExprBinary : AstExpr {
    static constexpr AstKind Kind = AstKind::ExprBinary;
    BinaryOp op;
    AstExpr* left;
    AstExpr* right;
    Position opPosition;
    AstExprBinary(const Location& l, BinaryOp o, AstExpr* a, AstExpr* b, Position p)
        : AstExpr(Kind, l), op(o), left(a), right(b), opPosition(p) {}
};

struct AstExprTypeAssertion : AstExpr {
    static constexpr AstKind Kind = AstKind::ExprTypeAssertion;
    AstExpr* expr;
    AstType* annotation;
    AstExprTypeAssertion(const Location& l, AstExpr* e, AstType* a) : AstExpr(Kind, l), expr(e), annotation(a) {}
};

// if c then a else b; an 'elseif' branch is a nested AstExprIfElse in falseExpr with isElseIf set.
struct AstExprIfElse : AstExpr {
    static constexpr AstKind Kind = AstKind::ExprIfElse;
    AstExpr* condition;
    AstExpr* trueExpr;
    AstExpr* falseExpr;
    bool isElseIf = false;
    AstExprIfElse(const Location& l, AstExpr* c, AstExpr* t, AstExpr* f) : AstExpr(Kind, l), condition(c), trueExpr(t), falseExpr(f) {}
};

// `a{x}b{y}c`: strings has one more entry than expressions.
struct AstExprInterpString : AstExpr {
    static constexpr AstKind Kind = AstKind::ExprInterpString;
    AstArray<AstArray<char>> strings;
    AstArray<AstExpr*> expressions;
    AstExprInterpString(const Location& l, AstArray<AstArray<char>> s, AstArray<AstExpr*> e)
        : AstExpr(Kind, l), strings(s), expressions(e) {}
};

// Explicit type instantiation f<<T>>.
struct AstExprInstantiate : AstExpr {
    static constexpr AstKind Kind = AstKind::ExprInstantiate;
    AstExpr* expr;
    AstArray<AstTypeOrPack> typeArguments;
    AstExprInstantiate(const Location& l, AstExpr* e, AstArray<AstTypeOrPack> t) : AstExpr(Kind, l), expr(e), typeArguments(t) {}
};

struct AstExprError : AstExpr {
    static constexpr AstKind Kind = AstKind::ExprError;
    AstArray<AstExpr*> expressions; // what was parsed before the error
    uint32_t messageIndex;          // into ParseResult::errors
    AstExprError(const Location& l, AstArray<AstExpr*> e, uint32_t m) : AstExpr(Kind, l), expressions(e), messageIndex(m) {}
};

// ---- statements

struct AstStatBlock : AstStat {
    static constexpr AstKind Kind = AstKind::StatBlock;
    AstArray<AstStat*> body;
    AstStatBlock(const Location& l, AstArray<AstStat*> b) : AstStat(Kind, l), body(b) {}
};

// if/elseif/else; an 'elseif' is an AstStatIf in elseBody with isElseIf set, sharing the outer 'end'.
struct AstStatIf : AstStat {
    static constexpr AstKind Kind = AstKind::StatIf;
    AstExpr* condition;
    AstStatBlock* thenBody;
    AstStat* elseBody = nullptr; // AstStatBlock, AstStatIf (elseif) or null
    Location thenLocation;
    Location elseLocation; // of 'else' or 'elseif' when present
    bool isElseIf = false;
    AstStatIf(const Location& l, AstExpr* c, AstStatBlock* t) : AstStat(Kind, l), condition(c), thenBody(t) {}
};

struct AstStatWhile : AstStat {
    static constexpr AstKind Kind = AstKind::StatWhile;
    AstExpr* condition;
    AstStatBlock* body;
    Location doLocation;
    AstStatWhile(const Location& l, AstExpr* c, AstStatBlock* b, const Location& d) : AstStat(Kind, l), condition(c), body(b), doLocation(d) {}
};

struct AstStatRepeat : AstStat {
    static constexpr AstKind Kind = AstKind::StatRepeat;
    AstExpr* condition;
    AstStatBlock* body;
    Location untilLocation;
    AstStatRepeat(const Location& l, AstExpr* c, AstStatBlock* b, const Location& u) : AstStat(Kind, l), condition(c), body(b), untilLocation(u) {}
};

struct AstStatBreak : AstStat {
    static constexpr AstKind Kind = AstKind::StatBreak;
    explicit AstStatBreak(const Location& l) : AstStat(Kind, l) {}
};

struct AstStatContinue : AstStat {
    static constexpr AstKind Kind = AstKind::StatContinue;
    explicit AstStatContinue(const Location& l) : AstStat(Kind, l) {}
};

struct AstStatReturn : AstStat {
    static constexpr AstKind Kind = AstKind::StatReturn;
    AstArray<AstExpr*> list;
    AstStatReturn(const Location& l, AstArray<AstExpr*> e) : AstStat(Kind, l), list(e) {}
};

struct AstStatExpr : AstStat {
    static constexpr AstKind Kind = AstKind::StatExpr;
    AstExpr* expr;
    AstStatExpr(const Location& l, AstExpr* e) : AstStat(Kind, l), expr(e) {}
};

// Also a 'do ... end' block: see AstStatBlock (a block statement inside a block is a 'do' block).

struct AstStatLocal : AstStat {
    static constexpr AstKind Kind = AstKind::StatLocal;
    AstArray<AstLocal*> vars;
    AstArray<AstExpr*> values;
    Location equalsLocation; // valid when values were given
    bool hasEquals = false;
    AstStatLocal(const Location& l, AstArray<AstLocal*> v, AstArray<AstExpr*> e) : AstStat(Kind, l), vars(v), values(e) {}
};

struct AstStatFor : AstStat {
    static constexpr AstKind Kind = AstKind::StatFor;
    AstLocal* var;
    AstExpr* from;
    AstExpr* to;
    AstExpr* step; // may be null
    AstStatBlock* body;
    Location doLocation;
    AstStatFor(const Location& l, AstLocal* v, AstExpr* f, AstExpr* t, AstExpr* s, AstStatBlock* b, const Location& d)
        : AstStat(Kind, l), var(v), from(f), to(t), step(s), body(b), doLocation(d) {}
};

struct AstStatForIn : AstStat {
    static constexpr AstKind Kind = AstKind::StatForIn;
    AstArray<AstLocal*> vars;
    AstArray<AstExpr*> values;
    AstStatBlock* body;
    Location inLocation;
    Location doLocation;
    AstStatForIn(const Location& l, AstArray<AstLocal*> v, AstArray<AstExpr*> e, AstStatBlock* b, const Location& i, const Location& d)
        : AstStat(Kind, l), vars(v), values(e), body(b), inLocation(i), doLocation(d) {}
};

struct AstStatAssign : AstStat {
    static constexpr AstKind Kind = AstKind::StatAssign;
    AstArray<AstExpr*> vars;
    AstArray<AstExpr*> values;
    AstStatAssign(const Location& l, AstArray<AstExpr*> v, AstArray<AstExpr*> e) : AstStat(Kind, l), vars(v), values(e) {}
};

struct AstStatCompoundAssign : AstStat {
    static constexpr AstKind Kind = AstKind::StatCompoundAssign;
    BinaryOp op;
    AstExpr* var;
    AstExpr* value;
    AstStatCompoundAssign(const Location& l, BinaryOp o, AstExpr* v, AstExpr* e) : AstStat(Kind, l), op(o), var(v), value(e) {}
};

// function a.b.c:d() ... end; name is an AstExprGlobal, AstExprLocal or AstExprIndexName chain.
struct AstStatFunction : AstStat {
    static constexpr AstKind Kind = AstKind::StatFunction;
    AstExpr* name;
    AstExprFunction* func;
    AstStatFunction(const Location& l, AstExpr* n, AstExprFunction* f) : AstStat(Kind, l), name(n), func(f) {}
};

struct AstStatLocalFunction : AstStat {
    static constexpr AstKind Kind = AstKind::StatLocalFunction;
    AstLocal* name;
    AstExprFunction* func;
    AstStatLocalFunction(const Location& l, AstLocal* n, AstExprFunction* f) : AstStat(Kind, l), name(n), func(f) {}
};

struct AstStatTypeAlias : AstStat {
    static constexpr AstKind Kind = AstKind::StatTypeAlias;
    AstName name;
    Location nameLocation;
    AstArray<AstGenericType*> generics;
    AstArray<AstGenericTypePack*> genericPacks;
    bool hasGenericList = false; // written with <...> (possibly empty)
    AstType* type;
    bool exported;
    AstStatTypeAlias(const Location& l, AstName n, const Location& nl, AstType* t, bool e)
        : AstStat(Kind, l), name(n), nameLocation(nl), type(t), exported(e) {}
};

struct AstStatTypeFunction : AstStat {
    static constexpr AstKind Kind = AstKind::StatTypeFunction;
    AstName name;
    Location nameLocation;
    AstExprFunction* body;
    bool exported;
    AstStatTypeFunction(const Location& l, AstName n, const Location& nl, AstExprFunction* b, bool e)
        : AstStat(Kind, l), name(n), nameLocation(nl), body(b), exported(e) {}
};

struct AstStatError : AstStat {
    static constexpr AstKind Kind = AstKind::StatError;
    AstArray<AstExpr*> expressions;
    AstArray<AstStat*> statements;
    uint32_t messageIndex;
    AstStatError(const Location& l, AstArray<AstExpr*> e, AstArray<AstStat*> s, uint32_t m)
        : AstStat(Kind, l), expressions(e), statements(s), messageIndex(m) {}
};

// ---- types

// Name, Module.Name, Name<params>; 'nil' is a reference named nil.
struct AstTypeReference : AstType {
    static constexpr AstKind Kind = AstKind::TypeReference;
    AstName prefix; // empty when there is none
    Location prefixLocation;
    AstName name;
    Location nameLocation;
    bool hasParameterList = false;
    AstArray<AstTypeOrPack> parameters;
    AstTypeReference(const Location& l, AstName p, AstName n, const Location& nl) : AstType(Kind, l), prefix(p), name(n), nameLocation(nl) {}
};

enum class AstAccess : uint8_t { ReadWrite, Read, Write };

struct AstTableProp {
    AstName name;
    Location location;
    AstType* type;
    AstAccess access;
    bool stringKey;  // written ["name"]: T
    char separator;  // ',', ';' or 0
};

struct AstTableIndexer {
    AstType* indexType; // the 'number' reference for the array form {T}
    AstType* resultType;
    Location location;
    AstAccess access;
    bool arrayForm;  // written {T}
    char separator;  // ',', ';' or 0
};

struct AstTypeTable : AstType {
    static constexpr AstKind Kind = AstKind::TypeTable;
    AstArray<AstTableProp> props;
    AstTableIndexer* indexer = nullptr;
    uint32_t indexerPosition = 0; // number of props written before the indexer
    AstTypeTable(const Location& l, AstArray<AstTableProp> p, AstTableIndexer* i) : AstType(Kind, l), props(p), indexer(i) {}
};

struct AstArgumentName {
    AstName name; // empty when the argument is unnamed
    Location location;
};

struct AstTypeFunction : AstType {
    static constexpr AstKind Kind = AstKind::TypeFunction;
    AstArray<AstAttr*> attributes;
    AstArray<AstGenericType*> generics;
    AstArray<AstGenericTypePack*> genericPacks;
    AstTypeList argTypes;
    AstArray<AstArgumentName> argNames; // one per argTypes.types entry
    AstTypePack* returnTypes;
    AstTypeFunction(const Location& l, AstTypeList a, AstTypePack* r) : AstType(Kind, l), argTypes(a), returnTypes(r) {}
};

struct AstTypeTypeof : AstType {
    static constexpr AstKind Kind = AstKind::TypeTypeof;
    AstExpr* expr;
    AstTypeTypeof(const Location& l, AstExpr* e) : AstType(Kind, l), expr(e) {}
};

struct AstTypeUnion : AstType {
    static constexpr AstKind Kind = AstKind::TypeUnion;
    AstArray<AstType*> types;
    bool leadingBar = false; // written | A | B
    AstTypeUnion(const Location& l, AstArray<AstType*> t) : AstType(Kind, l), types(t) {}
};

struct AstTypeIntersection : AstType {
    static constexpr AstKind Kind = AstKind::TypeIntersection;
    AstArray<AstType*> types;
    bool leadingAmpersand = false;
    AstTypeIntersection(const Location& l, AstArray<AstType*> t) : AstType(Kind, l), types(t) {}
};

// T?
struct AstTypeOptional : AstType {
    static constexpr AstKind Kind = AstKind::TypeOptional;
    AstType* type;
    AstTypeOptional(const Location& l, AstType* t) : AstType(Kind, l), type(t) {}
};

struct AstTypeSingletonBool : AstType {
    static constexpr AstKind Kind = AstKind::TypeSingletonBool;
    bool value;
    AstTypeSingletonBool(const Location& l, bool v) : AstType(Kind, l), value(v) {}
};

struct AstTypeSingletonString : AstType {
    static constexpr AstKind Kind = AstKind::TypeSingletonString;
    AstArray<char> value;
    bool longString;
    AstTypeSingletonString(const Location& l, AstArray<char> v, bool ls) : AstType(Kind, l), value(v), longString(ls) {}
};

struct AstTypeGroup : AstType {
    static constexpr AstKind Kind = AstKind::TypeGroup;
    AstType* type;
    AstTypeGroup(const Location& l, AstType* t) : AstType(Kind, l), type(t) {}
};

struct AstTypeError : AstType {
    static constexpr AstKind Kind = AstKind::TypeError;
    AstArray<AstType*> types;
    uint32_t messageIndex;
    AstTypeError(const Location& l, AstArray<AstType*> t, uint32_t m) : AstType(Kind, l), types(t), messageIndex(m) {}
};

// (A, B, ...C) or a single unparenthesized type in a return position.
struct AstTypePackExplicit : AstTypePack {
    static constexpr AstKind Kind = AstKind::TypePackExplicit;
    AstTypeList typeList;
    bool parenthesized;
    AstTypePackExplicit(const Location& l, AstTypeList t, bool p) : AstTypePack(Kind, l), typeList(t), parenthesized(p) {}
};

// ...T
struct AstTypePackVariadic : AstTypePack {
    static constexpr AstKind Kind = AstKind::TypePackVariadic;
    AstType* variadicType;
    AstTypePackVariadic(const Location& l, AstType* t) : AstTypePack(Kind, l), variadicType(t) {}
};

// T...
struct AstTypePackGeneric : AstTypePack {
    static constexpr AstKind Kind = AstKind::TypePackGeneric;
    AstName genericName;
    AstTypePackGeneric(const Location& l, AstName n) : AstTypePack(Kind, l), genericName(n) {}
};

} // namespace brivel::luau
