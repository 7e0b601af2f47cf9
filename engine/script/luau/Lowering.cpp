#include "script/luau/Lowering.h"

#include "script/luau/Ast.h"
#include "script/luau/AstChildren.h"
#include "script/luau/LuaWriter.h"
#include "script/luau/Parser.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace brivel::luau {

namespace {

// Luau's own limits, which give compile errors.
constexpr size_t kMaxLocals = 200;
constexpr size_t kMaxUpvalues = 200;
constexpr size_t kMaxRegisters = 255;
// Multiple assignments with up to this many targets are written so that they assign left to right.
constexpr size_t kOrderedAssignMax = 16;
// LuaJIT's upvalue limit, below Luau's: the excess is spilled into tables.
constexpr size_t kJitMaxUpvalues = 60;
constexpr size_t kJitMaxLocals = 200;

struct CompileError {
    uint32_t line; // from 0
    std::string message;
};

enum Helper : uint8_t {
    HelperBudget,
    HelperIdiv,
    HelperIter,
    HelperString,
    HelperMethod,
    HelperReturn,
    HelperConcat,
    HelperStep,
    HelperNamecall,
    HelperCompare,
    HelperCompareOnce,
    HelperLong, // the long-text flag: false in the chunk, the runtime's own once joined
    HelperJoin,
    HelperSelect, // select, which counts the values of a function's `...`
    HelperCount
};
const char* const kHelperNames[HelperCount] = {"__lw_T", "__lw_D", "__lw_I", "__lw_S", "__lw_M", "__lw_R", "__lw_C",
                                               "__lw_Z", "__lw_N", "__lw_Q", "__lw_P", "__lw_L", "__lw_J", "__lw_V"};
const char* const kHelperFields[HelperCount] = {"t", "d", "i", "s", "m", "r", "c", "z", "n", "q", "p", nullptr, "j", "v"};

// The budget checks count down: at each function entry __lw_n, an upvalue the runtime's `join` makes
// the one count of every chunk of the state; at each loop head the function's own __lw_k, a local
// that compiled traces keep in a register. Each check takes from its count the work of the code it
// runs before the next check (a Weigher's), and calls the runtime's budget when the count is no
// longer above 0 (__lw_n) or above __lw_W (__lw_k): that is 0, or a number above any count once the
// deadline has passed (the runtime's own flag, joined as __lw_n is). Once it has passed, __lw_n is
// set below any count too. The budget reads the clock as the work adds up and gives the next count.
constexpr const char* kLoopCount = "__lw_k";
// The entry check's copy of the call count, in functions without a loop count to hold it.
constexpr const char* kEntryCopy = "__lw_e";
// A function with loops starts them with a count its entry pays for: enough for this many passes of
// its heaviest loop (within these bounds), so that a short loop calls no budget.
constexpr size_t kFirstLoopPasses = 16;
constexpr size_t kLeastFirstLoopCount = 4096;
constexpr size_t kMostFirstLoopCount = size_t{1} << 22;

// Locals and upvalues that the helpers of `mask` take: one each, and the budget's call count and flag.
uint32_t helperSlots(uint32_t mask) {
    uint32_t slots = 2 * ((mask >> HelperBudget) & 1u);
    for (int h = 0; h < HelperCount; ++h)
        slots += (mask >> h) & 1u;
    return slots;
}

// A text joined by `..` or written by interpolation: the bytes written out, and the pieces that are
// not (the runtime converts numbers and measures texts as it joins them).
struct JoinedText {
    size_t written = 0;
    size_t measured = 0;
};

// Longer than any number's text: the runtime converts numbers without measuring them.
constexpr size_t kNumberText = 32;

// The length each measured text is checked against: the joined text can only be long when one of
// its pieces not written out reaches it, and numbers never do; a text that does sets the long-text
// flag. 0 when the pieces written out are long on their own, or when a number's text could reach
// that length: the chunk then sets the flag as it starts.
size_t shortPiece(const JoinedText& t) {
    if (t.written >= kLongText)
        return 0;
    if (t.measured == 0)
        return kLongText;
    size_t piece = (kLongText - t.written + t.measured - 1) / t.measured;
    return piece <= kNumberText ? 0 : piece;
}

// The operands of a chain of `..`, left to right (the chain is parsed right-nested).
std::vector<const AstExpr*> concatOperands(const AstExprBinary* b) {
    std::vector<const AstExpr*> operands;
    const AstExpr* rest = b;
    while (const auto* c = rest->as<AstExprBinary>()) {
        if (c->op != BinaryOp::Concat)
            break;
        operands.push_back(c->left);
        rest = c->right;
    }
    operands.push_back(rest);
    return operands;
}

JoinedText joinedText(const std::vector<const AstExpr*>& operands) {
    JoinedText t;
    for (const AstExpr* e : operands) {
        if (const auto* s = e->as<AstExprConstantString>())
            t.written += s->value.size;
        else
            ++t.measured;
    }
    return t;
}

// `target ..= value`: the target and the value joined.
JoinedText compoundText(const AstStatCompoundAssign* s) {
    JoinedText t;
    t.measured = 1;
    if (const auto* v = s->value->as<AstExprConstantString>())
        t.written = v->value.size;
    else
        ++t.measured;
    return t;
}

JoinedText joinedText(const AstExprInterpString* s) {
    JoinedText t;
    for (const AstArray<char>& piece : s->strings)
        t.written += piece.size;
    t.measured = s->expressions.size;
    return t;
}

// A numeric loop step written as a nonzero number, whose direction LuaJIT reads as Luau does.
bool isNonzeroStep(const AstExpr* e) {
    if (const auto* u = e->as<AstExprUnary>(); u && u->op == UnaryOp::Minus)
        e = u->expr;
    const auto* n = e->as<AstExprConstantNumber>();
    return n && n->value != 0;
}

struct FunctionInfo {
    uint32_t depth = 0;
    std::vector<const AstLocal*> upvalues; // in order of first reference
    std::unordered_set<const AstLocal*> upvalueSet;
    uint32_t helpers = 0; // mask of helpers used here or in nested functions
    size_t jitPeak = 0;   // most locals LuaJIT holds at once, loop control slots and temporaries included
    bool loopCount = false; // has loops with budget checks, so a loop count of its own
};

// How a generic for loop is written out.
enum class ForInMode : uint8_t {
    Verbatim,  // pairs(...), ipairs(...) or next, ...: the iterator is already a function
    NextLocal,  // through a local named `next`, which keeps LuaJIT's specialised table traversal
    PairsLocal, // the same through a local named `pairs`, when the loop mentions `next`
    Wrapped,    // through the iteration helper, when the loop mentions both
};

std::string renamed(std::string_view name) {
    if (name.substr(0, kReservedPrefix.size()) == kReservedPrefix || name == "goto") {
        std::string out(kReservedPrefix);
        out += 'u';
        out += name;
        return out;
    }
    return std::string(name);
}

bool isGoto(AstName name) { return name == "goto"; }

// `.name` after an object, or `["goto"]` for the name LuaJIT reserves.
std::string fieldText(AstName name) { return isGoto(name) ? "[\"goto\"]" : "." + std::string(name.view()); }

bool isCallOrVarargs(const AstExpr* e) { return e->is<AstExprCall>() || e->is<AstExprVarargs>(); }

// A method call whose object may be one of the engine's: it goes through the runtime's check, so
// that a member that is not a method is reported as the object's member error. Strings and tables
// written out are neither.
bool needsNamecall(const AstExprCall* c) {
    if (!c->self)
        return false;
    const auto* method = c->func->as<AstExprIndexName>();
    if (!method || isGoto(method->index))
        return false;
    const AstExpr* object = method->expr;
    while (const auto* g = object->as<AstExprGroup>())
        object = g->expr;
    return !(object->is<AstExprConstantString>() || object->is<AstExprInterpString>() || object->is<AstExprTable>());
}

// `return f(x)`, which LuaJIT makes a tail call (dropping the caller's frame) and Luau does not, and
// `return ..., f(x)`: the values f returns are passed on through the runtime, which keeps the
// caller's frame and counts them.
bool endsInCall(const AstStatReturn* r) { return r->list.size >= 1 && r->list[r->list.size - 1]->is<AstExprCall>(); }

// Calls f(child) for each child expression and statement of node that runs: a function's body but
// not its attributes, no types (nor the expressions of typeof), nothing of a type function.
template <class F>
void forEachRunChild(const AstNode* node, F&& f) {
    if (const auto* function = node->as<AstExprFunction>()) {
        f(function->body);
        return;
    }
    if (node->is<AstStatTypeFunction>())
        return;
    forEachChild(node, [&](AstNode* child) {
        if (isExpr(child->kind) || isStat(child->kind))
            f(child);
    });
}

// ---- order comparisons

bool isArithmetic(BinaryOp op) {
    switch (op) {
    case BinaryOp::Add:
    case BinaryOp::Sub:
    case BinaryOp::Mul:
    case BinaryOp::Div:
    case BinaryOp::FloorDiv:
    case BinaryOp::Mod:
    case BinaryOp::Pow: return true;
    default: return false;
    }
}

bool isOrderComparison(BinaryOp op) {
    return op == BinaryOp::CompareLt || op == BinaryOp::CompareLe || op == BinaryOp::CompareGt || op == BinaryOp::CompareGe;
}

// How an order comparison (<, <=, >, >=) is written. LuaJIT compares two texts itself, up to the
// shorter one's length, and reads no clock: one operand goes through the runtime's check of a long
// text, unless an operand bounds the work. One checked operand is enough, since the shorter text
// bounds it. A flagged check runs only once a long text may exist in the state (the flag __lw_L):
// `(L and Q(x) or x)` for an operand that reads the same twice (a local), else, for the right one,
// `(L and P(x) or x)`, which reads it once: P never answers nil or false, but true in their place
// (a comparison with any of them fails, under another name).
// The operands are read in Luau's order, which is LuaJIT's for the comparison written plainly: a
// local of the function the comparison is in lives in a register, read when the comparison runs,
// after the right operand is made; anything else (an upvalue, a global, a field, a call) is read
// where it stands. The flag is read after every operand that is read before it, so a long text among
// them has already set it; an operand read after it is checked, or is bounded by one read before.
// A local on the left that lives in a register, checked, is written after the right operand, with
// the comparison turned around (`x < f()` as `f() > (L and Q(x) or x)`): the same comparison, the
// same metamethod called with the same operands, the same error.
struct ComparisonCheck {
    enum Kind : uint8_t {
        None,    // an operand bounds the work
        Flagged, // checked once the flag is set
        Always,  // checked whatever the flag (a text written out is long: the flag is set anyway)
    };
    Kind kind = None;
    const AstExpr* operand = nullptr; // the operand checked
    bool rereadable = false;          // Flagged: the operand is a local, read twice
    bool turned = false;              // written right operand first, with the operator turned around
};

// Operands that bound the work are short texts written out and values that are never texts: nil,
// booleans, the results of `not` and of comparisons, tables and functions written out, and numbers
// the lowering can prove. Those are number constants, numeric loop variables and locals declared
// with `local` whose every value is such a number, and arithmetic between them: numbers call no
// metamethod. A local counts as a number only when every way it gets a value is seen: its
// declaration, and the assignments to it anywhere (scripts cannot reach a local but through its
// name). Any other binding, whose first value comes from elsewhere, can hold anything: parameters and
// `self` (the caller's values), the variables of `for ... in` (the iterator's), local functions, and
// whatever kind of binding this list does not name. Types written on locals are not proof, since
// nothing enforces them.
class ComparisonChecks {
public:
    explicit ComparisonChecks(const AstStatBlock* root) {
        collect(root);
        // The largest set of declared locals whose values all give numbers when they hold numbers.
        for (bool changed = true; changed;) {
            changed = false;
            for (auto it = numbers_.begin(); it != numbers_.end();) {
                bool number = true;
                for (const Assigned& a : assigned_[*it])
                    number = number && givesNumber(a);
                if (number) {
                    ++it;
                } else {
                    it = numbers_.erase(it);
                    changed = true;
                }
            }
        }
    }

