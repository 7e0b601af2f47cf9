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
    HelperIdiv,
    HelperIter,
    HelperString,
    HelperMethod,
    HelperReturn,
    HelperConcat,
    HelperStep,
    HelperNamecall,
    HelperCount
};
const char* const kHelperNames[HelperCount] = {"__lw_D", "__lw_I", "__lw_S", "__lw_M",
                                               "__lw_R", "__lw_C", "__lw_Z", "__lw_N"};
const char* const kHelperFields[HelperCount] = {"d", "i", "s", "m", "r", "c", "z", "n"};

// Locals and upvalues that the helpers of `mask` take: one each.
uint32_t helperSlots(uint32_t mask) {
    uint32_t slots = 0;
    for (int h = 0; h < HelperCount; ++h)
        slots += (mask >> h) & 1u;
    return slots;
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
// caller's frame.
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

    // Walks the chunk; plan holds the spills decided so far (they change LuaJIT's local count).
    void run(AstStatBlock* root, const SpillPlan& plan) {
        plan_ = &plan;
        functions.push_back(std::make_unique<FunctionInfo>());
        stack_.push_back(functions.back().get());
        active_.push_back(0);
        jitActive_.push_back(0);
        block(root);
        functions[0]->jitPeak += helperSlots(helpers);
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
        for (AstStat* s : f->body->body)
            stat(s, f->body);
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
            if (static_cast<AstStatCompoundAssign*>(s)->op == BinaryOp::Concat)
                noteHelper(HelperConcat);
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
                // The whole chain at once: its operands are its children. Operands that are not
                // texts written out go through the runtime.
                std::vector<const AstExpr*> operands = concatOperands(b);
                for (const AstExpr* operand : operands) {
                    if (!operand->is<AstExprConstantString>())
                        noteHelper(HelperConcat);
                    expr(const_cast<AstExpr*>(operand));
                }
                return;
            }
            break;
        }
        case AstKind::ExprInterpString: {
            const auto* i = static_cast<AstExprInterpString*>(e);
            if (i->expressions.size)
                noteHelper(HelperString);
            break;
        }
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

// ---- emission

class Emitter {
public:
    Emitter(const Analyzer& analysis, const SpillPlan& spills) : a_(analysis), spills_(spills) {}

    // `enclosed`: the chunk takes the runtime table and returns the script's own function.
    std::string run(const AstStatBlock* root, size_t sizeHint, bool& enclosed) {
        w_.reserve(sizeHint + sizeHint / 4 + 256);
        enclosed = prelude();
        blockBody(root, {});
        if (enclosed)
            tok(" end", w_.line());
        return w_.take();
    }

private:
    const Analyzer& a_;
    const SpillPlan& spills_;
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
    // upvalues they are. Returns whether there is such a function.
    bool prelude() {
        if (!a_.helpers)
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
            fields += std::string(kRuntimeLocal) + "." + kHelperFields[h];
        }
        tok("local " + std::string(kRuntimeLocal) + " = ...; local " + names + " = " + fields + ";", 0);
        tok("return function(...)", 0);
        return true;
    }

    // A branch that never runs at the start of every function: a named function holds its name there
    // among its constants, where debug.info finds it (kFunctionNameMark), and every function's frame
    // is at least six slots, the call's four arguments beyond the two of a call. LuaJIT grows a stack
    // that overflows by what the frame that overflowed it needs and 40 slots more, and runs an
    // xpcall's handler there only where 40 are left: with a frame of six slots or more, they are.
    void frameMark(uint32_t line, AstName name) {
        std::string text = "if false then (";
        if (name) {
            std::string marked(kFunctionNameMark);
            marked += name.view();
            appendLuaString(text, marked);
        } else {
            text += "nil";
        }
        tok(text + ")(nil, nil, nil, nil) end", line);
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
        for (const AstStat* s : b->body)
            stat(s);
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

    // A loop body with its spill table, and the wrapping that gives continue a label no local's scope
    // reaches.
    void loopBody(const AstStat* loop, const AstStatBlock* body, AstArray<AstLocal*> vars, uint32_t endLine) {
        bool hasContinue = a_.loopsWithContinue.count(loop) != 0;
        uint32_t label = hasContinue ? ++nextLabel_ : 0;
        uint32_t headLine = w_.line(); // the line of 'do'
        loopLabels_.push_back(label);
        if (hasContinue) {
            spillHead(body, vars, nullptr);
            tok("do", headLine);
            blockStart_ = true;
            for (const AstStat* s : body->body)
                stat(s);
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
            // levels and tracebacks.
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
            // Joined as `..` joins: numbers converted.
            std::string c = kHelperNames[HelperConcat];
            tok(c + "(" + target + ")..", at);
            if (s->value->is<AstExprConstantString>()) {
                expr(s->value);
            } else {
                tok(c + "((", at);
                expr(s->value);
                tok("))", w_.line());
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
        frameMark(std::max(close, w_.line()), f->debugName);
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

    void concatChain(const std::vector<ConcatPiece>& pieces, const std::vector<uint32_t>& opLines) {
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
                tok(")", p.expr->location.end.line);
            } else {
                expr(p.expr);
            }
            if (grouped && (i % kConcatGroup == kConcatGroup - 1 || i + 1 == pieces.size()))
                tok(")", w_.line());
        }
    }

    // Texts written out are joined as they are; anything else goes through the runtime, which converts
    // numbers.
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
        concatChain(pieces, ops);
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
        concatChain(pieces, ops);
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

LowerResult lowerTree(const ParseResult& parse, size_t sizeHint) {
    if (!parse.errors.empty())
        return failure(parse.errors.front().location.begin.line, parse.errors.front().message);
    try {
        SpillPlan spills;
        std::unique_ptr<Analyzer> analysis;
        for (int round = 0;; ++round) {
            analysis = std::make_unique<Analyzer>();
            analysis->run(parse.root, spills);
            planSpills(*analysis, spills);
            if (round == 4 || !spillLocals(*analysis, spills))
                break;
        }
        LowerResult result;
        Emitter emitter(*analysis, spills);
        result.code = emitter.run(parse.root, sizeHint, result.takesRuntime);
        result.ok = true;
        return result;
    } catch (const CompileError& error) {
        return failure(error.line, error.message);
    }
}

} // namespace

LowerResult lower(const ParseResult& parse) { return lowerTree(parse, 0); }

LowerResult lowerSource(std::string_view source) { return lowerTree(parse(source), source.size()); }

} // namespace brivel::luau