    ComparisonCheck check(const AstExprBinary* b) const {
        ComparisonCheck c;
        if (!isOrderComparison(b->op) || bounds(b->left) || bounds(b->right))
            return c;
        if (inner(b->left)->is<AstExprConstantString>() || inner(b->right)->is<AstExprConstantString>()) {
            // A long text written out: the chunk sets the flag as it starts. Nothing is made between
            // the two operands.
            c.kind = ComparisonCheck::Always;
            c.operand = inner(b->left)->is<AstExprConstantString>() ? b->right : b->left;
            return c;
        }
        c.kind = ComparisonCheck::Flagged;
        const auto* left = inner(b->left)->as<AstExprLocal>();
        if (inner(b->right)->is<AstExprLocal>()) {
            c.operand = b->right;
            c.rereadable = true;
        } else if (left) {
            // An upvalue is read where it stands; a register, after the right operand.
            c.operand = b->left;
            c.rereadable = true;
            c.turned = !left->upvalue;
        } else if (writtenTwice(b->right)) {
            c.operand = b->right;
        } else {
            c.kind = ComparisonCheck::Always;
            c.operand = b->left;
        }
        return c;
    }

private:
    struct Assigned {
        const AstExpr* value; // null: anything
        bool loop = false;    // a numeric loop's variable
        bool compound = false;
        BinaryOp op = BinaryOp::Add; // of a compound assignment
    };
    std::unordered_map<const AstLocal*, std::vector<Assigned>> assigned_;
    std::unordered_set<const AstLocal*> numbers_; // candidates: the locals of `local` and numeric `for`

    static const AstExpr* inner(const AstExpr* e) {
        for (;;) {
            if (const auto* g = e->as<AstExprGroup>())
                e = g->expr;
            else if (const auto* t = e->as<AstExprTypeAssertion>())
                e = t->expr;
            else
                return e;
        }
    }

    // An operand the right-hand form can write twice (one copy runs): on one line, so that both copies
    // keep its line, and without functions or comparisons, whose copies would nest.
    static bool writtenTwice(const AstExpr* e) {
        if (e->location.begin.line != e->location.end.line)
            return false;
        bool plain = true;
        auto walk = [&](auto& self, const AstNode* n) -> void {
            if (n->is<AstExprFunction>())
                plain = false;
            if (const auto* b = n->as<AstExprBinary>(); b && isOrderComparison(b->op))
                plain = false;
            if (plain)
                forEachRunChild(n, [&](const AstNode* child) { self(self, child); });
        };
        walk(walk, e);
        return plain;
    }

    bool givesNumber(const Assigned& a) const {
        if (a.loop)
            return true;
        if (!a.value)
            return false;
        if (a.compound)
            return isArithmetic(a.op) && isNumber(a.value);
        return isNumber(a.value);
    }

    bool isNumber(const AstExpr* e) const {
        e = inner(e);
        switch (e->kind) {
        case AstKind::ExprConstantNumber: return true;
        case AstKind::ExprLocal: return numbers_.count(static_cast<const AstExprLocal*>(e)->local) != 0;
        case AstKind::ExprUnary: {
            const auto* u = static_cast<const AstExprUnary*>(e);
            return u->op == UnaryOp::Minus && isNumber(u->expr);
        }
        case AstKind::ExprBinary: {
            const auto* b = static_cast<const AstExprBinary*>(e);
            return isArithmetic(b->op) && isNumber(b->left) && isNumber(b->right);
        }
        case AstKind::ExprIfElse: {
            const auto* i = static_cast<const AstExprIfElse*>(e);
            return isNumber(i->trueExpr) && isNumber(i->falseExpr);
        }
        default: return false;
        }
    }

    bool bounds(const AstExpr* e) const {
        e = inner(e);
        if (isNumber(e))
            return true;
        switch (e->kind) {
        case AstKind::ExprConstantString: return static_cast<const AstExprConstantString*>(e)->value.size < kLongText;
        case AstKind::ExprConstantNil:
        case AstKind::ExprConstantBool:
        case AstKind::ExprTable:
        case AstKind::ExprFunction: return true;
        case AstKind::ExprUnary: {
            const auto* u = static_cast<const AstExprUnary*>(e);
            // A text written out and negated is read as a number, or fails.
            return u->op == UnaryOp::Not || (u->op == UnaryOp::Minus && inner(u->expr)->is<AstExprConstantString>());
        }
        case AstKind::ExprBinary: {
            const auto* b = static_cast<const AstExprBinary*>(e);
            // `a and b` gives a only when it is nil or false.
            if (b->op == BinaryOp::And)
                return bounds(b->right);
            if (b->op == BinaryOp::Or)
                return bounds(b->left) && bounds(b->right);
            return !isArithmetic(b->op) && b->op != BinaryOp::Concat;
        }
        case AstKind::ExprIfElse: {
            const auto* i = static_cast<const AstExprIfElse*>(e);
            return bounds(i->trueExpr) && bounds(i->falseExpr);
        }
        default: return false;
        }
    }

    // Target i of a list assignment: its own expression, or anything (nil, or a further value of a
    // call or `...` at the list's end) past the list's end.
    void assignList(const AstArray<AstExpr*>& values, size_t i, const AstLocal* target) {
        assigned_[target].push_back(Assigned{i < values.size ? values[i] : nullptr});
    }

    // The statements that give a local a value: the declarations whose locals can be numbers, and
    // every assignment. A new kind of statement must be looked at here.
    static_assert(int(AstKind::StatError) - int(AstKind::StatBlock) == 17, "a new statement may give a local a value");

    void collect(const AstNode* n) {
        if (const auto* l = n->as<AstStatLocal>()) {
            for (size_t i = 0; i < l->vars.size; ++i) {
                numbers_.insert(l->vars[i]);
                assignList(l->values, i, l->vars[i]);
            }
        } else if (const auto* f = n->as<AstStatFor>()) {
            numbers_.insert(f->var);
            Assigned loop{nullptr};
            loop.loop = true;
            assigned_[f->var].push_back(loop);
        } else if (const auto* a = n->as<AstStatAssign>()) {
            for (size_t i = 0; i < a->vars.size; ++i)
                if (const auto* target = a->vars[i]->as<AstExprLocal>())
                    assignList(a->values, i, target->local);
        } else if (const auto* c = n->as<AstStatCompoundAssign>()) {
            if (const auto* target = c->var->as<AstExprLocal>()) {
                Assigned compound{c->value};
                compound.compound = true;
                compound.op = c->op;
                assigned_[target->local].push_back(compound);
            }
        } else if (const auto* s = n->as<AstStatFunction>()) {
            if (const auto* target = s->name->as<AstExprLocal>())
                assigned_[target->local].push_back(Assigned{nullptr});
        }
        forEachRunChild(n, [&](const AstNode* child) { collect(child); });
    }
};

// Values that are never nil or false.
bool isTruthy(const AstExpr* e) {
    switch (e->kind) {
    case AstKind::ExprConstantNumber:
    case AstKind::ExprConstantString:
    case AstKind::ExprTable:
    case AstKind::ExprFunction:
    case AstKind::ExprInterpString: return true;
    case AstKind::ExprConstantBool: return static_cast<const AstExprConstantBool*>(e)->value;
    case AstKind::ExprGroup: return isTruthy(static_cast<const AstExprGroup*>(e)->expr);
    case AstKind::ExprTypeAssertion: return isTruthy(static_cast<const AstExprTypeAssertion*>(e)->expr);
    case AstKind::ExprIfElse: {
        const auto* i = static_cast<const AstExprIfElse*>(e);
        return isTruthy(i->trueExpr) && isTruthy(i->falseExpr);
    }
    default: return false;
    }
}

// Expressions whose value two reads in a row see the same (no calls, no side effects).
bool isStable(const AstExpr* e) {
    switch (e->kind) {
    case AstKind::ExprLocal:
    case AstKind::ExprGlobal:
    case AstKind::ExprConstantNil:
    case AstKind::ExprConstantBool:
    case AstKind::ExprConstantNumber:
    case AstKind::ExprConstantString: return true;
    case AstKind::ExprGroup: return isStable(static_cast<const AstExprGroup*>(e)->expr);
    default: return false;
    }
}

const AstExpr* leftmost(const AstExpr* e) {
    for (;;) {
        if (const auto* call = e->as<AstExprCall>())
            e = call->func;
        else if (const auto* name = e->as<AstExprIndexName>())
            e = name->expr;
        else if (const auto* index = e->as<AstExprIndexExpr>())
            e = index->expr;
        else if (const auto* inst = e->as<AstExprInstantiate>())
            e = inst->expr;
        else
            return e;
    }
}

// Whether the written-out expression starts with '(' (a statement starting so needs a ';' before it).
bool startsWithParen(const AstExpr* e) {
    const AstExpr* first = leftmost(e);
    if (first->is<AstExprGroup>() || first->is<AstExprIfElse>() || first->is<AstExprInterpString>())
        return true;
    if (const auto* assertion = first->as<AstExprTypeAssertion>())
        return isCallOrVarargs(assertion->expr) || startsWithParen(assertion->expr);
    return false;
}

// Locals moved into tables: captured ones beyond LuaJIT's upvalue limit, and plain ones where a
// function would pass LuaJIT's local limit (which, unlike Luau's, counts loop control slots).
struct SpillSlot {
    uint32_t table; // number of the spill table
    uint32_t index; // from 1
};

struct SpillPlan {
    std::unordered_map<const AstLocal*, SpillSlot> slots;
    std::unordered_map<const AstStatBlock*, uint32_t> tables; // scope -> table number
    std::unordered_map<uint32_t, uint32_t> sizes;             // table number -> slots used

    void spill(const AstLocal* local, const AstStatBlock* scope) {
        if (slots.count(local))
            return;
        uint32_t table = tables.emplace(scope, uint32_t(tables.size() + 1)).first->second;
        slots[local] = SpillSlot{table, ++sizes[table]};
    }
};

// The first reference to one of `locals` below n, nested functions included.
const AstLocal* firstLocalIn(const AstNode* n, const std::unordered_set<const AstLocal*>& locals) {
    if (const auto* l = n->as<AstExprLocal>())
        return locals.count(l->local) ? l->local : nullptr;
    const AstLocal* found = nullptr;
    forEachRunChild(n, [&](const AstNode* child) {
        if (!found)
            found = firstLocalIn(child, locals);
    });
    return found;
}

// Whether an expression mentions a variable of the given name.
bool mentionsName(const AstNode* n, AstName name) {
    if (const auto* l = n->as<AstExprLocal>())
        return l->local->name == name;
    if (const auto* g = n->as<AstExprGlobal>())
        return g->name == name;
    if (n->is<AstExprFunction>())
        return true; // not worth walking: be conservative
    bool found = false;
    forEachRunChild(n, [&](const AstNode* child) { found = found || mentionsName(child, name); });
    return found;
}

// ---- analysis: scopes, upvalues, limits, loops

class Analyzer {
public:
    std::vector<std::unique_ptr<FunctionInfo>> functions; // functions[0] is the chunk
    std::unordered_map<const AstExprFunction*, FunctionInfo*> functionOf;
    std::unordered_map<const AstLocal*, const AstStatBlock*> scopeOf;
    std::unordered_map<const AstLocal*, uint32_t> depthOf;
    std::unordered_set<const AstStat*> loopsWithContinue;
    std::unordered_map<const AstStatRepeat*, size_t> repeatSplit; // first body statement with a continue
    std::unordered_map<const AstStatForIn*, ForInMode> forInModes;
    // Locals that spilling takes out of LuaJIT's count (single-name locals and local functions), by scope.
    std::unordered_map<const AstStatBlock*, std::vector<const AstLocal*>> spillable;
    std::unordered_map<const AstStatBlock*, FunctionInfo*> functionOfScope;
    uint32_t helpers = 0;
    bool budget = true;
    const ComparisonChecks* comparisons = nullptr;
    // The chunk writes out a long text, or joins one from pieces written out (or from so many pieces
    // that a number's text could reach its share): it sets the long-text flag as it starts.
    bool longText = false;

    // Walks the chunk; plan holds the spills decided so far (they change LuaJIT's local count).
    void run(AstStatBlock* root, const SpillPlan& plan) {
        plan_ = &plan;
        functions.push_back(std::make_unique<FunctionInfo>());
        stack_.push_back(functions.back().get());
        active_.push_back(0);
        jitActive_.push_back(0);
        if (budget) {
            // The chunk's own entry check, and the join of the flag its checks compare with.
            noteHelper(HelperBudget);
            helpers |= 1u << HelperJoin;
            jitLocals(0, 1);
        }
        block(root);
        functions[0]->jitPeak += helperSlots(helpers) + (functions[0]->loopCount ? 1 : 0);
    }

private:
    const SpillPlan* plan_ = nullptr;
    std::vector<FunctionInfo*> stack_;
    std::vector<size_t> active_;    // active locals of each function on the stack, as Luau counts them
    std::vector<size_t> jitActive_; // the same as LuaJIT counts them
    std::vector<const AstStat*> loops_;
    std::vector<const AstStatForIn*> forIns_; // generic loops whose text is being walked

    [[noreturn]] static void fail(const Location& at, std::string message) { throw CompileError{at.begin.line, std::move(message)}; }

    void noteHelper(Helper h) {
        helpers |= 1u << h;
        for (size_t i = 1; i < stack_.size(); ++i)
            stack_[i]->helpers |= 1u << h;
    }

    // A loop that mentions the name its iterator local would take cannot take it.
    void noteName(AstName name) {
        bool next = name == "next";
        if (!next && !(name == "pairs"))
            return;
        for (const AstStatForIn* f : forIns_) {
            ForInMode& mode = forInModes[f];
            if (mode == ForInMode::Verbatim || mode == ForInMode::Wrapped)
                continue;
            if (next) {
                if (mode == ForInMode::NextLocal)
                    mode = pairsMentioned_.count(f) ? ForInMode::Wrapped : ForInMode::PairsLocal;
            } else {
                pairsMentioned_.insert(f);
                if (mode == ForInMode::PairsLocal)
                    mode = ForInMode::Wrapped;
            }
        }
    }
    std::unordered_set<const AstStatForIn*> pairsMentioned_;

    void jitLocals(size_t n, size_t transient = 0) {
        jitActive_.back() += n;
        FunctionInfo* f = stack_.back();
        f->jitPeak = std::max(f->jitPeak, jitActive_.back() + transient);
    }

    void enterScope(const AstStatBlock* scope) {
        if (plan_->tables.count(scope))
            jitLocals(1);
    }

    void declare(AstLocal* local, const AstStatBlock* scope, bool spillableHere = false) {
        if (spillableHere) {
            spillable[scope].push_back(local);
            functionOfScope[scope] = stack_.back();
        }
        if (!spillableHere || !plan_->slots.count(local))
            jitLocals(1);
        noteName(local->name);
        scopeOf[local] = scope;
        depthOf[local] = uint32_t(stack_.size() - 1);
        if (++active_.back() > kMaxLocals)
            fail(local->location, "Out of local registers when trying to allocate " + std::string(local->name.view()) +
                                      ": exceeded limit " + std::to_string(kMaxLocals));
    }

    void reference(const AstLocal* local) {
        noteName(local->name);
        auto found = depthOf.find(local);
        if (found == depthOf.end())
            return;
        uint32_t depth = found->second;
        for (size_t i = stack_.size(); i-- > depth + 1;) {
            FunctionInfo* f = stack_[i];
            if (!f->upvalueSet.insert(local).second)
                break; // already captured here, so by every enclosing function too
            f->upvalues.push_back(local);
            if (f->upvalues.size() > kMaxUpvalues)
                fail(local->location, "Out of upvalue registers when trying to allocate " + std::string(local->name.view()) +
                                          ": exceeded limit " + std::to_string(kMaxUpvalues));
        }
    }

    void registers(const AstNode* at, size_t count) {
        if (active_.back() + count > kMaxRegisters)
            fail(at->location, "Out of registers when trying to allocate " + std::to_string(count) +
                                   " registers: exceeded limit " + std::to_string(kMaxRegisters));
    }

    void block(AstStatBlock* b) {
        size_t saved = active_.back(), jitSaved = jitActive_.back();
        enterScope(b);
        for (AstStat* s : b->body)
            stat(s, b);
        active_.back() = saved;
        jitActive_.back() = jitSaved;
    }

    // controlSlots: the hidden locals LuaJIT gives the loop.
    void loopBody(const AstStat* loop, AstStatBlock* body, AstArray<AstLocal*> vars, AstExpr* untilCondition, size_t controlSlots) {
        loops_.push_back(loop);
        size_t saved = active_.back(), jitSaved = jitActive_.back();
        jitLocals(controlSlots);
        enterScope(body);
        for (AstLocal* v : vars)
            declare(v, body);
        if (budget) {
            noteHelper(HelperBudget);
            stack_.back()->loopCount = true;
        }
        for (AstStat* s : body->body)
            stat(s, body);
        if (untilCondition)
            expr(untilCondition);
        active_.back() = saved;
        jitActive_.back() = jitSaved;
        loops_.pop_back();
    }

    void function(AstExprFunction* f) {
        auto info = std::make_unique<FunctionInfo>();
        info->depth = uint32_t(stack_.size());
        functionOf[f] = info.get();
        stack_.push_back(info.get());
        functions.push_back(std::move(info));
        active_.push_back(0);
        jitActive_.push_back(0);
        std::vector<const AstStat*> outerLoops;
        outerLoops.swap(loops_);
        enterScope(f->body);
        if (f->self)
            declare(f->self, f->body);
        for (AstLocal* a : f->args)
            declare(a, f->body);
        if (budget) {
            noteHelper(HelperBudget);
            jitLocals(0, 1); // the entry check's copy of the count
        }
        for (AstStat* s : f->body->body)
            stat(s, f->body);
        if (stack_.back()->loopCount)
            stack_.back()->jitPeak += 1;
        loops_.swap(outerLoops);
        active_.pop_back();
        jitActive_.pop_back();
        stack_.pop_back();
    }

    void exprs(const AstArray<AstExpr*>& list) {
        for (AstExpr* e : list)
            expr(e);
    }

    void node(AstNode* n, AstStatBlock* scope) {
        if (isStat(n->kind))
            stat(static_cast<AstStat*>(n), scope);
        else
            expr(static_cast<AstExpr*>(n));
    }

    void children(AstNode* n, AstStatBlock* scope) {
        forEachRunChild(n, [&](AstNode* child) { node(child, scope); });
    }

    void stat(AstStat* s, AstStatBlock* scope) {
        switch (s->kind) {
        case AstKind::StatBlock: block(static_cast<AstStatBlock*>(s)); break;
        case AstKind::StatWhile: {
            auto* w = static_cast<AstStatWhile*>(s);
            expr(w->condition);
            loopBody(s, w->body, {}, nullptr, 0);
            break;
        }
        case AstKind::StatRepeat: {
            auto* r = static_cast<AstStatRepeat*>(s);
            loopBody(s, r->body, {}, r->condition, 0);
            checkRepeat(r);
            break;
        }
        case AstKind::StatContinue:
            if (!loops_.empty())
                loopsWithContinue.insert(loops_.back());
            break;
        case AstKind::StatReturn:
            registers(s, static_cast<AstStatReturn*>(s)->list.size);
            if (endsInCall(static_cast<AstStatReturn*>(s)))
                noteHelper(HelperReturn);
            children(s, scope);
            break;
        case AstKind::StatLocal: {
            auto* l = static_cast<AstStatLocal*>(s);
            children(s, scope);
            for (AstLocal* v : l->vars)
                declare(v, scope, l->vars.size == 1);
            break;
        }
        case AstKind::StatFor: {
            auto* f = static_cast<AstStatFor*>(s);
            expr(f->from);
            expr(f->to);
            if (f->step) {
                expr(f->step);
                if (!isNonzeroStep(f->step))
                    noteHelper(HelperStep);
            }
            AstLocal* var = f->var;
            loopBody(s, f->body, AstArray<AstLocal*>{&var, 1}, nullptr, 3);
            break;
        }
        case AstKind::StatForIn: {
            auto* f = static_cast<AstStatForIn*>(s);
            forInModes[f] = chooseForIn(f);
            if (forInModes[f] != ForInMode::Verbatim)
                noteHelper(HelperIter);
            forIns_.push_back(f);
            exprs(f->values);
            loopBody(s, f->body, f->vars, nullptr, forInModes[f] == ForInMode::Verbatim ? 3 : 4);
            forIns_.pop_back();
            break;
        }
        case AstKind::StatAssign: {
            auto* a = static_cast<AstStatAssign*>(s);
            // The target's object and key when an if-expression is assigned; the parts and values of
            // an ordered multiple assignment.
            jitLocals(0, a->vars.size >= 2 && a->vars.size <= kOrderedAssignMax ? 3 * a->vars.size : 2);
            children(s, scope);
            break;
        }
        case AstKind::StatCompoundAssign:
            if (static_cast<AstStatCompoundAssign*>(s)->op == BinaryOp::FloorDiv)
                noteHelper(HelperIdiv);
            if (static_cast<AstStatCompoundAssign*>(s)->op == BinaryOp::Concat) {
                noteHelper(HelperConcat);
                if (shortPiece(compoundText(static_cast<AstStatCompoundAssign*>(s))) == 0)
                    longText = true;
            }
            jitLocals(0, 2); // the target's object and key
            children(s, scope);
            break;
        case AstKind::StatLocalFunction: {
            auto* f = static_cast<AstStatLocalFunction*>(s);
            declare(f->name, scope, true);
            function(f->func);
            break;
        }
        default: children(s, scope); break; // if, expression and function statements
        }
    }

    ForInMode chooseForIn(const AstStatForIn* f) {
        if (f->values.size >= 1) {
            const AstExpr* first = f->values[0];
            if (const auto* g = first->as<AstExprGlobal>(); g && g->name == "next" && f->values.size >= 2)
                return ForInMode::Verbatim;
            if (const auto* call = first->as<AstExprCall>(); call && f->values.size == 1 && !call->self)
                if (const auto* g = call->func->as<AstExprGlobal>(); g && (g->name == "pairs" || g->name == "ipairs"))
                    return ForInMode::Verbatim;
        }
        return ForInMode::NextLocal; // demoted to Wrapped when the loop mentions `next`
    }

    void expr(AstExpr* e) {
        switch (e->kind) {
        case AstKind::ExprLocal: reference(static_cast<AstExprLocal*>(e)->local); return;
        case AstKind::ExprGlobal: noteName(static_cast<AstExprGlobal*>(e)->name); return;
        case AstKind::ExprFunction: function(static_cast<AstExprFunction*>(e)); return;
        case AstKind::ExprVarargs:
            // The checks count the values of `...` that the code gives on as lists.
            if (budget)
                noteHelper(HelperSelect);
            return;
        case AstKind::ExprCall: {
            auto* c = static_cast<AstExprCall*>(e);
            registers(e, 1 + (c->self ? 1 : 0) + c->args.size);
            if (c->self)
                if (const auto* name = c->func->as<AstExprIndexName>(); name && isGoto(name->index))
                    noteHelper(HelperMethod);
            if (needsNamecall(c))
                noteHelper(HelperNamecall);
            break;
        }
        case AstKind::ExprBinary: {
            const auto* b = static_cast<AstExprBinary*>(e);
            if (b->op == BinaryOp::FloorDiv)
                noteHelper(HelperIdiv);
            if (b->op == BinaryOp::Concat) {
                // The whole chain at once: its operands are its children.
                std::vector<const AstExpr*> operands = concatOperands(b);
                JoinedText text = joinedText(operands);
                if (text.measured)
                    noteHelper(HelperConcat);
                if (shortPiece(text) == 0)
                    longText = true;
                for (const AstExpr* operand : operands)
                    expr(const_cast<AstExpr*>(operand));
                return;
            }
            ComparisonCheck check = comparisons->check(b);
            if (check.kind == ComparisonCheck::Always || (check.kind == ComparisonCheck::Flagged && check.rereadable))
                noteHelper(HelperCompare);
            if (check.kind == ComparisonCheck::Flagged && !check.rereadable)
                noteHelper(HelperCompareOnce);
            if (check.kind == ComparisonCheck::Flagged) {
                noteHelper(HelperLong);
                helpers |= 1u << HelperJoin; // the chunk's own: no function takes it as an upvalue
            }
            break;
        }
        case AstKind::ExprInterpString: {
            const auto* i = static_cast<AstExprInterpString*>(e);
            if (i->expressions.size)
                noteHelper(HelperString);
            if (shortPiece(joinedText(i)) == 0)
                longText = true;
            break;
        }
        case AstKind::ExprConstantString:
            if (static_cast<AstExprConstantString*>(e)->value.size >= kLongText)
                longText = true;
            break;
        default: break;
        }
        children(e, nullptr);
    }

    // The first continue inside s that belongs to the loop s is in: nested loops and functions
    // have their own.
    static const AstStat* findContinue(const AstStat* s) {
        if (s->is<AstStatContinue>())
            return s;
        const AstStat* found = nullptr;
        if (s->is<AstStatBlock>() || s->is<AstStatIf>())
            forEachChild(s, [&](AstNode* child) {
                if (!found && isStat(child->kind))
                    found = findContinue(static_cast<const AstStat*>(child));
            });
        return found;
    }

    void checkRepeat(const AstStatRepeat* r) {
        if (!loopsWithContinue.count(r))
            return;
        const AstArray<AstStat*>& body = r->body->body;
        size_t first = body.size;
        const AstStat* cont = nullptr;
        for (size_t i = 0; i < body.size && !cont; ++i)
            if ((cont = findContinue(body[i])))
                first = i;
        if (!cont)
            return;
        std::unordered_set<const AstLocal*> later;
        for (size_t i = first + 1; i < body.size; ++i) {
            if (const auto* l = body[i]->as<AstStatLocal>())
                later.insert(l->vars.begin(), l->vars.end());
            else if (const auto* lf = body[i]->as<AstStatLocalFunction>())
                later.insert(lf->name);
        }
        if (const AstLocal* undefined = later.empty() ? nullptr : firstLocalIn(r->condition, later))
            fail(r->condition->location, "Local " + std::string(undefined->name.view()) +
                                             " used in the repeat..until condition is undefined because continue statement on line " +
                                             std::to_string(cont->location.begin.line + 1) + " jumps over it");
        repeatSplit[r] = first;
    }
};

// ---- upvalue spilling

// Moves captured locals into per-scope tables until no function needs more upvalues than LuaJIT has.
// A scope's table is made each time the scope is entered, so loop iterations keep their own copies.
void planSpills(const Analyzer& analysis, SpillPlan& plan) {
    for (const auto& f : analysis.functions) {
        uint32_t helpers = helperSlots(f->helpers);
        for (;;) {
            size_t count = helpers;
            std::unordered_set<uint32_t> tablesUsed;
            std::unordered_map<const AstStatBlock*, size_t> perScope;
            for (const AstLocal* l : f->upvalues) {
                auto slot = plan.slots.find(l);
                if (slot != plan.slots.end()) {
                    tablesUsed.insert(slot->second.table);
                } else {
                    ++count;
                    ++perScope[analysis.scopeOf.at(l)];
                }
            }
            count += tablesUsed.size();
            if (count <= kJitMaxUpvalues)
                break;
            const AstStatBlock* best = nullptr;
            size_t bestSize = 1;
            for (const auto& [scope, n] : perScope)
                if (n > bestSize || (n == bestSize && best && scope->location.begin < best->location.begin)) {
                    best = scope;
                    bestSize = n;
                }
            if (!best)
                break; // nothing left to gain; LuaJIT reports the limit
            for (const AstLocal* l : f->upvalues)
                if (analysis.scopeOf.at(l) == best)
                    plan.spill(l, best);
        }
    }
}

// Spills the largest scope of each function that LuaJIT would refuse for its locals. Returns whether
// anything changed (the caller then walks again to recount).
bool spillLocals(const Analyzer& analysis, SpillPlan& plan) {
    bool changed = false;
    for (const auto& f : analysis.functions) {
        if (f->jitPeak <= kJitMaxLocals)
            continue;
        const AstStatBlock* best = nullptr;
        size_t bestCount = 1;
        for (const auto& [scope, locals] : analysis.spillable) {
            if (analysis.functionOfScope.at(scope) != f.get())
                continue;
            size_t count = 0;
            for (const AstLocal* l : locals)
                count += plan.slots.count(l) ? 0 : 1;
            if (count > bestCount || (count == bestCount && best && scope->location.begin < best->location.begin)) {
                best = scope;
                bestCount = count;
            }
        }
        if (!best)
            continue;
        for (const AstLocal* l : analysis.spillable.at(best))
            plan.spill(l, best);
        changed = true;
    }
    return changed;
}

// ---- work between budget checks

// What a budget check pays for: the code that runs from the check to the next one, in the units the
// budget counts (about a nanosecond of the slowest work of each kind). A loop's passes have a check of
// their own, and so has a function's entry, so the code a check pays for holds no loop body and no
// function body, but a loop's setup (its limits, its iterator). Both branches of an `if` count. A
// block whose statements come to more than kRunWork is cut into runs of statements, each but the first
// after a check of its own; what runs a block pays for its first run. Work that grows with its input
// is charged where it is done: by library functions, by the runtime's helpers (a long text joined or
// compared once one may exist, the values a returned call passes on), and by a function's entry for
// the values of its `...` that it gives on as lists.
struct Work {
    size_t units = 0;
    uint32_t varargLists = 0; // uses of `...` as a list: each copies every value

    Work& operator+=(const Work& o) {
        units += o.units;
        varargLists += o.varargLists;
        return *this;
    }
};

namespace weights {
constexpr size_t kNode = 2;            // a constant, a local, a jump, an operator on numbers
constexpr size_t kIndex = 8;           // a field, global or element read or written
constexpr size_t kCall = 64;           // a call, with what a library function does before its input grows
constexpr size_t kMethodCheck = 32;    // the method-call check of an object that may be the engine's
constexpr size_t kMade = 64;           // a table or function made (their memory is counted apart)
constexpr size_t kLength = 64;         // `#`: a search for the table's border
constexpr size_t kCompareTexts = 8192; // an order comparison LuaJIT may make itself of two texts under 64 KiB
constexpr size_t kJoinedBytes = 4;     // bytes per unit of a join LuaJIT makes, copied and hashed
constexpr size_t kValue = 2;           // a value of a list passed on (the VM's kValueWork)
} // namespace weights

// Runs of statements longer than this are cut by a check.
constexpr size_t kRunWork = size_t{1} << 20;

// The bytes a join may make unmeasured: the pieces written out, and each measured piece shorter than
// the length it is checked against (numbers are shorter still).
size_t joinWork(const JoinedText& t) {
    size_t piece = shortPiece(t);
    size_t threshold = piece == 0 ? kLongText : piece;
    size_t bytes = std::min(t.written + t.measured * threshold, t.written + kLongText);
    return bytes / weights::kJoinedBytes + t.measured * weights::kCall;
}

class Weigher {
public:
    explicit Weigher(const ComparisonChecks& comparisons) : comparisons_(comparisons) {}

    struct Run {
        size_t first; // index of the run's first statement
        Work work;
    };

    // The runs of a block's statements (one, empty, for an empty block).
    const std::vector<Run>& runs(const AstStatBlock* b) {
        auto found = runs_.find(b);
        if (found != runs_.end())
            return found->second;
        std::vector<Run> cut{Run{0, {}}};
        for (size_t i = 0; i < b->body.size; ++i) {
            Work w = stat(b->body[i]);
            if (cut.back().work.units > 0 && cut.back().work.units + w.units > kRunWork)
                cut.push_back(Run{i, {}});
            cut.back().work += w;
        }
        return runs_.emplace(b, std::move(cut)).first->second;
    }

    Work first(const AstStatBlock* b) { return runs(b).front().work; }

    // The heaviest pass of the loops of a function's body (not of the functions inside it).
    size_t heaviestPass(const AstStatBlock* b) {
        size_t heaviest = 0;
        for (const AstStat* s : b->body)
            heaviest = std::max(heaviest, heaviestPassIn(s));
        return heaviest;
    }

    // One pass of a loop: its condition or iterator call, and its body's first run.
    Work pass(const AstStat* loop) {
        Work w;
        w.units = weights::kNode;
        switch (loop->kind) {
        case AstKind::StatWhile: {
            const auto* l = static_cast<const AstStatWhile*>(loop);
            w += expr(l->condition);
            w += first(l->body);
            break;
        }
        case AstKind::StatRepeat: {
            const auto* l = static_cast<const AstStatRepeat*>(loop);
            w += expr(l->condition);
            w += first(l->body);
            break;
        }
        case AstKind::StatFor: w += first(static_cast<const AstStatFor*>(loop)->body); break;
        case AstKind::StatForIn: {
            const auto* l = static_cast<const AstStatForIn*>(loop);
            w.units += weights::kCall + l->vars.size * weights::kNode;
            w += first(l->body);
            break;
        }
        default: break;
        }
        return w;
    }

private:
    const ComparisonChecks& comparisons_;
    std::unordered_map<const AstStatBlock*, std::vector<Run>> runs_;

    size_t heaviestPassIn(const AstStat* s) {
        switch (s->kind) {
        case AstKind::StatBlock: return heaviestPass(static_cast<const AstStatBlock*>(s));
        case AstKind::StatIf: {
            const auto* i = static_cast<const AstStatIf*>(s);
            return std::max(heaviestPass(i->thenBody), i->elseBody ? heaviestPassIn(i->elseBody) : 0);
        }
        case AstKind::StatWhile: return std::max(pass(s).units, heaviestPass(static_cast<const AstStatWhile*>(s)->body));
        case AstKind::StatRepeat: return std::max(pass(s).units, heaviestPass(static_cast<const AstStatRepeat*>(s)->body));
        case AstKind::StatFor: return std::max(pass(s).units, heaviestPass(static_cast<const AstStatFor*>(s)->body));
        case AstKind::StatForIn: return std::max(pass(s).units, heaviestPass(static_cast<const AstStatForIn*>(s)->body));
        default: return 0;
        }
    }

    Work exprs(const AstArray<AstExpr*>& list, bool lastIsList) {
        Work w;
        for (size_t i = 0; i < list.size; ++i)
            w += expr(list[i], lastIsList && i + 1 == list.size);
        return w;
    }

    Work stat(const AstStat* s) {
        Work w;
        w.units = weights::kNode;
        switch (s->kind) {
        case AstKind::StatBlock: w += first(static_cast<const AstStatBlock*>(s)); break;
        case AstKind::StatIf: {
            const auto* i = static_cast<const AstStatIf*>(s);
            w += expr(i->condition);
            w += first(i->thenBody);
            if (i->elseBody)
                w += i->elseBody->is<AstStatBlock>() ? first(static_cast<const AstStatBlock*>(i->elseBody)) : stat(i->elseBody);
            break;
        }
        case AstKind::StatWhile: w += expr(static_cast<const AstStatWhile*>(s)->condition); break;
        case AstKind::StatFor: {
            const auto* f = static_cast<const AstStatFor*>(s);
            w += expr(f->from);
            w += expr(f->to);
            if (f->step)
                w += expr(f->step);
            w.units += weights::kCall; // a step that is not a nonzero number goes through the runtime
            break;
        }
        case AstKind::StatForIn: {
            const auto* f = static_cast<const AstStatForIn*>(s);
            w += exprs(f->values, true);
            w.units += weights::kCall; // the runtime's check of the iterator
            break;
        }
        case AstKind::StatReturn: {
            const auto* r = static_cast<const AstStatReturn*>(s);
            w += exprs(r->list, true);
            w.units += weights::kCall; // a returned call goes through the runtime
            break;
        }
        case AstKind::StatExpr: w += expr(static_cast<const AstStatExpr*>(s)->expr); break;
        case AstKind::StatLocal: {
            const auto* l = static_cast<const AstStatLocal*>(s);
            w += exprs(l->values, l->vars.size > l->values.size);
            w.units += l->vars.size * weights::kNode;
            break;
        }
        case AstKind::StatAssign: {
            const auto* a = static_cast<const AstStatAssign*>(s);
            w += exprs(a->vars, false);
            w += exprs(a->values, a->vars.size > a->values.size);
            w.units += a->vars.size * weights::kIndex;
            break;
        }
        case AstKind::StatCompoundAssign: {
            const auto* c = static_cast<const AstStatCompoundAssign*>(s);
            w += expr(c->var);
            w += expr(c->var);
            w += expr(c->value);
            w.units += c->op == BinaryOp::Concat ? joinWork(compoundText(c)) : operatorWork(c->op);
            break;
        }
        case AstKind::StatFunction: {
            const auto* f = static_cast<const AstStatFunction*>(s);
            w += expr(f->name);
            w.units += weights::kMade + weights::kIndex;
            break;
        }
        case AstKind::StatLocalFunction: w.units += weights::kMade; break;
        default: break; // break, continue, repeat (its passes pay), types
        }
        return w;
    }

    static size_t operatorWork(BinaryOp op) { return op == BinaryOp::FloorDiv ? weights::kCall : weights::kNode; }

    // `list`: the expression's values are all kept (the last of a call's arguments, a return list, a
    // table's items), where a call gives on every value it returns and `...` every value it holds.
    Work expr(const AstExpr* e, bool list = false) {
        Work w;
        w.units = weights::kNode;
        switch (e->kind) {
        case AstKind::ExprGroup: w += expr(static_cast<const AstExprGroup*>(e)->expr); break;
        case AstKind::ExprGlobal: w.units += weights::kIndex; break;
        case AstKind::ExprVarargs:
            if (list)
                ++w.varargLists;
            break;
        case AstKind::ExprCall: {
            const auto* c = static_cast<const AstExprCall*>(e);
            w.units += weights::kCall;
            if (c->self) {
                const auto* method = c->func->as<AstExprIndexName>();
                w += expr(method ? method->expr : c->func);
                w.units += weights::kIndex + (needsNamecall(c) ? weights::kMethodCheck + weights::kCall : 0);
            } else {
                w += expr(c->func);
            }
            w += exprs(c->args, true);
            break;
        }
        case AstKind::ExprIndexName: {
            w.units += weights::kIndex;
            w += expr(static_cast<const AstExprIndexName*>(e)->expr);
            break;
        }
        case AstKind::ExprIndexExpr: {
            const auto* i = static_cast<const AstExprIndexExpr*>(e);
            w.units += weights::kIndex;
            w += expr(i->expr);
            w += expr(i->index);
            break;
        }
        case AstKind::ExprFunction: w.units += weights::kMade; break;
        case AstKind::ExprTable: {
            const auto* t = static_cast<const AstExprTable*>(e);
            w.units += weights::kMade;
            for (size_t i = 0; i < t->items.size; ++i) {
                const auto& item = t->items[i];
                if (item.key)
                    w += expr(item.key);
                w += expr(item.value, !item.key && i + 1 == t->items.size);
                w.units += weights::kIndex;
            }
            break;
        }
        case AstKind::ExprUnary: {
            const auto* u = static_cast<const AstExprUnary*>(e);
            if (u->op == UnaryOp::Len)
                w.units += weights::kLength;
            w += expr(u->expr);
            break;
        }
        case AstKind::ExprBinary: {
            const auto* b = static_cast<const AstExprBinary*>(e);
            if (b->op == BinaryOp::Concat) {
                std::vector<const AstExpr*> operands = concatOperands(b);
                for (const AstExpr* operand : operands)
                    w += expr(operand);
                w.units += joinWork(joinedText(operands));
                break;
            }
            w += expr(b->left);
            w += expr(b->right);
            if (isOrderComparison(b->op))
                w.units += comparisons_.check(b).kind == ComparisonCheck::None ? weights::kNode
                                                                               : weights::kCompareTexts + weights::kCall;
            else
                w.units += operatorWork(b->op);
            break;
        }
        case AstKind::ExprTypeAssertion: w += expr(static_cast<const AstExprTypeAssertion*>(e)->expr, list); break;
        case AstKind::ExprIfElse: {
            const auto* i = static_cast<const AstExprIfElse*>(e);
            w += expr(i->condition);
            w += expr(i->trueExpr);
            w += expr(i->falseExpr);
            break;
        }
        case AstKind::ExprInterpString: {
            const auto* i = static_cast<const AstExprInterpString*>(e);
            for (const AstExpr* part : i->expressions)
                w += expr(part);
            w.units += joinWork(joinedText(i));
            break;
        }
        case AstKind::ExprInstantiate: w += expr(static_cast<const AstExprInstantiate*>(e)->expr, list); break;
        default: break; // constants, locals
        }
        return w;
    }
};

// ---- emission

class Emitter {
public:
    Emitter(const Analyzer& analysis, const SpillPlan& spills, const ComparisonChecks& comparisons,
            const LowerOptions& options)
        : a_(analysis), spills_(spills), comparisons_(comparisons), options_(options) {}

    // `enclosed`: the chunk takes the runtime table and returns the script's own function.
    std::string run(const AstStatBlock* root, size_t sizeHint, bool& enclosed) {
        root_ = root;
        w_.reserve(sizeHint + sizeHint / 4 + 256);
        enclosed = prelude();
        blockBody(root, {});
        if (enclosed)
            tok(closing_, w_.line());
        return w_.take();
    }

    size_t longestToken() const { return w_.longestToken(); }

private:
    const Analyzer& a_;
    const SpillPlan& spills_;
    const ComparisonChecks& comparisons_;
    const LowerOptions& options_;
    Weigher weigher_{comparisons_};
    const AstStatBlock* root_ = nullptr;
    std::string closing_;  // what ends the chunk's function
    LuaWriter w_;
    std::vector<uint32_t> loopLabels_; // label number of each enclosing loop (0: no continue)
    int functionExprDepth_ = 0;        // function expressions around the code being written
    uint32_t nextLabel_ = 0;
    uint32_t nextTemp_ = 0;
    bool blockStart_ = true; // no statement written yet in the current block

    // A statement that starts with '(' would continue the previous one as a call: separate it. LuaJIT
    // refuses an empty statement, so never right after a block opens or after another ';'.
    void separate(uint32_t line) {
        const std::string& text = w_.text();
        size_t last = text.find_last_not_of(" \n");
        if (!blockStart_ && last != std::string::npos && text[last] != ';')
            tok(";", line);
    }

    void tok(std::string_view text, uint32_t line) { w_.token(text, line); }
    void tok(std::string_view text, const Position& p) { w_.token(text, p.line); }

    // The helpers come from the runtime table the chunk is called with, which no script can name:
    // the chunk returns the script's code as a function of its own (closed by the caller), whose
    // upvalues they are. The call count is one too, closed once the chunk returns: compiled traces
    // access an open upvalue through a stack alias check. With the long-text flag, that function goes
    // through the runtime's join first, which makes its upvalue __lw_L the runtime's own flag: the
    // functions it makes share it. Returns whether there is such a function.
    bool prelude() {
        if (!a_.helpers && !a_.longText)
            return false;
        std::string names, fields;
        for (int h = 0; h < HelperCount; ++h) {
            if (!(a_.helpers & (1u << h)))
                continue;
            if (!names.empty()) {
                names += ", ";
                fields += ", ";
            }
            names += kHelperNames[h];
            fields += h == HelperLong ? std::string("false") : std::string(kRuntimeLocal) + "." + kHelperFields[h];
        }
        std::string open = "local " + std::string(kRuntimeLocal) + " = ...;";
        if (!names.empty())
            open += " local " + names + " = " + fields + ";";
        tok(open, 0);
        if (a_.longText)
            tok(std::string(kRuntimeLocal) + ".l();", 0);
        // LuaJIT's compiler takes an upvalue that is never assigned as a constant, and to read it
        // specialises the trace to the function it runs in, from that point on: the loads before
        // and after no longer match, and a loop's loads are no longer carried from one pass to the
        // next. The comparisons' check and flag, and the budget's flag, are read in plain loops that
        // read no other such upvalue, so they are assigned once here; the compiler then loads and
        // guards them.
        for (Helper h : {HelperCompare, HelperCompareOnce, HelperLong})
            if (a_.helpers & (1u << h))
                tok(std::string(kHelperNames[h]) + " = " + kHelperNames[h] + ";", 0);
        bool budget = a_.helpers & (1u << HelperBudget);
        if (budget)
            tok(std::string("local ") + kCallCount + ", " + kClockFlag + " = 0, 0; " + kClockFlag + " = " + kClockFlag + ";",
                0);
        bool join = a_.helpers & ((1u << HelperLong) | (1u << HelperBudget));
        tok(join ? std::string("return ") + kHelperNames[HelperJoin] + "(function(...)" : "return function(...)", 0);
        closing_ = join ? " end)" : " end";
        if (budget)
            entryBudget(0, *a_.functions[0], AstName(), root_);
        return true;
    }

    // `count - work` with the values of the function's `...` that the code gives on as lists.
    static std::string take(const std::string& count, const Work& w) {
        std::string taken = count + " - " + std::to_string(w.units);
        if (w.varargLists)
            taken = count + " - (" + std::to_string(w.units) + " + " + kHelperNames[HelperSelect] + "(\"#\", ...) * " +
                    std::to_string(size_t{w.varargLists} * weights::kValue) + ")";
        return taken;
    }

    // The check of the call count, read into the local `copy`: the count is left with what remains
    // while the budget runs, so a timeout raised there leaves the next check calling it again.
    static std::string callCheck(const std::string& copy, const Work& w, const std::string& argument) {
        std::string c = kCallCount;
        return "local " + copy + " = " + take(c, w) + " " + c + " = " + copy + " if " + copy + " <= 0 then " + c +
               " = __lw_T(" + copy + ", " + std::to_string(w.units) + argument + ") end";
    }

    // The check of the loop count, compared with the flag; the same holds of what it leaves.
    static std::string loopCheck(const Work& w) {
        std::string k = kLoopCount;
        return k + " = " + take(k, w) + " if " + k + " <= " + kClockFlag + " then " + k + " = __lw_T(" + k + ", " +
               std::to_string(w.units) + ") end";
    }

    // The budget check at a function's entry, which pays for the function's first run of statements
    // outside its loops (and, in a function with loops, for the first count they take). A named
    // function passes its name to the budget call, which never reads it: the name stays in the
    // function's constants, where debug.info finds it (kFunctionNameMark).
    void entryBudget(uint32_t line, const FunctionInfo& f, AstName name, const AstStatBlock* body) {
        if (!options_.budgetChecks)
            return;
        std::string argument;
        if (name) {
            std::string marked(kFunctionNameMark);
            marked += name.view();
            argument = ", ";
            appendLuaString(argument, marked);
        }
        Work w = weigher_.first(body);
        size_t firstLoopCount = 0;
        if (f.loopCount)
            firstLoopCount = std::clamp(kFirstLoopPasses * weigher_.heaviestPass(body), kLeastFirstLoopCount, kMostFirstLoopCount);
        w.units += weights::kCall + firstLoopCount;
        // The count is read once into a local. A function with loops reads it into its loop count,
        // which adds no local: every local costs the name lookups of lua_getinfo (as in each yield's
        // check) a little.
        std::string e = f.loopCount ? kLoopCount : kEntryCopy;
        std::string check = callCheck(e, w, argument);
        if (f.loopCount)
            tok(check + " " + e + " = " + std::to_string(firstLoopCount) + ";", line);
        else
            tok("do " + check + " end", line);
    }

    // The check at the head of each pass, which pays for the pass; the count keeps what is left while
    // the budget runs, so a timeout raised there leaves the next check calling it again.
    void loopBudget(uint32_t line, const AstStat* loop) {
        if (!options_.budgetChecks)
            return;
        tok(loopCheck(weigher_.pass(loop)), line);
    }

    // The check before each run of a block's statements but the first, which what runs the block
    // pays for: on the loop count inside a loop of the function, else on the call count.
    void runBudget(const AstStatBlock* b, size_t index) {
        if (!options_.budgetChecks || index == 0)
            return;
        const auto& runs = weigher_.runs(b);
        for (size_t r = 1; r < runs.size(); ++r) {
            if (runs[r].first != index)
                continue;
            uint32_t line = b->body[index]->location.begin.line;
            separate(line);
            tok(!loopLabels_.empty() ? loopCheck(runs[r].work) : "do " + callCheck(kEntryCopy, runs[r].work, "") + " end",
                line);
            blockStart_ = false;
        }
    }

    std::string localName(const AstLocal* l) const { return renamed(l->name.view()); }

    const SpillSlot* spilled(const AstLocal* l) const {
        auto found = spills_.slots.find(l);
        return found == spills_.slots.end() ? nullptr : &found->second;
    }

    static std::string slotText(const SpillSlot& s) {
        return "__lw_v" + std::to_string(s.table) + "[" + std::to_string(s.index) + "]";
    }

    void localRef(const AstLocal* l, uint32_t line) {
        if (const SpillSlot* s = spilled(l))
            tok(slotText(*s), line);
        else
            tok(localName(l), line);
    }

    // Statements of a block, after its spill table (if any) and the copies of the locals bound by
    // its head (parameters, loop variables) into it.
    void blockBody(const AstStatBlock* b, AstArray<AstLocal*> bound, const AstLocal* self = nullptr) {
        spillHead(b, bound, self);
        blockStart_ = true;
        for (size_t i = 0; i < b->body.size; ++i) {
            runBudget(b, i);
            stat(b->body[i]);
        }
    }

    void spillHead(const AstStatBlock* b, AstArray<AstLocal*> bound, const AstLocal* self) {
        auto table = spills_.tables.find(b);
        if (table == spills_.tables.end())
            return;
        uint32_t line = b->location.begin.line;
        if (w_.line() > line)
            line = w_.line();
        tok("local __lw_v" + std::to_string(table->second) + " = {};", line);
        auto copy = [&](const AstLocal* l) {
            if (const SpillSlot* s = spilled(l))
                tok(slotText(*s) + " = " + localName(l) + ";", line);
        };
        if (self)
            copy(self);
        for (const AstLocal* l : bound)
            copy(l);
    }

    // ---- statements

    void stat(const AstStat* s) {
        size_t before = w_.text().size();
        statement(s);
        if (w_.text().size() != before) // type declarations write nothing
            blockStart_ = false;
    }

    void statement(const AstStat* s) {
        switch (s->kind) {
        case AstKind::StatBlock: {
            const auto* b = static_cast<const AstStatBlock*>(s);
            tok("do", s->location.begin);
            blockBody(b, {});
            tok("end", s->location.end.line);
            break;
        }
        case AstKind::StatIf: statIf(static_cast<const AstStatIf*>(s)); break;
        case AstKind::StatWhile: {
            const auto* w = static_cast<const AstStatWhile*>(s);
            tok("while", s->location.begin);
            expr(w->condition);
            tok("do", w->doLocation.begin);
            loopBody(s, w->body, {}, s->location.end.line);
            tok("end", s->location.end.line);
            break;
        }
        case AstKind::StatRepeat: statRepeat(static_cast<const AstStatRepeat*>(s)); break;
        case AstKind::StatBreak: tok("break", s->location.begin); break;
        case AstKind::StatContinue: {
            uint32_t label = loopLabels_.empty() ? 0 : loopLabels_.back();
            tok("goto __lw_c" + std::to_string(label), s->location.begin.line);
            break;
        }
        case AstKind::StatReturn: statReturn(static_cast<const AstStatReturn*>(s)); break;
        case AstKind::StatExpr: {
            const auto* e = static_cast<const AstStatExpr*>(s);
            if (startsWithParen(e->expr))
                separate(s->location.begin.line);
            expr(e->expr);
            break;
        }
        case AstKind::StatLocal: statLocal(static_cast<const AstStatLocal*>(s)); break;
        case AstKind::StatFor: {
            const auto* f = static_cast<const AstStatFor*>(s);
            tok("for", s->location.begin);
            tok(localName(f->var), f->var->location.begin);
            tok("=", f->from->location.begin);
            expr(f->from);
            tok(",", f->to->location.begin);
            expr(f->to);
            if (f->step) {
                tok(",", f->step->location.begin);
                bool wrap = !isNonzeroStep(f->step);
                if (wrap)
                    tok("__lw_Z(", f->step->location.begin);
                expr(f->step);
                if (wrap)
                    tok(")", f->step->location.end.line);
            }
            tok("do", f->doLocation.begin);
            AstLocal* var = f->var;
            loopBody(s, f->body, AstArray<AstLocal*>{&var, 1}, s->location.end.line);
            tok("end", s->location.end.line);
            break;
        }
        case AstKind::StatForIn: statForIn(static_cast<const AstStatForIn*>(s)); break;
        case AstKind::StatAssign: statAssign(static_cast<const AstStatAssign*>(s)); break;
        case AstKind::StatCompoundAssign: statCompound(static_cast<const AstStatCompoundAssign*>(s)); break;
        case AstKind::StatFunction: statFunction(static_cast<const AstStatFunction*>(s)); break;
        case AstKind::StatLocalFunction: {
            const auto* f = static_cast<const AstStatLocalFunction*>(s);
            if (const SpillSlot* slot = spilled(f->name)) {
                tok(slotText(*slot), s->location.begin);
                tok("=", s->location.begin);
                function(f->func, nullptr);
            } else {
                tok("local", s->location.begin);
                function(f->func, f->name);
            }
            break;
        }
        default: break; // type declarations leave nothing
        }
    }

    // A loop body with its budget check, its spill table, and the wrapping that gives continue a
    // label no local's scope reaches.
    void loopBody(const AstStat* loop, const AstStatBlock* body, AstArray<AstLocal*> vars, uint32_t endLine) {
        bool hasContinue = a_.loopsWithContinue.count(loop) != 0;
        uint32_t label = hasContinue ? ++nextLabel_ : 0;
        uint32_t headLine = w_.line(); // the line of 'do'
        loopBudget(headLine, loop);
        loopLabels_.push_back(label);
        if (hasContinue) {
            spillHead(body, vars, nullptr);
            tok("do", headLine);
            blockStart_ = true;
            for (size_t i = 0; i < body->body.size; ++i) {
                runBudget(body, i);
                stat(body->body[i]);
            }
            tok("end", endLine);
            tok("::__lw_c" + std::to_string(label) + "::", endLine);
        } else {
            blockBody(body, vars);
        }
        loopLabels_.pop_back();
    }

    void statIf(const AstStatIf* s) {
        tok(s->isElseIf ? "elseif" : "if", s->location.begin);
        expr(s->condition);
        tok("then", s->thenLocation.begin);
        blockBody(s->thenBody, {});
        if (s->elseBody) {
            if (const auto* elseIf = s->elseBody->as<AstStatIf>()) {
                statIf(elseIf);
                return; // the nested elseif writes the shared 'end'
            }
            tok("else", s->elseLocation.begin);
            blockBody(static_cast<const AstStatBlock*>(s->elseBody), {});
        }
        tok("end", s->location.end.line);
    }

    void statRepeat(const AstStatRepeat* s) {
        tok("repeat", s->location.begin);
        loopBudget(w_.line(), s);
        auto split = a_.repeatSplit.find(s);
        uint32_t label = 0;
        if (split != a_.repeatSplit.end())
            label = ++nextLabel_;
        loopLabels_.push_back(label);
        spillHead(s->body, {}, nullptr);
        const AstArray<AstStat*>& body = s->body->body;
        uint32_t untilLine = s->untilLocation.begin.line;
        blockStart_ = true;
        for (size_t i = 0; i < body.size; ++i) {
            if (label && i == split->second) {
                tok("do", body[i]->location.begin);
                blockStart_ = true;
            }
            runBudget(s->body, i);
            stat(body[i]);
        }
        if (label) {
            tok("end", untilLine);
            tok("::__lw_c" + std::to_string(label) + "::", untilLine);
        }
        loopLabels_.pop_back();
        tok("until", untilLine);
        expr(s->condition);
    }

    void statReturn(const AstStatReturn* s) {
        if (s->list.size == 1)
            if (const auto* ifElse = s->list[0]->as<AstExprIfElse>()) {
                // An if-expression gives one value: a call or ... in a branch is cut to its first.
                branchStatement(ifElse, [&](const AstExpr* value) {
                    tok("return", value->location.begin);
                    if (isCallOrVarargs(value)) {
                        tok("(", value->location.begin);
                        expr(value);
                        tok(")", w_.line());
                    } else {
                        expr(value);
                    }
                });
                return;
            }
        if (const AstExprFunction* f = hoistable(s->list)) {
            // Return ends its block, so the new local is the block's last.
            std::string name = hoist(f);
            tok("return " + name, f->location.end.line);
            return;
        }
        tok("return", s->location.begin);
        if (endsInCall(s)) {
            // Through a helper that returns its arguments: the caller's frame stays for error
            // levels and tracebacks, and the values the call returns are counted as work.
            for (size_t i = 0; i + 1 < s->list.size; ++i) {
                expr(s->list[i]);
                tok(",", s->list[i + 1]->location.begin);
            }
            const AstExpr* last = s->list[s->list.size - 1];
            tok("__lw_R(", last->location.begin);
            expr(last);
            tok(")", w_.line());
            return;
        }
        exprList(s->list);
    }

    // if c then <use(a)> elseif ... else <use(b)> end, for an if-expression whose value is only stored
    // or returned.
    template <class Use>
    void branchStatement(const AstExprIfElse* e, const Use& use) {
        tok("if", e->location.begin);
        expr(e->condition);
        tok("then", e->condition->location.end.line);
        use(e->trueExpr);
        const AstExpr* rest = e->falseExpr;
        while (const auto* elseIf = rest->as<AstExprIfElse>()) {
            if (!elseIf->isElseIf)
                break;
            tok("elseif", elseIf->location.begin);
            expr(elseIf->condition);
            tok("then", elseIf->condition->location.end.line);
            use(elseIf->trueExpr);
            rest = elseIf->falseExpr;
        }
        tok("else", rest->location.begin);
        use(rest);
        tok("end", e->location.end.line);
    }

    void statLocal(const AstStatLocal* s) {
        if (s->vars.size == 1 && s->values.size == 1 && !spilled(s->vars[0]))
            if (const auto* ifElse = s->values[0]->as<AstExprIfElse>(); ifElse && !mentionsName(ifElse, s->vars[0]->name)) {
                const AstLocal* var = s->vars[0];
                tok("local", s->location.begin);
                tok(localName(var), var->location.begin);
                tok(";", var->location.begin);
                branchStatement(ifElse, [&](const AstExpr* value) {
                    tok(localName(var), value->location.begin);
                    tok("=", value->location.begin);
                    expr(value);
                });
                return;
            }
        if (s->vars.size == 1)
            if (const SpillSlot* slot = spilled(s->vars[0])) {
                tok(slotText(*slot), s->location.begin);
                tok("=", s->location.begin);
                if (s->values.size)
                    exprList(s->values);
                else
                    tok("nil", s->location.begin);
                return;
            }
        if (const AstExprFunction* f = hoistable(s->values); f && s->vars.size == 1 && !spilled(s->vars[0])) {
            std::string name = hoist(f);
            tok("local " + localName(s->vars[0]) + " = " + name, f->location.end.line);
            return;
        }
        std::vector<std::pair<std::string, const SpillSlot*>> copies;
        tok("local", s->location.begin);
        for (size_t i = 0; i < s->vars.size; ++i) {
            const AstLocal* v = s->vars[i];
            if (i)
                tok(",", v->location.begin);
            if (const SpillSlot* slot = spilled(v)) {
                std::string temp = "__lw_s" + std::to_string(++nextTemp_);
                tok(temp, v->location.begin);
                copies.emplace_back(std::move(temp), slot);
            } else {
                tok(localName(v), v->location.begin);
            }
        }
        if (s->values.size) {
            tok("=", s->equalsLocation.begin);
            exprList(s->values);
        }
        uint32_t line = s->location.end.line;
        for (const auto& [temp, slot] : copies)
            tok(";" + slotText(*slot) + " = " + temp, line);
        if (!copies.empty())
            tok(";", line);
    }

    void statForIn(const AstStatForIn* s) {
        ForInMode mode = a_.forInModes.at(s);
        bool local = mode == ForInMode::NextLocal || mode == ForInMode::PairsLocal;
        const char* iterator = mode == ForInMode::NextLocal ? "next" : mode == ForInMode::PairsLocal ? "pairs" : "__lw_I";
        if (local)
            tok(std::string("do local ") + iterator + " = __lw_I;", s->location.begin);
        tok("for", s->location.begin);
        for (size_t i = 0; i < s->vars.size; ++i) {
            if (i)
                tok(",", s->vars[i]->location.begin);
            tok(localName(s->vars[i]), s->vars[i]->location.begin);
        }
        tok("in", s->inLocation.begin);
        if (mode == ForInMode::Verbatim) {
            exprList(s->values);
        } else {
            uint32_t line = s->values.size ? s->values[0]->location.begin.line : s->inLocation.begin.line;
            tok(iterator, line);
            tok("(", line);
            exprList(s->values);
            tok(")", w_.line());
        }
        tok("do", s->doLocation.begin);
        loopBody(s, s->body, s->vars, s->location.end.line);
        tok("end", s->location.end.line);
        if (local)
            tok("end", s->location.end.line);
    }

    void statAssign(const AstStatAssign* s) {
        if (s->vars.size == 1 && s->values.size == 1 && isStable(s->vars[0]) && !s->vars[0]->is<AstExprGroup>())
            if (const auto* ifElse = s->values[0]->as<AstExprIfElse>()) {
                branchStatement(ifElse, [&](const AstExpr* value) {
                    expr(s->vars[0]);
                    tok("=", value->location.begin);
                    expr(value);
                });
                return;
            }
        if (s->vars.size == 1 && s->values.size == 1)
            if (const auto* ifElse = s->values[0]->as<AstExprIfElse>()) {
                // t.k = if ...: the target's parts first, as an assignment evaluates them.
                std::string target = targetInLocals(s->vars[0], s->location.begin.line);
                if (!target.empty()) {
                    branchStatement(ifElse, [&](const AstExpr* value) {
                        tok(target, value->location.begin);
                        tok("=", value->location.begin);
                        expr(value);
                    });
                    tok("end", w_.line());
                    return;
                }
            }
        if (s->vars.size >= 2 && s->vars.size <= kOrderedAssignMax && needsOrder(s)) {
            orderedAssign(s);
            return;
        }
        if (startsWithParen(s->vars[0]))
            separate(s->location.begin.line);
        exprList(s->vars);
        tok("=", s->values.size ? s->values[0]->location.begin : s->location.begin);
        exprList(s->values);
    }

    // Whether the order in which a multiple assignment stores is visible: LuaJIT stores right to
    // left, Luau left to right, which shows with a target written twice or through __newindex.
    static bool needsOrder(const AstStatAssign* s) {
        std::unordered_set<const AstLocal*> locals;
        for (const AstExpr* v : s->vars) {
            const auto* l = v->as<AstExprLocal>();
            if (!l || !locals.insert(l->local).second)
                return true;
        }
        return false;
    }

    // do local <object and key temporaries> = ...; local <value temporaries> = <values>; <target> =
    // <value>; ... end: targets' parts first, then the values, then the stores, locals first (Luau
    // computes their values in place), each kind from left to right. Locals and constants are used
    // in place unless a store of this statement changes them first.
    void orderedAssign(const AstStatAssign* s) {
        uint32_t line = s->location.begin.line;
        std::unordered_set<const AstLocal*> assignedLocals;
        std::unordered_set<const char*> assignedGlobals; // interned names
        for (const AstExpr* v : s->vars) {
            if (const auto* l = v->as<AstExprLocal>())
                assignedLocals.insert(l->local);
            else if (const auto* g = v->as<AstExprGlobal>())
                assignedGlobals.insert(g->name.value);
        }
        std::vector<const AstExpr*> parts;
        std::vector<std::string> targets;
        uint32_t temp = 0;
        auto part = [&](const AstExpr* e) -> std::string {
            const AstExpr* inner = e;
            while (const auto* g = inner->as<AstExprGroup>())
                inner = g->expr;
            bool inPlace = isStable(inner);
            if (const auto* l = inner->as<AstExprLocal>())
                inPlace = !assignedLocals.count(l->local);
            else if (const auto* g = inner->as<AstExprGlobal>())
                inPlace = !assignedGlobals.count(g->name.value);
            if (inPlace)
                return stableText(inner);
            parts.push_back(e);
            return "__lw_o" + std::to_string(++temp);
        };
        for (const AstExpr* v : s->vars) {
            if (const auto* n = v->as<AstExprIndexName>()) {
                std::string object = part(n->expr);
                targets.push_back(object + fieldText(n->index));
            } else if (const auto* x = v->as<AstExprIndexExpr>()) {
                std::string object = part(x->expr);
                targets.push_back(object + "[" + part(x->index) + "]");
            } else {
                targets.push_back(stableText(v));
            }
        }
        tok("do", line);
        if (!parts.empty()) {
            std::string names;
            for (size_t i = 1; i <= parts.size(); ++i)
                names += (i > 1 ? ", __lw_o" : "local __lw_o") + std::to_string(i);
            tok(names + " =", line);
            for (size_t i = 0; i < parts.size(); ++i) {
                if (i)
                    tok(",", parts[i]->location.begin);
                expr(parts[i]);
            }
            tok(";", w_.line());
        }
        std::string values;
        for (size_t i = 1; i <= targets.size(); ++i)
            values += (i > 1 ? ", __lw_a" : "local __lw_a") + std::to_string(i);
        tok(values + " =", std::max(line, w_.line()));
        exprList(s->values);
        uint32_t at = w_.line();
        for (bool locals : {true, false})
            for (size_t i = 0; i < targets.size(); ++i)
                if (s->vars[i]->is<AstExprLocal>() == locals)
                    tok(";" + targets[i] + " = __lw_a" + std::to_string(i + 1), at);
        tok("end", at);
    }

    // For an indexed target: writes `do local __lw_o, __lw_k = <object>, <key>;` (no key for t.name)
    // and returns the target's text through those locals, to be closed by an `end`. "" for others.
    std::string targetInLocals(const AstExpr* target, uint32_t line) {
        std::string text;
        if (const auto* n = target->as<AstExprIndexName>()) {
            tok("do local __lw_o =", line);
            expr(n->expr);
            text = "__lw_o" + fieldText(n->index);
        } else if (const auto* x = target->as<AstExprIndexExpr>()) {
            tok("do local __lw_o, __lw_k =", line);
            expr(x->expr);
            tok(",", w_.line());
            expr(x->index);
            text = "__lw_o[__lw_k]";
        } else {
            return text;
        }
        tok(";", w_.line());
        return text;
    }

    // target op= value, the target's object and key evaluated once, before the value.
    void statCompound(const AstStatCompoundAssign* s) {
        uint32_t line = s->location.begin.line;
        std::string target; // text of the target once its parts are in locals
        bool block = false;
        if (s->var->is<AstExprLocal>() || s->var->is<AstExprGlobal>()) {
            target = stableText(s->var);
        } else if (const auto* n = s->var->as<AstExprIndexName>(); n && isStable(n->expr)) {
            target = stableText(n->expr) + fieldText(n->index);
        } else if (const auto* x = s->var->as<AstExprIndexExpr>(); x && isStable(x->expr) && isStable(x->index)) {
            target = stableText(x->expr) + "[" + stableText(x->index) + "]";
        } else {
            target = targetInLocals(s->var, line);
            block = !target.empty();
        }
        uint32_t at = std::max(line, w_.line());
        tok(target, at);
        tok("=", at);
        if (s->op == BinaryOp::FloorDiv) {
            tok("__lw_D(" + target + ",", at);
            expr(s->value);
            tok(")", w_.line());
        } else if (s->op == BinaryOp::Concat) {
            // Joined as `..` joins: numbers converted, texts measured.
            size_t piece = shortPiece(compoundText(s));
            std::string measure = "," + std::to_string(piece == 0 ? kLongText : piece) + ")";
            std::string c = kHelperNames[HelperConcat];
            tok(c + "(" + target + measure + "..", at);
            if (s->value->is<AstExprConstantString>()) {
                expr(s->value);
            } else {
                tok(c + "((", at);
                expr(s->value);
                tok(")" + measure, w_.line());
            }
        } else {
            tok(target, at);
            tok(toString(s->op), at);
            tok("(", at);
            expr(s->value);
            tok(")", w_.line());
        }
        if (block)
            tok("end", w_.line());
    }

    // The written text of a stable expression (a name or a constant).
    std::string stableText(const AstExpr* e) {
        switch (e->kind) {
        case AstKind::ExprGroup: return stableText(static_cast<const AstExprGroup*>(e)->expr);
        case AstKind::ExprLocal: {
            const AstLocal* l = static_cast<const AstExprLocal*>(e)->local;
            const SpillSlot* slot = spilled(l);
            return slot ? slotText(*slot) : localName(l);
        }
        case AstKind::ExprGlobal: return renamed(static_cast<const AstExprGlobal*>(e)->name.view());
        case AstKind::ExprConstantNil: return "nil";
        case AstKind::ExprConstantBool: return static_cast<const AstExprConstantBool*>(e)->value ? "true" : "false";
        case AstKind::ExprConstantNumber: return "(" + formatLuaNumber(static_cast<const AstExprConstantNumber*>(e)->value) + ")";
        case AstKind::ExprConstantString: {
            std::string out;
            appendLuaString(out, view(static_cast<const AstExprConstantString*>(e)->value));
            return out;
        }
        default: return "nil";
        }
    }

    void statFunction(const AstStatFunction* s) {
        // function a.b:c() keeps its form unless a part of the name cannot be written that way.
        bool plain = true;
        for (const AstExpr* e = s->name;;) {
            if (const auto* n = e->as<AstExprIndexName>()) {
                if (isGoto(n->index))
                    plain = false;
                e = n->expr;
            } else {
                if (const auto* l = e->as<AstExprLocal>(); l && spilled(l->local))
                    plain = false;
                break;
            }
        }
        if (plain) {
            tok("function", s->location.begin);
            functionName(s->name);
            functionRest(s->func, false);
            return;
        }
        const auto* method = s->name->as<AstExprIndexName>();
        if (method && method->op == ':') {
            expr(method->expr);
            tok(fieldText(method->index), method->indexLocation.begin);
        } else {
            expr(s->name);
        }
        tok("=", s->func->location.begin);
        tok("function", s->func->location.begin);
        functionRest(s->func, true);
    }

    void functionName(const AstExpr* e) {
        if (const auto* n = e->as<AstExprIndexName>()) {
            functionName(n->expr);
            tok(n->op == ':' ? ":" : ".", n->opPosition);
            tok(n->index.view(), n->indexLocation.begin);
        } else {
            expr(e);
        }
    }

    void function(const AstExprFunction* f, const AstLocal* name) {
        tok("function", f->location.begin);
        if (name)
            tok(localName(name), name->location.begin);
        ++functionExprDepth_;
        functionRest(f, false);
        --functionExprDepth_;
    }

    // LuaJIT's parser spends two of its 200 syntax levels on each nested function expression and one
    // on a function statement: deeply nested function expressions that are returned or stored in a
    // new local are written as local function statements.
    static constexpr int kHoistDepth = 32;

    const AstExprFunction* hoistable(const AstArray<AstExpr*>& values) const {
        if (functionExprDepth_ < kHoistDepth || values.size != 1)
            return nullptr;
        return values[0]->as<AstExprFunction>();
    }

    // Writes `local function <name>` and the function; returns the name.
    std::string hoist(const AstExprFunction* f) {
        std::string name = "__lw_h" + std::to_string(++nextTemp_);
        tok("local function " + name, f->location.begin);
        ++functionExprDepth_;
        functionRest(f, false);
        --functionExprDepth_;
        return name;
    }

    // Parameters, body and 'end'. explicitSelf writes the method's self as its first parameter.
    void functionRest(const AstExprFunction* f, bool explicitSelf) {
        uint32_t line = f->argLocation.begin.line;
        tok("(", line);
        bool first = true;
        if (f->self && explicitSelf) {
            tok(localName(f->self), line);
            first = false;
        }
        for (const AstLocal* a : f->args) {
            if (!first)
                tok(",", a->location.begin);
            tok(localName(a), a->location.begin);
            first = false;
        }
        if (f->vararg) {
            if (!first)
                tok(",", f->varargLocation.begin);
            tok("...", f->varargLocation.begin);
        }
        uint32_t close = f->argLocation.end.line;
        tok(")", close);
        std::vector<uint32_t> outerLoops;
        outerLoops.swap(loopLabels_);
        entryBudget(std::max(close, w_.line()), *a_.functionOf.at(f), f->debugName, f->body);
        blockBody(f->body, f->args, f->self);
        loopLabels_.swap(outerLoops);
        tok("end", f->location.end.line);
    }

    // ---- expressions

    void exprList(const AstArray<AstExpr*>& list) {
        for (size_t i = 0; i < list.size; ++i) {
            if (i)
                tok(",", list[i]->location.begin);
            expr(list[i]);
        }
    }

    // An expression as an operand of 'and'/'or' built by the lowering.
    void operand(const AstExpr* e) {
        const auto* b = e->as<AstExprBinary>();
        if (b && (b->op == BinaryOp::And || b->op == BinaryOp::Or)) {
            tok("(", e->location.begin);
            expr(e);
            tok(")", w_.line());
        } else {
            expr(e);
        }
    }

    void expr(const AstExpr* e) {
        const Position& at = e->location.begin;
        switch (e->kind) {
        case AstKind::ExprGroup:
            tok("(", at);
            expr(static_cast<const AstExprGroup*>(e)->expr);
            tok(")", e->location.end.line);
            break;
        case AstKind::ExprConstantNil: tok("nil", at); break;
        case AstKind::ExprConstantBool: tok(static_cast<const AstExprConstantBool*>(e)->value ? "true" : "false", at); break;
        case AstKind::ExprConstantNumber:
            w_.token(formatLuaNumber(static_cast<const AstExprConstantNumber*>(e)->value), at.line, true);
            break;
        case AstKind::ExprConstantString: {
            std::string text;
            appendLuaString(text, view(static_cast<const AstExprConstantString*>(e)->value));
            tok(text, at);
            break;
        }
        case AstKind::ExprLocal: localRef(static_cast<const AstExprLocal*>(e)->local, at.line); break;
        case AstKind::ExprGlobal: tok(renamed(static_cast<const AstExprGlobal*>(e)->name.view()), at); break;
        case AstKind::ExprVarargs: tok("...", at); break;
        case AstKind::ExprCall: call(static_cast<const AstExprCall*>(e)); break;
        case AstKind::ExprIndexName: {
            const auto* n = static_cast<const AstExprIndexName*>(e);
            expr(n->expr);
            if (isGoto(n->index)) {
                tok("[\"goto\"]", n->indexLocation.begin);
            } else {
                tok(n->op == ':' ? ":" : ".", n->opPosition);
                tok(n->index.view(), n->indexLocation.begin);
            }
            break;
        }
        case AstKind::ExprIndexExpr: {
            const auto* i = static_cast<const AstExprIndexExpr*>(e);
            expr(i->expr);
            tok("[", i->index->location.begin);
            expr(i->index);
            tok("]", e->location.end.line);
            break;
        }
        case AstKind::ExprFunction: function(static_cast<const AstExprFunction*>(e), nullptr); break;
        case AstKind::ExprTable: table(static_cast<const AstExprTable*>(e)); break;
        case AstKind::ExprUnary: {
            const auto* u = static_cast<const AstExprUnary*>(e);
            tok(u->op == UnaryOp::Not ? "not" : u->op == UnaryOp::Minus ? "-" : "#", at);
            expr(u->expr);
            break;
        }
        case AstKind::ExprBinary: {
            const auto* b = static_cast<const AstExprBinary*>(e);
            if (b->op == BinaryOp::FloorDiv) {
                // Parenthesised so that `return a // b` is no tail call: the helper's errors name
                // the caller's line.
                tok("(__lw_D(", at);
                expr(b->left);
                tok(",", b->opPosition);
                expr(b->right);
                tok("))", e->location.end.line);
            } else if (b->op == BinaryOp::Concat) {
                concat(b);
            } else if (ComparisonCheck check = comparisons_.check(b); check.turned) {
                expr(b->right);
                tok(turnedAround(b->op), b->opPosition);
                comparisonOperand(b->left, check);
            } else if (check.kind != ComparisonCheck::None) {
                comparisonOperand(b->left, check);
                tok(toString(b->op), b->opPosition);
                comparisonOperand(b->right, check);
            } else {
                expr(b->left);
                tok(toString(b->op), b->opPosition);
                expr(b->right);
            }
            break;
        }
        case AstKind::ExprTypeAssertion: {
            const AstExpr* inner = static_cast<const AstExprTypeAssertion*>(e)->expr;
            if (isCallOrVarargs(inner)) {
                tok("(", at);
                expr(inner);
                tok(")", inner->location.end.line);
            } else {
                expr(inner);
            }
            break;
        }
        case AstKind::ExprIfElse: ifElse(static_cast<const AstExprIfElse*>(e)); break;
        case AstKind::ExprInterpString: interp(static_cast<const AstExprInterpString*>(e)); break;
        case AstKind::ExprInstantiate: expr(static_cast<const AstExprInstantiate*>(e)->expr); break;
        default: tok("nil", at); break;
        }
    }

    // `a < b` as `b > a`: LuaJIT writes both as the same comparison of a with b.
    static const char* turnedAround(BinaryOp op) {
        switch (op) {
        case BinaryOp::CompareLt: return ">";
        case BinaryOp::CompareLe: return ">=";
        case BinaryOp::CompareGt: return "<";
        default: return "<=";
        }
    }

    // The comparison itself stays the script's own, for its errors and metamethods.
    void comparisonOperand(const AstExpr* e, const ComparisonCheck& check) {
        if (e != check.operand) {
            expr(e);
            return;
        }
        std::string q = kHelperNames[HelperCompare];
        if (check.kind == ComparisonCheck::Always) {
            tok(q + "(", e->location.begin);
            expr(e);
            tok(")", e->location.end.line);
            return;
        }
        if (!check.rereadable)
            q = kHelperNames[HelperCompareOnce];
        tok(std::string("(") + kHelperNames[HelperLong] + " and " + q + "(", e->location.begin);
        expr(e);
        tok(") or", e->location.end.line);
        expr(e);
        tok(")", e->location.end.line);
    }

    void call(const AstExprCall* c) {
        const auto* method = c->self ? c->func->as<AstExprIndexName>() : nullptr;
        if (method && isGoto(method->index)) {
            tok("__lw_M(", c->location.begin);
            expr(method->expr);
            tok(", \"goto\"", method->indexLocation.begin);
            for (const AstExpr* a : c->args) {
                tok(",", a->location.begin);
                expr(a);
            }
            tok(")", c->location.end.line);
            return;
        }
        if (needsNamecall(c)) {
            // __lw_N(object, "name"):name(...): the check returns the object, and the call keeps its
            // method name for the errors of the function it calls.
            tok("__lw_N(", method->expr->location.begin);
            expr(method->expr);
            std::string name(method->index.view());
            tok(", \"" + name + "\")", method->indexLocation.begin);
            tok(":", method->opPosition);
            tok(name, method->indexLocation.begin);
        } else {
            expr(c->func);
        }
        if (c->argStyle == AstExprCall::Parens) {
            tok("(", w_.line()); // LuaJIT refuses a call whose "(" starts a line
            exprList(c->args);
            tok(")", c->argLocation.end.line);
        } else if (c->args.size == 1) {
            expr(c->args[0]);
        }
    }

    void table(const AstExprTable* t) {
        tok("{", t->location.begin);
        for (size_t i = 0; i < t->items.size; ++i) {
            const auto& item = t->items[i];
            if (i)
                tok(",", item.value->location.begin);
            switch (item.kind) {
            case AstExprTable::Item::List: break;
            case AstExprTable::Item::Record: {
                const auto* key = item.key->as<AstExprConstantString>();
                std::string_view name = key ? view(key->value) : std::string_view();
                if (name == "goto") {
                    tok("[\"goto\"]", item.key->location.begin);
                } else {
                    tok(name, item.key->location.begin);
                }
                tok("=", item.value->location.begin);
                break;
            }
            case AstExprTable::Item::General:
                tok("[", item.key->location.begin);
                expr(item.key);
                tok("]", item.key->location.end.line);
                tok("=", item.value->location.begin);
                break;
            }
            expr(item.value);
        }
        tok("}", t->location.end.line);
    }

    void ifElse(const AstExprIfElse* e) {
        const Position& at = e->location.begin;
        if (isTruthy(e->trueExpr)) {
            tok("(", at);
            operand(e->condition);
            tok("and", e->trueExpr->location.begin);
            operand(e->trueExpr);
            tok("or", e->falseExpr->location.begin);
            operand(e->falseExpr);
            tok(")", e->location.end.line);
        } else if (isTruthy(e->falseExpr)) {
            tok("(not", at);
            tok("(", at);
            expr(e->condition);
            tok(")", w_.line());
            tok("and", e->falseExpr->location.begin);
            operand(e->falseExpr);
            tok("or", e->trueExpr->location.begin);
            operand(e->trueExpr);
            tok(")", e->location.end.line);
        } else {
            // One-element tables keep nil and false branches; traces sink them.
            tok("(", at);
            operand(e->condition);
            tok("and {", e->trueExpr->location.begin);
            expr(e->trueExpr);
            tok("} or {", e->falseExpr->location.begin);
            expr(e->falseExpr);
            tok("})[1]", e->location.end.line);
        }
    }

    struct ConcatPiece {
        const AstExpr* expr = nullptr; // null for a literal piece
        std::string_view literal;
        Helper convert = HelperCount; // the helper the value goes through, if any
        uint32_t line = 0;
    };
    // LuaJIT's parser nests once per '..' of a chain and gives up at 200 levels, where Luau goes to
    // 1000: long chains are written as parenthesised groups (concatenation of strings and numbers is
    // associative).
    static constexpr size_t kConcatGroup = 32;

    // `piece` is the length each measured piece is checked against (shortPiece(); 0 when the text
    // written out is long on its own).
    void concatChain(const std::vector<ConcatPiece>& pieces, const std::vector<uint32_t>& opLines, size_t piece) {
        std::string measure = "," + std::to_string(piece == 0 ? kLongText : piece) + ")";
        bool grouped = pieces.size() > kConcatGroup * 2;
        for (size_t i = 0; i < pieces.size(); ++i) {
            const ConcatPiece& p = pieces[i];
            if (i)
                tok("..", std::max(opLines[i - 1], w_.line()));
            if (grouped && i % kConcatGroup == 0)
                tok("(", p.line);
            if (!p.expr) {
                std::string text;
                appendLuaString(text, p.literal);
                tok(text, p.line);
            } else if (p.convert != HelperCount) {
                tok(std::string(kHelperNames[p.convert]) + "(", p.line);
                expr(p.expr);
                tok(measure, p.expr->location.end.line);
            } else {
                expr(p.expr);
            }
            if (grouped && (i % kConcatGroup == kConcatGroup - 1 || i + 1 == pieces.size()))
                tok(")", w_.line());
        }
    }

    // Texts written out are joined as they are; anything else is measured, and numbers converted.
    static Helper operandHelper(const AstExpr* e) { return e->is<AstExprConstantString>() ? HelperCount : HelperConcat; }

    void concat(const AstExprBinary* b) {
        std::vector<ConcatPiece> pieces;
        std::vector<uint32_t> ops;
        const AstExpr* rest = b;
        while (const auto* c = rest->as<AstExprBinary>()) {
            if (c->op != BinaryOp::Concat)
                break;
            pieces.push_back(ConcatPiece{c->left, {}, operandHelper(c->left), c->left->location.begin.line});
            ops.push_back(c->opPosition.line);
            rest = c->right;
        }
        pieces.push_back(ConcatPiece{rest, {}, operandHelper(rest), rest->location.begin.line});
        concatChain(pieces, ops, shortPiece(joinedText(concatOperands(b))));
    }

    void interp(const AstExprInterpString* s) {
        const Position& at = s->location.begin;
        if (s->expressions.size == 0) {
            std::string text;
            appendLuaString(text, s->strings.size ? view(s->strings[0]) : std::string_view());
            tok(text, at);
            return;
        }
        std::vector<ConcatPiece> pieces;
        std::vector<uint32_t> ops;
        for (size_t i = 0; i < s->strings.size; ++i) {
            std::string_view piece = view(s->strings[i]);
            if (!piece.empty())
                pieces.push_back(ConcatPiece{nullptr, piece, HelperCount, i ? s->expressions[i - 1]->location.end.line : at.line});
            if (i < s->expressions.size)
                pieces.push_back(ConcatPiece{s->expressions[i], {}, HelperString, s->expressions[i]->location.begin.line});
        }
        for (size_t i = 1; i < pieces.size(); ++i)
            ops.push_back(pieces[i].line);
        tok("(", at);
        concatChain(pieces, ops, shortPiece(joinedText(s)));
        tok(")", s->location.end.line);
    }
};

LowerResult failure(uint32_t line, const std::string& message) {
    LowerResult result;
    result.line = line + 1;
    result.message = message;
    result.error = ":" + std::to_string(line + 1) + ": " + message;
    return result;
}

} // namespace

namespace {

LowerResult lowerTree(const ParseResult& parse, const LowerOptions& options, size_t sizeHint) {
    if (!parse.errors.empty())
        return failure(parse.errors.front().location.begin.line, parse.errors.front().message);
    try {
        SpillPlan spills;
        ComparisonChecks comparisons(parse.root);
        std::unique_ptr<Analyzer> analysis;
        for (int round = 0;; ++round) {
            analysis = std::make_unique<Analyzer>();
            analysis->budget = options.budgetChecks;
            analysis->comparisons = &comparisons;
            analysis->run(parse.root, spills);
            planSpills(*analysis, spills);
            if (round == 4 || !spillLocals(*analysis, spills))
                break;
        }
        LowerResult result;
        auto emit = [&] {
            Emitter emitter(*analysis, spills, comparisons, options);
            result.code = emitter.run(parse.root, sizeHint, result.takesRuntime);
            return emitter.longestToken();
        };
        // Every text the chunk holds is written as one token: a string constant, or a name, which
        // LuaJIT keeps as a string constant (a field, method or global name, the name debug.info
        // reads) or for its messages (a local's). A chunk holding a long one sets the flag as it
        // starts, so that no text of the chunk reaches a script before the flag is set.
        if (emit() >= kLongText - kMessageRoom && !analysis->longText) {
            analysis->longText = true;
            emit();
        }
        result.ok = true;
        return result;
    } catch (const CompileError& error) {
        return failure(error.line, error.message);
    }
}

} // namespace

LowerResult lower(const ParseResult& parse, const LowerOptions& options) { return lowerTree(parse, options, 0); }

LowerResult lowerSource(std::string_view source, const LowerOptions& options) {
    return lowerTree(parse(source), options, source.size());
}

} // namespace brivel::luau
