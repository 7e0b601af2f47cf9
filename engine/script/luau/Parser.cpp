#include "script/luau/Parser.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace brivel::luau {

namespace {

constexpr Lexeme::Type ch(char c) { return Lexeme::Type(uint8_t(c)); }

// Thrown after a fatal error (recursion or error limit) to abandon the parse.
struct ParseAborted {};

// A vector that borrows the tail of a shared storage vector, so nested lists of one element type
// reuse one allocation. Lists must be built in stack order, which recursive descent does.
template <class T>
class TempVector {
public:
    explicit TempVector(std::vector<T>& storage) : storage_(storage), offset_(storage.size()) {}
    ~TempVector() { storage_.resize(offset_); }
    TempVector(const TempVector&) = delete;
    TempVector& operator=(const TempVector&) = delete;

    void push_back(const T& value) { storage_.push_back(value); }
    size_t size() const { return storage_.size() - offset_; }
    bool empty() const { return storage_.size() == offset_; }
    T& operator[](size_t i) { return storage_[offset_ + i]; }
    T& back() { return storage_.back(); }
    const T* data() const { return storage_.data() + offset_; }

private:
    std::vector<T>& storage_;
    size_t offset_;
};

struct Binding {
    AstName name;
    Location location;
    AstType* annotation = nullptr;
};

struct Name {
    AstName name;
    Location location;
};

// The token that opened a construct, for "(to close 'x' at line n)".
struct MatchLexeme {
    Lexeme::Type type;
    Position position;
    MatchLexeme(const Lexeme& l) : type(l.type), position(l.location.begin) {}
};

struct FunctionState {
    bool vararg;
    uint32_t loopDepth;
};

bool blockFollow(const Lexeme& l) {
    return l.type == Lexeme::Eof || l.type == Lexeme::ReservedElse || l.type == Lexeme::ReservedElseif ||
           l.type == Lexeme::ReservedEnd || l.type == Lexeme::ReservedUntil;
}

bool isLValue(const AstExpr* e) {
    if (e->is<AstExprLocal>() || e->is<AstExprGlobal>() || e->is<AstExprIndexExpr>())
        return true;
    const auto* index = e->as<AstExprIndexName>();
    return index && index->op == '.';
}

bool compoundOp(Lexeme::Type t, BinaryOp& op) {
    switch (unsigned(t)) {
    case Lexeme::AddAssign: op = BinaryOp::Add; return true;
    case Lexeme::SubAssign: op = BinaryOp::Sub; return true;
    case Lexeme::MulAssign: op = BinaryOp::Mul; return true;
    case Lexeme::DivAssign: op = BinaryOp::Div; return true;
    case Lexeme::FloorDivAssign: op = BinaryOp::FloorDiv; return true;
    case Lexeme::ModAssign: op = BinaryOp::Mod; return true;
    case Lexeme::PowAssign: op = BinaryOp::Pow; return true;
    case Lexeme::ConcatAssign: op = BinaryOp::Concat; return true;
    default: return false;
    }
}

bool binaryOp(Lexeme::Type t, BinaryOp& op) {
    switch (unsigned(t)) {
    case ch('+'): op = BinaryOp::Add; return true;
    case ch('-'): op = BinaryOp::Sub; return true;
    case ch('*'): op = BinaryOp::Mul; return true;
    case ch('/'): op = BinaryOp::Div; return true;
    case Lexeme::FloorDiv: op = BinaryOp::FloorDiv; return true;
    case ch('%'): op = BinaryOp::Mod; return true;
    case ch('^'): op = BinaryOp::Pow; return true;
    case Lexeme::Dot2: op = BinaryOp::Concat; return true;
    case Lexeme::NotEqual: op = BinaryOp::CompareNe; return true;
    case Lexeme::Equal: op = BinaryOp::CompareEq; return true;
    case ch('<'): op = BinaryOp::CompareLt; return true;
    case Lexeme::LessEqual: op = BinaryOp::CompareLe; return true;
    case ch('>'): op = BinaryOp::CompareGt; return true;
    case Lexeme::GreaterEqual: op = BinaryOp::CompareGe; return true;
    case Lexeme::ReservedAnd: op = BinaryOp::And; return true;
    case Lexeme::ReservedOr: op = BinaryOp::Or; return true;
    default: return false;
    }
}

struct Priority {
    unsigned char left, right;
};
// Indexed by BinaryOp: higher binds tighter; right < left makes an operator right associative.
constexpr Priority kBinaryPriority[] = {
    {6, 6}, {6, 6}, {7, 7}, {7, 7}, {7, 7}, {7, 7}, {10, 9}, {5, 4}, // + - * / // % ^ ..
    {3, 3}, {3, 3}, {3, 3}, {3, 3}, {3, 3}, {3, 3},                 // comparisons
    {2, 2}, {1, 1},                                                 // and or
};
constexpr unsigned kUnaryPriority = 8;

// Most members of one union or intersection.
constexpr size_t kTypeLengthLimit = 1000;

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...) {
    char buffer[512];
    va_list args;
    va_start(args, fmt);
    int n = std::vsnprintf(buffer, sizeof buffer, fmt, args);
    va_end(args);
    if (n < int(sizeof buffer))
        return std::string(buffer, size_t(n < 0 ? 0 : n));
    std::string result(size_t(n) + 1, '\0');
    va_start(args, fmt);
    std::vsnprintf(result.data(), result.size(), fmt, args);
    va_end(args);
    result.resize(size_t(n));
    return result;
}

class Parser {
public:
    Parser(std::string_view source, ParseResult& result)
        : result_(result), allocator_(*result.allocator), names_(*result.names),
          lexer_(source, names_, &result.comments) {
        nameType_ = names_.intern("type");
        nameExport_ = names_.intern("export");
        nameContinue_ = names_.intern("continue");
        nameTypeof_ = names_.intern("typeof");
        nameRead_ = names_.intern("read");
        nameWrite_ = names_.intern("write");
        nameSelf_ = names_.intern("self");
        nameNumber_ = names_.intern("number");
        nameNil_ = names_.intern("nil");
        nameError_ = names_.intern("%error-id%");
        nameNative_ = names_.intern("native");
        nameChecked_ = names_.intern("checked");
        nameDeprecated_ = names_.intern("deprecated");
        firstToken_ = lexer_.current().location.begin;
        stopOnToken_[Lexeme::Eof] = 1;
    }

    Position firstToken() const { return firstToken_; }

    AstStatBlock* parseChunk() {
        functionStack_.push_back(FunctionState{true, 0});
        try {
            AstStatBlock* block = parseBlockNoScope();
            // What follows a stray 'end' or a statement after 'return' is not parsed.
            if (cur().type != Lexeme::Eof)
                expectAndConsumeFail(Lexeme::Eof, nullptr);
            return block;
        } catch (const ParseAborted&) {
            aborted_ = true;
            return alloc<AstStatBlock>(Location{}, AstArray<AstStat*>{});
        }
    }

    bool aborted() const { return aborted_; }

private:
    // ---- helpers

    const Lexeme& cur() const { return lexer_.current(); }
    void next() { lexer_.next(); }

    template <class T, class... Args>
    T* alloc(Args&&... args) {
        return allocator_.alloc<T>(std::forward<Args>(args)...);
    }

    template <class T>
    AstArray<T> copy(const T* data, size_t size) {
        AstArray<T> result;
        if (size == 0)
            return result;
        result.data = static_cast<T*>(allocator_.allocate(sizeof(T) * size));
        std::memcpy(static_cast<void*>(result.data), data, sizeof(T) * size);
        result.size = size;
        return result;
    }
    template <class T>
    AstArray<T> copy(const TempVector<T>& v) {
        return copy(v.data(), v.size());
    }
    AstArray<char> copyString(std::string_view s) {
        AstArray<char> result;
        result.data = static_cast<char*>(allocator_.allocate(s.size() + 1));
        std::memcpy(result.data, s.data(), s.size());
        result.data[s.size()] = 0;
        result.size = s.size();
        return result;
    }

    Location spanTo(Position begin) const { return Location{begin, lexer_.previousEnd()}; }

    uint32_t report(const Location& location, std::string message) {
        // One error per span: a later error at the same place is a cascade of the first, as when
        // several tokens of `local a = (((b + ` are missing.
        if (!result_.errors.empty() && result_.errors.back().location == location)
            return uint32_t(result_.errors.size() - 1);
        result_.errors.push_back(ParseError{location, std::move(message)});
        if (result_.errors.size() >= kErrorLimit)
            fail(location, format("Reached error limit (%u)", kErrorLimit));
        return uint32_t(result_.errors.size() - 1);
    }

    [[noreturn]] void fail(const Location& location, std::string message) {
        result_.errors.push_back(ParseError{location, std::move(message)});
        throw ParseAborted{};
    }

    // The span of an error node: from what it wraps to the end of what was consumed. An error at a
    // token that was not consumed gets an empty span where parsing stopped, so that every node stays
    // inside its parent.
    Location errorNodeLocation(const Location& errorLocation, const AstNode* first) const {
        Position begin = first ? first->location.begin : errorLocation.begin;
        Position end = errorLocation.end;
        Position consumed = lexer_.previousEnd();
        if (consumed < end)
            end = consumed;
        if (end < begin)
            begin = end;
        return Location{begin, end};
    }

    AstExprError* exprError(const Location& location, AstArray<AstExpr*> exprs, std::string message) {
        uint32_t index = report(location, std::move(message));
        return alloc<AstExprError>(errorNodeLocation(location, exprs.size ? exprs[0] : nullptr), exprs, index);
    }
    AstStatError* statError(const Location& location, AstArray<AstExpr*> exprs, AstArray<AstStat*> stats, std::string message) {
        uint32_t index = report(location, std::move(message));
        return alloc<AstStatError>(errorNodeLocation(location, exprs.size ? exprs[0] : nullptr), exprs, stats, index);
    }
    AstTypeError* typeError(const Location& location, std::string message) {
        uint32_t index = report(location, std::move(message));
        return alloc<AstTypeError>(errorNodeLocation(location, nullptr), AstArray<AstType*>{}, index);
    }
    AstArray<AstExpr*> one(AstExpr* e) { return copy(&e, 1); }

    void incrementRecursion(const char* context) {
        if (++recursion_ > kRecursionLimit)
            fail(cur().location, format("Exceeded allowed recursion depth; simplify your %s to make the code compile", context));
    }

    struct RecursionScope {
        Parser& parser;
        unsigned saved;
        RecursionScope(Parser& p, const char* context) : parser(p), saved(p.recursion_) { p.incrementRecursion(context); }
        ~RecursionScope() { parser.recursion_ = saved; }
    };

    void expectAndConsumeFail(Lexeme::Type type, const char* context) {
        std::string expected = Lexeme::typeToString(type);
        std::string got = cur().toString();
        if (context)
            report(cur().location, format("Expected %s when parsing %s, got %s", expected.c_str(), context, got.c_str()));
        else
            report(cur().location, format("Expected %s, got %s", expected.c_str(), got.c_str()));
    }

    // After a reported mismatch: a single stray token before the expected one is skipped along
    // with it, so one typo does not cascade.
    bool skipStrayTokenBefore(Lexeme::Type type) {
        if (lexer_.lookahead().type != type)
            return false;
        next();
        next();
        return true;
    }

    bool expectAndConsume(Lexeme::Type type, const char* context) {
        if (cur().type == type) {
            next();
            return true;
        }
        expectAndConsumeFail(type, context);
        return skipStrayTokenBefore(type);
    }

    void expectMatchAndConsumeFail(Lexeme::Type type, const MatchLexeme& begin, const std::string& extra = {}) {
        std::string expected = Lexeme::typeToString(type);
        std::string opener = Lexeme::typeToString(begin.type);
        std::string got = cur().toString();
        if (cur().location.begin.line == begin.position.line)
            report(cur().location, format("Expected %s (to close %s at column %u), got %s%s", expected.c_str(), opener.c_str(),
                                          begin.position.column + 1, got.c_str(), extra.c_str()));
        else
            report(cur().location, format("Expected %s (to close %s at line %u), got %s%s", expected.c_str(), opener.c_str(),
                                          begin.position.line + 1, got.c_str(), extra.c_str()));
    }

    // Like expectMatchAndConsume for 'end' and 'until'. A closer on another line and at another
    // column than its opener suggests misleading indentation: the most recent such opener is named
    // when a later block misses its closer.
    bool expectMatchEndAndConsume(Lexeme::Type type, const MatchLexeme& begin) {
        if (cur().type == type) {
            const Position at = cur().location.begin;
            if (at.line != begin.position.line && at.column != begin.position.column &&
                (!hasEndSuspect_ || endSuspect_.position.line < begin.position.line)) {
                endSuspect_ = begin;
                hasEndSuspect_ = true;
            }
            next();
            return true;
        }
        if (hasEndSuspect_ && endSuspect_.position.line > begin.position.line) {
            std::string opener = Lexeme::typeToString(endSuspect_.type);
            expectMatchAndConsumeFail(type, begin,
                                      format("; did you forget to close %s at line %u?", opener.c_str(), endSuspect_.position.line + 1));
        } else {
            expectMatchAndConsumeFail(type, begin);
        }
        // A single stray token before the closer is skipped.
        return skipStrayTokenBefore(type);
    }

    // With searchForMissing, a mismatch skips ahead on the same line to the expected token, stopping
    // at a token that an enclosing construct handles (see StopOn); else a single stray token before
    // it is skipped.
    bool expectMatchAndConsume(Lexeme::Type type, const MatchLexeme& begin, bool searchForMissing = false) {
        if (cur().type == type) {
            next();
            return true;
        }
        expectMatchAndConsumeFail(type, begin);
        if (!searchForMissing)
            return skipStrayTokenBefore(type);
        uint32_t line = lexer_.previousEnd().line;
        while (cur().location.begin.line == line && cur().type != type && !stopsRecovery(cur().type))
            next();
        if (cur().type != type)
            return false;
        next();
        return true;
    }

    bool stopsRecovery(Lexeme::Type type) const { return type < stopOnToken_.size() && stopOnToken_[type] != 0; }

    // While it lives, the search for a missing closer stops at `type`, which the construct being
    // parsed (a function's parameter list, a local's names, ...) will handle itself.
    struct StopOn {
        Parser& parser;
        Lexeme::Type type;
        StopOn(Parser& p, Lexeme::Type t) : parser(p), type(t) { ++p.stopOnToken_[t]; }
        ~StopOn() { --parser.stopOnToken_[type]; }
        StopOn(const StopOn&) = delete;
        StopOn& operator=(const StopOn&) = delete;
    };

    void reportNameError(const char* context) {
        std::string got = cur().toString();
        if (context)
            report(cur().location, format("Expected identifier when parsing %s, got %s", context, got.c_str()));
        else
            report(cur().location, format("Expected identifier, got %s", got.c_str()));
    }

    // A name, or the error name (reported) at an empty span where parsing stopped.
    Name parseName(const char* context = nullptr) {
        if (cur().type == Lexeme::Name) {
            Name result{cur().name, cur().location};
            next();
            return result;
        }
        reportNameError(context);
        return Name{nameError_, Location{lexer_.previousEnd(), lexer_.previousEnd()}};
    }

    // The name after '.' or ':'. A reserved word on the same line as the operator is reported and
    // then taken as the name, since it is most likely an unfinished one (`part.` before `end`).
    Name parseIndexName(const char* context, Position operatorPosition) {
        if (cur().type == Lexeme::Name)
            return parseName(context);
        reportNameError(context);
        if (cur().type >= Lexeme::Reserved_BEGIN && cur().type < Lexeme::Reserved_END &&
            cur().location.begin.line == operatorPosition.line) {
            Name result{cur().name, cur().location};
            next();
            return result;
        }
        return Name{nameError_, Location{lexer_.previousEnd(), lexer_.previousEnd()}};
    }

    // ---- scopes

    AstLocal*& bindingSlot(AstName name) {
        uint32_t id = name.id();
        if (id >= bindings_.size())
            bindings_.resize(names_.size() + 256, nullptr);
        return bindings_[id];
    }

    uint32_t functionDepth() const { return uint32_t(functionStack_.size() - 1); }

    AstLocal* pushLocal(const Binding& b) {
        AstLocal*& slot = bindingSlot(b.name);
        auto* local = alloc<AstLocal>(AstLocal{b.name, b.location, slot, functionDepth(), functionStack_.back().loopDepth, b.annotation});
        slot = local;
        localStack_.push_back(local);
        return local;
    }

    void restoreLocals(size_t count) {
        while (localStack_.size() > count) {
            AstLocal* local = localStack_.back();
            bindingSlot(local->name) = local->shadow;
            localStack_.pop_back();
        }
    }

    // A name just read (the current token follows it).
    AstExpr* resolveName(const Name& name) {
        AstLocal* local = bindingSlot(name.name);
        // A type function runs apart from the script, so it cannot see the script's locals.
        if (local && local->functionDepth < typeFunctionDepth_)
            return exprError(cur().location, {}, format("Type function cannot reference outer local '%s'", local->name.value));
        if (local)
            return alloc<AstExprLocal>(name.location, local, local->functionDepth != functionDepth());
        return alloc<AstExprGlobal>(name.location, name.name);
    }

    // ---- blocks and statements

    AstStatBlock* parseBlock() {
        size_t saved = localStack_.size();
        AstStatBlock* block = parseBlockNoScope();
        restoreLocals(saved);
        return block;
    }

    AstStatBlock* parseBlockNoScope() {
        TempVector<AstStat*> body(scratchStat_);
        Position begin = cur().location.begin;
        Position entryEnd = lexer_.previousEnd();
        while (!blockFollow(cur())) {
            Position before = cur().location.begin;
            unsigned saved = recursion_;
            incrementRecursion("block");
            AstStat* stat = parseStat();
            recursion_ = saved;
            if (cur().type == ch(';')) {
                next();
                stat->hasSemicolon = true;
            }
            body.push_back(stat);
            if (cur().location.begin == before && cur().type != Lexeme::Eof) {
                // Every statement consumes a token (parseStat skips an unusable one); this only
                // guards against looping.
                next();
                continue;
            }
            if (stat->is<AstStatReturn>() || stat->is<AstStatBreak>() || stat->is<AstStatContinue>())
                break;
        }
        // An empty block sits right after what precedes it.
        Location location = body.empty() ? Location{entryEnd, entryEnd} : Location{begin, lexer_.previousEnd()};
        if (!body.empty() && body[0]->location.begin < begin)
            location.begin = body[0]->location.begin; // an error node where nothing was consumed
        return alloc<AstStatBlock>(location, copy(body));
    }

    AstStat* parseStat() {
        switch (unsigned(cur().type)) {
        case Lexeme::ReservedIf: return parseIf();
        case Lexeme::ReservedWhile: return parseWhile();
        case Lexeme::ReservedDo: return parseDo();
        case Lexeme::ReservedFor: return parseFor();
        case Lexeme::ReservedRepeat: return parseRepeat();
        case Lexeme::ReservedFunction: return parseFunctionStat({});
        case Lexeme::ReservedLocal: return parseLocal({});
        case Lexeme::ReservedReturn: return parseReturn();
        case Lexeme::ReservedBreak: return parseBreak();
        case Lexeme::Attribute:
        case Lexeme::AttributeOpen: return parseAttributeStat();
        default: break;
        }
        Position start = cur().location.begin;
        Location firstLocation = cur().location;
        Lexeme first = cur();
        AstExpr* expr = parsePrimaryExpr(true);
        // A call is a whole statement: `f() = 1` is a call followed by a statement missing its start.
        if (expr->is<AstExprCall>())
            return alloc<AstStatExpr>(expr->location, expr);
        if (cur().type == ch(',') || cur().type == ch('='))
            return parseAssignment(expr);
        BinaryOp op;
        if (compoundOp(cur().type, op))
            return parseCompoundAssignment(expr, op);

        // Not a call nor an assignment: a contextual keyword or an incomplete statement.
        AstName ident;
        if (first.type == Lexeme::Name && expr->location == first.location)
            ident = first.name;
        if (ident == nameType_)
            return parseTypeAlias(start, false);
        if (ident == nameExport_ && cur().type == Lexeme::Name && cur().name == nameType_) {
            next();
            return parseTypeAlias(start, true);
        }
        if (ident == nameContinue_)
            return parseContinue(expr->location);
        // A token that cannot start a statement is skipped, so the next statement starts after it.
        if (cur().location == firstLocation)
            next();
        if (expr->is<AstExprError>())
            return alloc<AstStatError>(expr->location, one(expr), AstArray<AstStat*>{}, expr->as<AstExprError>()->messageIndex);
        return statError(expr->location, one(expr), {}, "Incomplete statement: expected assignment or a function call");
    }

    AstStat* parseIf() {
        Position start = cur().location.begin;
        next(); // if / elseif
        AstExpr* condition = parseExpr();
        MatchLexeme matchThen = cur();
        Location thenLocation = cur().location;
        expectAndConsume(Lexeme::ReservedThen, "if statement");
        AstStatBlock* thenBody = parseBlock();
        auto* stat = alloc<AstStatIf>(Location{}, condition, thenBody);
        stat->thenLocation = thenLocation;
        if (cur().type == Lexeme::ReservedElseif) {
            stat->elseLocation = cur().location;
            RecursionScope guard(*this, "elseif");
            auto* nested = static_cast<AstStatIf*>(parseIf());
            nested->isElseIf = true;
            stat->elseBody = nested;
        } else {
            MatchLexeme match = matchThen;
            if (cur().type == Lexeme::ReservedElse) {
                stat->elseLocation = cur().location;
                match = cur();
                next();
                stat->elseBody = parseBlock();
            }
            expectMatchEndAndConsume(Lexeme::ReservedEnd, match);
        }
        stat->location = spanTo(start);
        return stat;
    }

    AstStat* parseWhile() {
        Position start = cur().location.begin;
        next();
        AstExpr* condition = parseExpr();
        MatchLexeme matchDo = cur();
        Location doLocation = cur().location;
        expectAndConsume(Lexeme::ReservedDo, "while loop");
        functionStack_.back().loopDepth++;
        AstStatBlock* body = parseBlock();
        functionStack_.back().loopDepth--;
        expectMatchEndAndConsume(Lexeme::ReservedEnd, matchDo);
        return alloc<AstStatWhile>(spanTo(start), condition, body, doLocation);
    }

    AstStat* parseRepeat() {
        Position start = cur().location.begin;
        MatchLexeme matchRepeat = cur();
        next();
        size_t saved = localStack_.size();
        functionStack_.back().loopDepth++;
        AstStatBlock* body = parseBlockNoScope();
        functionStack_.back().loopDepth--;
        Location untilLocation = cur().location;
        expectMatchEndAndConsume(Lexeme::ReservedUntil, matchRepeat);
        AstExpr* condition = parseExpr(); // sees the body's locals
        restoreLocals(saved);
        return alloc<AstStatRepeat>(spanTo(start), condition, body, untilLocation);
    }

    AstStat* parseDo() {
        Position start = cur().location.begin;
        MatchLexeme matchDo = cur();
        next();
        AstStatBlock* body = parseBlock();
        expectMatchEndAndConsume(Lexeme::ReservedEnd, matchDo);
        body->location = spanTo(start);
        return body;
    }

    AstStat* parseFor() {
        Position start = cur().location.begin;
        next();
        Binding var = parseBinding();
        if (cur().type == ch('=')) {
            next();
            AstExpr* from = parseExpr();
            expectAndConsume(ch(','), "index range");
            AstExpr* to = parseExpr();
            AstExpr* step = nullptr;
            if (cur().type == ch(',')) {
                next();
                step = parseExpr();
            }
            MatchLexeme matchDo = cur();
            Location doLocation = cur().location;
            expectAndConsume(Lexeme::ReservedDo, "for loop");
            size_t saved = localStack_.size();
            functionStack_.back().loopDepth++;
            AstLocal* local = pushLocal(var);
            AstStatBlock* body = parseBlock();
            functionStack_.back().loopDepth--;
            restoreLocals(saved);
            expectMatchEndAndConsume(Lexeme::ReservedEnd, matchDo);
            return alloc<AstStatFor>(spanTo(start), local, from, to, step, body, doLocation);
        }
        TempVector<Binding> vars(scratchBinding_);
        vars.push_back(var);
        while (cur().type == ch(',')) {
            next();
            vars.push_back(parseBinding());
        }
        Location inLocation = cur().location;
        expectAndConsume(Lexeme::ReservedIn, "for loop");
        TempVector<AstExpr*> values(scratchExpr_);
        parseExprList(values);
        MatchLexeme matchDo = cur();
        Location doLocation = cur().location;
        expectAndConsume(Lexeme::ReservedDo, "for loop");
        size_t saved = localStack_.size();
        functionStack_.back().loopDepth++;
        TempVector<AstLocal*> locals(scratchLocal_);
        for (size_t i = 0; i < vars.size(); ++i)
            locals.push_back(pushLocal(vars[i]));
        AstArray<AstLocal*> localArray = copy(locals);
        AstArray<AstExpr*> valueArray = copy(values);
        AstStatBlock* body = parseBlock();
        functionStack_.back().loopDepth--;
        restoreLocals(saved);
        expectMatchEndAndConsume(Lexeme::ReservedEnd, matchDo);
        return alloc<AstStatForIn>(spanTo(start), localArray, valueArray, body, inLocation, doLocation);
    }

    AstStat* parseFunctionStat(AstArray<AstAttr*> attributes) {
        Position start = attributes.empty() ? cur().location.begin : attributes[0]->location.begin;
        MatchLexeme matchFunction = cur();
        Position functionStart = start; // attributes belong to the function
        next();
        Name first = parseName("function name");
        AstExpr* expr = resolveName(first);
        std::string debugName(first.name.view());
        unsigned saved = recursion_;
        while (cur().type == ch('.')) {
            Position op = cur().location.begin;
            next();
            Name field = parseName("field name");
            expr = alloc<AstExprIndexName>(Location{first.location.begin, field.location.end}, expr, field.name, field.location, op, '.');
            debugName = field.name.view();
            incrementRecursion("function name");
        }
        recursion_ = saved;
        bool hasSelf = false;
        if (cur().type == ch(':')) {
            Position op = cur().location.begin;
            next();
            Name method = parseName("method name");
            expr = alloc<AstExprIndexName>(Location{first.location.begin, method.location.end}, expr, method.name, method.location, op, ':');
            debugName = method.name.view();
            hasSelf = true;
        }
        StopOn stopAtEnd(*this, Lexeme::ReservedEnd);
        AstExprFunction* func = parseFunctionBody(hasSelf, matchFunction, functionStart, names_.intern(debugName), attributes);
        return alloc<AstStatFunction>(spanTo(start), expr, func);
    }

    AstStat* parseLocal(AstArray<AstAttr*> attributes) {
        Position start = attributes.empty() ? cur().location.begin : attributes[0]->location.begin;
        Position localStart = cur().location.begin;
        next(); // local
        if (cur().type == Lexeme::ReservedFunction) {
            MatchLexeme matchFunction = cur();
            // For the indentation hint, 'local function' starts where 'local' does.
            if (matchFunction.position.line == localStart.line)
                matchFunction.position.column = localStart.column;
            Position functionStart = attributes.empty() ? cur().location.begin : attributes[0]->location.begin;
            next();
            Name name = parseName("variable name");
            AstLocal* var = pushLocal(Binding{name.name, name.location, nullptr});
            StopOn stopAtEnd(*this, Lexeme::ReservedEnd);
            AstExprFunction* func = parseFunctionBody(false, matchFunction, functionStart, name.name, attributes);
            return alloc<AstStatLocalFunction>(spanTo(start), var, func);
        }
        if (!attributes.empty()) {
            std::string got = cur().toString();
            return statError(cur().location, {}, {},
                             format("Expected 'function' after local declaration with attribute, but got %s instead", got.c_str()));
        }
        TempVector<Binding> vars(scratchBinding_);
        {
            StopOn stopAtEquals(*this, ch('='));
            parseBindingList(vars, false, nullptr);
        }
        TempVector<AstExpr*> values(scratchExpr_);
        Location equals;
        bool hasEquals = false;
        if (cur().type == ch('=')) {
            equals = cur().location;
            hasEquals = true;
            next();
            parseExprList(values);
        }
        TempVector<AstLocal*> locals(scratchLocal_);
        for (size_t i = 0; i < vars.size(); ++i)
            locals.push_back(pushLocal(vars[i]));
        // A function stored in a new local is known by the local's name.
        for (size_t i = 0; i < vars.size() && i < values.size(); ++i)
            if (auto* func = values[i]->as<AstExprFunction>(); func && !func->debugName)
                func->debugName = vars[i].name;
        auto* stat = alloc<AstStatLocal>(spanTo(start), copy(locals), copy(values));
        stat->equalsLocation = equals;
        stat->hasEquals = hasEquals;
        return stat;
    }

    AstStat* parseReturn() {
        Position start = cur().location.begin;
        next();
        TempVector<AstExpr*> list(scratchExpr_);
        if (!blockFollow(cur()) && cur().type != ch(';'))
            parseExprList(list);
        return alloc<AstStatReturn>(spanTo(start), copy(list));
    }

    AstStat* parseBreak() {
        Location location = cur().location;
        next();
        if (functionStack_.back().loopDepth == 0)
            return statError(location, {}, {}, "break statement must be inside a loop");
        return alloc<AstStatBreak>(location);
    }

    AstStat* parseContinue(const Location& location) {
        if (functionStack_.back().loopDepth == 0)
            return statError(location, {}, {}, "continue statement must be inside a loop");
        return alloc<AstStatContinue>(location);
    }

    AstStat* parseAssignment(AstExpr* initial) {
        Position start = initial->location.begin;
        TempVector<AstExpr*> vars(scratchExpr_);
        // An error expression was reported already.
        if (!isLValue(initial) && !initial->is<AstExprError>())
            initial = exprError(initial->location, one(initial), "Assigned expression must be a variable or a field");
        vars.push_back(initial);
        while (cur().type == ch(',')) {
            next();
            AstExpr* expr = parsePrimaryExpr(true);
            if (!isLValue(expr) && !expr->is<AstExprError>())
                expr = exprError(expr->location, one(expr), "Assigned expression must be a variable or a field");
            vars.push_back(expr);
        }
        AstArray<AstExpr*> varArray = copy(vars);
        expectAndConsume(ch('='), "assignment");
        TempVector<AstExpr*> values(scratchExpr_);
        parseExprList(values);
        return alloc<AstStatAssign>(spanTo(start), varArray, copy(values));
    }

    AstStat* parseCompoundAssignment(AstExpr* target, BinaryOp op) {
        Position start = target->location.begin;
        if (!isLValue(target) && !target->is<AstExprError>())
            target = exprError(target->location, one(target), "Assigned expression must be a variable or a field");
        next();
        AstExpr* value = parseExpr();
        return alloc<AstStatCompoundAssign>(spanTo(start), op, target, value);
    }

    AstStat* parseTypeAlias(Position start, bool exported) {
        if (cur().type == Lexeme::ReservedFunction)
            return parseTypeFunction(start, exported);
        Name name = parseName("type name");
        auto* stat = alloc<AstStatTypeAlias>(Location{}, name.name, name.location, nullptr, exported);
        if (cur().type == ch('<')) {
            stat->hasGenericList = true;
            parseGenericTypeList(true, stat->generics, stat->genericPacks);
        }
        expectAndConsume(ch('='), "type alias");
        stat->type = parseType();
        stat->location = spanTo(start);
        return stat;
    }

    AstStat* parseTypeFunction(Position start, bool exported) {
        MatchLexeme matchFunction = cur();
        Position functionStart = cur().location.begin;
        next(); // function
        Name name = parseName("type function name");
        StopOn stopAtEnd(*this, Lexeme::ReservedEnd);
        size_t savedDepth = typeFunctionDepth_;
        typeFunctionDepth_ = functionStack_.size();
        AstExprFunction* body = parseFunctionBody(false, matchFunction, functionStart, name.name, {});
        typeFunctionDepth_ = savedDepth;
        return alloc<AstStatTypeFunction>(spanTo(start), name.name, name.location, body, exported);
    }

    AstStat* parseAttributeStat() {
        AstArray<AstAttr*> attributes = parseAttributes();
        if (cur().type == Lexeme::ReservedFunction)
            return parseFunctionStat(attributes);
        if (cur().type == Lexeme::ReservedLocal)
            return parseLocal(attributes);
        std::string got = cur().toString();
        return statError(cur().location, {}, {},
                         format("Expected 'function', 'local function', 'declare function' or a function type declaration after "
                                "attribute, but got %s instead",
                                got.c_str()));
    }

    AstArray<AstAttr*> parseAttributes() {
        TempVector<AstAttr*> attributes(scratchAttr_);
        while (cur().type == Lexeme::Attribute || cur().type == Lexeme::AttributeOpen) {
            if (cur().type == Lexeme::Attribute) {
                Location location = cur().location;
                AstName name = cur().name;
                next();
                addAttribute(attributes, name, location, AstAttr::Single, AstAttr::NoArgs, {});
                continue;
            }
            MatchLexeme open = cur();
            Position openStart = cur().location.begin;
            next();
            if (cur().type == ch(']')) {
                report(Location{openStart, cur().location.end}, "Attribute list cannot be empty");
                next();
                continue;
            }
            bool first = true;
            for (;;) {
                Name name = parseName("attribute name");
                AstAttr::ArgStyle style = AstAttr::NoArgs;
                AstArray<AstExpr*> args;
                if (cur().type == ch('(')) {
                    MatchLexeme paren = cur();
                    next();
                    TempVector<AstExpr*> list(scratchExpr_);
                    if (cur().type != ch(')'))
                        parseExprList(list);
                    expectMatchAndConsume(ch(')'), paren);
                    args = copy(list);
                    style = AstAttr::Parens;
                } else if (cur().type == ch('{')) {
                    AstExpr* table = parseTableConstructor();
                    args = one(table);
                    style = AstAttr::TableArg;
                } else if (cur().type == Lexeme::QuotedString || cur().type == Lexeme::RawString) {
                    args = one(parseString());
                    style = AstAttr::StringArg;
                }
                for (AstExpr* arg : args)
                    if (!isLiteral(arg))
                        report(arg->location, "Only literals can be passed as arguments for attributes");
                addAttribute(attributes, name.name, spanTo(name.location.begin), first ? AstAttr::BracketFirst : AstAttr::BracketNext, style, args);
                first = false;
                if (cur().type != ch(','))
                    break;
                next();
                if (cur().type == ch(']'))
                    break;
            }
            expectMatchAndConsume(ch(']'), open);
        }
        return copy(attributes);
    }

    static bool isLiteral(const AstExpr* e) {
        switch (e->kind) {
        case AstKind::ExprConstantNil:
        case AstKind::ExprConstantBool:
        case AstKind::ExprConstantNumber:
        case AstKind::ExprConstantString: return true;
        case AstKind::ExprUnary: return static_cast<const AstExprUnary*>(e)->op == UnaryOp::Minus &&
                                        static_cast<const AstExprUnary*>(e)->expr->is<AstExprConstantNumber>();
        case AstKind::ExprTable:
            for (const auto& item : static_cast<const AstExprTable*>(e)->items)
                if ((item.key && !isLiteral(item.key)) || !isLiteral(item.value))
                    return false;
            return true;
        default: return false;
        }
    }

    void addAttribute(TempVector<AstAttr*>& list, AstName name, const Location& location, AstAttr::Syntax syntax,
                      AstAttr::ArgStyle style, AstArray<AstExpr*> args) {
        AstAttr::Type type;
        if (name == nameNative_)
            type = AstAttr::Native;
        else if (name == nameChecked_)
            type = AstAttr::Checked;
        else if (name == nameDeprecated_)
            type = AstAttr::Deprecated;
        else {
            if (name != nameError_)
                report(location, format("Invalid attribute '@%s'", name.value));
            return;
        }
        for (size_t i = 0; i < list.size(); ++i)
            if (list[i]->type == type) {
                report(location, format("Cannot duplicate attribute '@%s'", name.value));
                return;
            }
        if (style != AstAttr::NoArgs && type != AstAttr::Deprecated)
            report(location, format("Attribute '@%s' does not take arguments", name.value));
        list.push_back(alloc<AstAttr>(AstAttr{type, syntax, style, name, location, args}));
    }

    // ---- functions and bindings

    Binding parseBinding() {
        Name name = parseName("variable name");
        Binding binding{name.name, name.location, nullptr};
        if (cur().type == ch(':')) {
            next();
            binding.annotation = parseType();
        }
        return binding;
    }

    struct Vararg {
        bool present = false;
        Location location;
        AstTypePack* annotation = nullptr;
    };

    void parseBindingList(TempVector<Binding>& result, bool allowDot3, Vararg* vararg) {
        for (;;) {
            if (allowDot3 && cur().type == Lexeme::Dot3) {
                vararg->present = true;
                vararg->location = cur().location;
                next();
                if (cur().type == ch(':')) {
                    next();
                    vararg->annotation = parseVariadicAnnotation();
                }
                return;
            }
            result.push_back(parseBinding());
            if (cur().type != ch(','))
                return;
            next();
        }
    }

    AstTypePack* parseVariadicAnnotation() {
        Position start = cur().location.begin;
        if (cur().type == Lexeme::Name && lexer_.lookahead().type == Lexeme::Dot3) {
            AstName name = cur().name;
            next();
            next();
            return alloc<AstTypePackGeneric>(spanTo(start), name);
        }
        AstType* type = parseType();
        return alloc<AstTypePackVariadic>(type->location, type);
    }

    AstExprFunction* parseFunctionBody(bool hasSelf, const MatchLexeme& matchFunction, Position start, AstName debugName,
                                       AstArray<AstAttr*> attributes) {
        auto* func = alloc<AstExprFunction>(Location{start, start});
        func->attributes = attributes;
        func->debugName = debugName;
        if (cur().type == ch('<'))
            parseGenericTypeList(false, func->generics, func->genericPacks);
        Position argStart = cur().location.begin;
        MatchLexeme matchParen = cur();
        expectAndConsume(ch('('), "function");
        TempVector<Binding> args(scratchBinding_);
        Vararg vararg;
        {
            // A table type missing its '}' in a parameter's annotation ends at the ')'.
            StopOn stopAtParen(*this, ch(')'));
            if (cur().type != ch(')'))
                parseBindingList(args, true, &vararg);
            expectMatchAndConsume(ch(')'), matchParen, true);
        }
        func->argLocation = spanTo(argStart);
        if (cur().type == ch(':') || cur().type == Lexeme::SkinnyArrow) {
            if (cur().type == Lexeme::SkinnyArrow)
                report(cur().location, "Function return type annotations are written after ':' instead of '->'");
            next();
            func->returnAnnotation = parseReturnType();
            if (cur().type == ch(',')) {
                report(cur().location, "Expected a statement, got ','; did you forget to wrap the list of return types in parentheses?");
                next();
            }
        }
        func->vararg = vararg.present;
        func->varargLocation = vararg.location;
        func->varargAnnotation = vararg.annotation;

        functionStack_.push_back(FunctionState{vararg.present, 0});
        func->functionDepth = functionDepth();
        size_t saved = localStack_.size();
        if (hasSelf)
            func->self = pushLocal(Binding{nameSelf_, Location{start, start}, nullptr});
        TempVector<AstLocal*> locals(scratchLocal_);
        for (size_t i = 0; i < args.size(); ++i)
            locals.push_back(pushLocal(args[i]));
        func->args = copy(locals);
        {
            RecursionScope guard(*this, "block");
            func->body = parseBlockNoScope();
        }
        restoreLocals(saved);
        functionStack_.pop_back();
        func->hasEnd = expectMatchEndAndConsume(Lexeme::ReservedEnd, matchFunction);
        func->location = spanTo(start);
        return func;
    }

    // After a list's ',': true when the closing `close` follows instead of another item, which is
    // reported as a trailing separator.
    bool trailingSeparatorBefore(char close, const char* item) {
        if (cur().type != ch(close))
            return false;
        report(cur().location, std::string("Expected ") + item + " after ',' but got '" + close + "' instead");
        return true;
    }

    // ---- expressions

    void parseExprList(TempVector<AstExpr*>& result) {
        result.push_back(parseExpr());
        while (cur().type == ch(',')) {
            next();
            if (trailingSeparatorBefore(')', "expression"))
                break;
            result.push_back(parseExpr());
        }
    }

    AstExpr* parseExpr(unsigned limit = 0) {
        RecursionScope guard(*this, "expression");
        Position start = cur().location.begin;
        AstExpr* expr;
        UnaryOp uop;
        bool isUnary = true;
        switch (unsigned(cur().type)) {
        case Lexeme::ReservedNot: uop = UnaryOp::Not; break;
        case ch('-'): uop = UnaryOp::Minus; break;
        case ch('#'): uop = UnaryOp::Len; break;
        case ch('!'):
            report(cur().location, "Unexpected '!'; did you mean 'not'?");
            uop = UnaryOp::Not;
            break;
        default: isUnary = false; uop = UnaryOp::Not; break;
        }
        if (isUnary) {
            next();
            AstExpr* operand = parseExpr(kUnaryPriority);
            expr = alloc<AstExprUnary>(spanTo(start), uop, operand);
        } else {
            expr = parseAssertionExpr();
            start = expr->location.begin;
        }

        BinaryOp op;
        bool hasOp = parseBinaryOp(op, limit);
        unsigned saved = recursion_;
        while (hasOp && kBinaryPriority[size_t(op)].left > limit) {
            Position opPosition = cur().location.begin;
            next();
            if (op == BinaryOp::And && cur().type == ch('&'))
                next(); // '&&' was reported; skip its second half
            else if (op == BinaryOp::Or && cur().type == ch('|'))
                next();
            else if (op == BinaryOp::CompareNe && cur().type == ch('='))
                next();
            AstExpr* right = parseExpr(kBinaryPriority[size_t(op)].right);
            expr = alloc<AstExprBinary>(spanTo(start), op, expr, right, opPosition);
            hasOp = parseBinaryOp(op, limit);
            // The tree grows deeper without recursion here; the limit protects its consumers.
            incrementRecursion("expression");
        }
        recursion_ = saved;
        return expr;
    }

    // The binary operator at the current token. Operators from other languages are reported and
    // read as their Luau spelling, but only where this level of the expression takes them, so one
    // is reported once.
    bool parseBinaryOp(BinaryOp& op, unsigned limit) {
        if (binaryOp(cur().type, op))
            return true;
        const Lexeme& c = cur();
        if (c.type != ch('&') && c.type != ch('|') && c.type != ch('!'))
            return false;
        const Lexeme& n = lexer_.lookahead();
        if (n.location.begin != c.location.end)
            return false;
        const char* message = nullptr;
        if (c.type == ch('&') && n.type == ch('&')) {
            op = BinaryOp::And;
            message = "Unexpected '&&'; did you mean 'and'?";
        } else if (c.type == ch('|') && n.type == ch('|')) {
            op = BinaryOp::Or;
            message = "Unexpected '||'; did you mean 'or'?";
        } else if (c.type == ch('!') && n.type == ch('=')) {
            op = BinaryOp::CompareNe;
            message = "Unexpected '!='; did you mean '~='?";
        }
        if (!message || kBinaryPriority[size_t(op)].left <= limit)
            return false;
        report(Location{c.location.begin, n.location.end}, message);
        return true;
    }

    // One assertion at most: `a :: T :: U` needs parentheses, `(a :: T) :: U`.
    AstExpr* parseAssertionExpr() {
        AstExpr* expr = parseSimpleExpr();
        if (cur().type != Lexeme::DoubleColon)
            return expr;
        Position start = expr->location.begin;
        next();
        AstType* type = parseType();
        return alloc<AstExprTypeAssertion>(spanTo(start), expr, type);
    }

    AstExpr* parseSimpleExpr() {
        Location location = cur().location;
        switch (unsigned(cur().type)) {
        case Lexeme::Attribute:
        case Lexeme::AttributeOpen: {
            AstArray<AstAttr*> attributes = parseAttributes();
            if (cur().type != Lexeme::ReservedFunction) {
                std::string got = cur().toString();
                return exprError(location, {}, format("Expected 'function' declaration after attribute, but got %s instead", got.c_str()));
            }
            MatchLexeme matchFunction = cur();
            next();
            return parseFunctionBody(false, matchFunction, attributes.empty() ? location.begin : attributes[0]->location.begin, AstName(), attributes);
        }
        case Lexeme::ReservedNil: next(); return alloc<AstExprConstantNil>(location);
        case Lexeme::ReservedTrue: next(); return alloc<AstExprConstantBool>(location, true);
        case Lexeme::ReservedFalse: next(); return alloc<AstExprConstantBool>(location, false);
        case Lexeme::ReservedFunction: {
            MatchLexeme matchFunction = cur();
            next();
            return parseFunctionBody(false, matchFunction, location.begin, AstName(), {});
        }
        case Lexeme::Dot3:
            next();
            if (!functionStack_.back().vararg)
                return exprError(location, {}, "Cannot use '...' outside of a vararg function");
            return alloc<AstExprVarargs>(location);
        case Lexeme::Number: return parseNumber();
        case Lexeme::QuotedString:
        case Lexeme::RawString: return parseString();
        case Lexeme::InterpStringBegin:
        case Lexeme::InterpStringSimple: return parseInterpString();
        case Lexeme::BrokenString:
            // An interpolated string without its closing '`' too.
            next();
            return exprError(location, {}, "Malformed string; did you forget to finish it?");
        case Lexeme::BrokenInterpDoubleBrace:
            next();
            return exprError(location, {}, "Double braces are not permitted within interpolated strings; did you mean '\\{'?");
        case ch('{'): return parseTableConstructor();
        case Lexeme::ReservedIf: return parseIfElseExpr();
        default: return parsePrimaryExpr(false);
        }
    }

    AstExpr* parseNumber() {
        Location location = cur().location;
        std::string_view text = cur().text();
        next();
        double value = 0;
        switch (parseNumberLiteral(text, value)) {
        case NumberParse::Ok:
        case NumberParse::OutOfRange: return alloc<AstExprConstantNumber>(location, value, copyString(text));
        default: return exprError(location, {}, "Malformed number");
        }
    }

    // Decodes the current string token into the arena; false on a malformed escape.
    bool decodeCurrentString(AstArray<char>& out) {
        const Lexeme& l = cur();
        if (l.type == Lexeme::RawString) {
            std::string_view content = longStringContent(l.text());
            if (content.find('\r') == std::string_view::npos) {
                out = copyString(content);
            } else {
                decodeLongString(l.text(), scratchString_);
                out = copyString(scratchString_);
            }
            return true;
        }
        bool interpolated = l.type != Lexeme::QuotedString;
        if (std::memchr(l.data, '\\', l.length) == nullptr) {
            out = copyString(l.text());
            return true;
        }
        if (!decodeQuotedString(l.text(), interpolated, scratchString_))
            return false;
        out = copyString(scratchString_);
        return true;
    }

    AstExpr* parseString() {
        Location location = cur().location;
        auto style = cur().type == Lexeme::RawString ? AstExprConstantString::Long : AstExprConstantString::Quoted;
        AstArray<char> value;
        bool ok = decodeCurrentString(value);
        next();
        if (!ok)
            return exprError(location, {}, "String literal contains malformed escape sequence");
        return alloc<AstExprConstantString>(location, value, style);
    }

    // Errors are placed at the string's last segment read, the one before what went wrong; the
    // error node spans what was read.
    AstExpr* interpError(Position start, const Location& segment, AstArray<AstExpr*> exprs, const char* message) {
        uint32_t index = report(segment, message);
        return alloc<AstExprError>(Location{start, lexer_.previousEnd()}, exprs, index);
    }

    AstExpr* parseInterpString() {
        Position start = cur().location.begin;
        Location segment = cur().location;
        TempVector<AstArray<char>> strings(scratchChars_);
        TempVector<AstExpr*> expressions(scratchExpr_);
        for (;;) {
            Lexeme::Type type = cur().type;
            segment = cur().location;
            AstArray<char> text;
            if (!decodeCurrentString(text)) {
                next();
                // Without expressions it is read as a plain string.
                return interpError(start, Location{start, segment.end}, {},
                                 type == Lexeme::InterpStringSimple ? "String literal contains malformed escape sequence"
                                                                    : "Interpolated string literal contains malformed escape sequence");
            }
            strings.push_back(text);
            next();
            if (type == Lexeme::InterpStringSimple || type == Lexeme::InterpStringEnd)
                break;
            if (cur().type == Lexeme::InterpStringMid || cur().type == Lexeme::InterpStringEnd || cur().type == Lexeme::BrokenString) {
                const char* message = cur().type == Lexeme::BrokenString ? "Malformed interpolated string; did you forget to add a '`'?"
                                                                         : "Malformed interpolated string, expected expression inside '{}'";
                next();
                expressions.push_back(interpError(segment.begin, segment, {}, message));
                break;
            }
            expressions.push_back(parseExpr());
            Lexeme::Type after = cur().type;
            if (after == Lexeme::InterpStringBegin || after == Lexeme::InterpStringMid || after == Lexeme::InterpStringEnd)
                continue;
            if (after == Lexeme::BrokenInterpDoubleBrace) {
                next();
                return interpError(start, segment, copy(expressions), "Double braces are not permitted within interpolated strings; did you mean '\\{'?");
            }
            if (after == Lexeme::BrokenString)
                next();
            return interpError(start, segment, copy(expressions), "Malformed interpolated string; did you forget to add a '}'?");
        }
        return alloc<AstExprInterpString>(spanTo(start), copy(strings), copy(expressions));
    }

    AstExpr* parseTableConstructor() {
        Position start = cur().location.begin;
        MatchLexeme matchBrace = cur();
        next(); // {
        TempVector<AstExprTable::Item> items(scratchItem_);
        while (cur().type != ch('}')) {
            // Column of this element: a next element at the same column on a later line lacks its ','.
            uint32_t elementColumn = cur().location.begin.column;
            if (cur().type == ch('[')) {
                MatchLexeme matchBracket = cur();
                next();
                AstExpr* key = parseExpr();
                expectMatchAndConsume(ch(']'), matchBracket);
                expectAndConsume(ch('='), "table field");
                AstExpr* value = parseExpr();
                items.push_back(AstExprTable::Item{AstExprTable::Item::General, 0, key, value});
            } else if (cur().type == Lexeme::Name && lexer_.lookahead().type == ch('=')) {
                Name name = parseName("table field");
                next(); // =
                AstExpr* value = parseExpr();
                if (auto* func = value->as<AstExprFunction>())
                    func->debugName = name.name;
                AstArray<char> text = copyString(name.name.view());
                auto* key = alloc<AstExprConstantString>(name.location, text, AstExprConstantString::Unquoted);
                items.push_back(AstExprTable::Item{AstExprTable::Item::Record, 0, key, value});
            } else {
                AstExpr* value = parseExpr();
                items.push_back(AstExprTable::Item{AstExprTable::Item::List, 0, nullptr, value});
            }
            if (cur().type == ch(',') || cur().type == ch(';')) {
                items.back().separator = char(cur().type);
                next();
            } else if ((cur().type == ch('[') || cur().type == Lexeme::Name) && cur().location.begin.column == elementColumn) {
                report(cur().location, "Expected ',' after table constructor element");
            } else {
                break;
            }
        }
        expectMatchAndConsume(ch('}'), matchBrace);
        return alloc<AstExprTable>(spanTo(start), copy(items));
    }

    AstExpr* parseIfElseExpr() {
        Position start = cur().location.begin;
        next(); // if / elseif
        AstExpr* condition = parseExpr();
        expectAndConsume(Lexeme::ReservedThen, "if then else expression");
        AstExpr* trueExpr = parseExpr();
        AstExpr* falseExpr;
        if (cur().type == Lexeme::ReservedElseif) {
            RecursionScope guard(*this, "expression");
            auto* nested = static_cast<AstExprIfElse*>(parseIfElseExpr());
            nested->isElseIf = true;
            falseExpr = nested;
        } else {
            expectAndConsume(Lexeme::ReservedElse, "if then else expression");
            falseExpr = parseExpr();
        }
        return alloc<AstExprIfElse>(spanTo(start), condition, trueExpr, falseExpr);
    }

    AstExpr* parsePrefixExpr() {
        if (cur().type == ch('(')) {
            Position start = cur().location.begin;
            MatchLexeme matchParen = cur();
            next();
            AstExpr* expr = parseExpr();
            if (cur().type == ch(')'))
                next();
            else
                expectMatchAndConsumeFail(ch(')'), matchParen,
                                          cur().type == ch('=') ? "; did you mean to use '{' when defining a table?" : "");
            return alloc<AstExprGroup>(spanTo(start), expr);
        }
        if (cur().type == Lexeme::Name) {
            Name name{cur().name, cur().location};
            next();
            return resolveName(name);
        }
        reportNameError("expression");
        return alloc<AstExprError>(errorNodeLocation(cur().location, nullptr), AstArray<AstExpr*>{}, uint32_t(result_.errors.size() - 1));
    }

    void reportAmbiguousCall() {
        report(cur().location, "Ambiguous syntax: this looks like an argument list for a function call, but could also be a start of new "
                               "statement; use ';' to separate statements");
    }

    AstExpr* parsePrimaryExpr(bool asStatement) {
        AstExpr* expr = parsePrefixExpr();
        Position start = expr->location.begin;
        unsigned saved = recursion_;
        for (;;) {
            Lexeme::Type type = cur().type;
            if (type == ch('.')) {
                Position op = cur().location.begin;
                next();
                Name name = parseIndexName(nullptr, op);
                expr = alloc<AstExprIndexName>(spanTo(start), expr, name.name, name.location, op, '.');
            } else if (type == ch('[')) {
                MatchLexeme matchBracket = cur();
                next();
                AstExpr* index = parseExpr();
                expectMatchAndConsume(ch(']'), matchBracket);
                expr = alloc<AstExprIndexExpr>(spanTo(start), expr, index);
            } else if (type == ch(':')) {
                Position op = cur().location.begin;
                next();
                // A missing method name sits where the next token starts, which decides whether the
                // arguments are missing on this line or the call was left unfinished.
                bool missing = cur().type != Lexeme::Name;
                Position nameEnd = cur().location.begin;
                Name name = parseIndexName("method name", op);
                if (!missing || name.name != nameError_)
                    nameEnd = name.location.end;
                AstExpr* func = alloc<AstExprIndexName>(spanTo(start), expr, name.name, name.location, op, ':');
                if (cur().type == ch('<') && lexer_.lookahead().type == ch('<'))
                    func = parseInstantiation(func, start);
                expr = parseFunctionArgs(func, true, start, nameEnd);
            } else if (type == ch('(')) {
                // Inside an expression the '(' on a new line is left to the statement after it.
                if (!asStatement && expr->location.end.line != cur().location.begin.line) {
                    reportAmbiguousCall();
                    break;
                }
                expr = parseFunctionArgs(expr, false, start, expr->location.end);
            } else if (type == ch('{') || type == Lexeme::QuotedString || type == Lexeme::RawString) {
                expr = parseFunctionArgs(expr, false, start, expr->location.end);
            } else if (type == ch('<') && lexer_.lookahead().type == ch('<')) {
                expr = parseInstantiation(expr, start);
            } else {
                break;
            }
            incrementRecursion("expression");
        }
        recursion_ = saved;
        return expr;
    }

    // `f<<T>>`: the inner '<' opens a type argument list as in a type reference; the outer pair
    // closes with a '>' of its own.
    AstExpr* parseInstantiation(AstExpr* expr, Position start) {
        next(); // the outer '<'
        MatchLexeme open = cur();
        next();
        TempVector<AstTypeOrPack> args(scratchTypeOrPack_);
        parseTypeArgumentsUntilClose(args);
        expectMatchAndConsume(ch('>'), open);
        expectAndConsume(ch('>'), "type instantiation");
        return alloc<AstExprInstantiate>(spanTo(start), expr, copy(args));
    }

    // `calleeEnd`: where the called expression ends, for the checks of a call's arguments on a later line.
    AstExpr* parseFunctionArgs(AstExpr* func, bool self, Position start, Position calleeEnd) {
        if (cur().type == ch('(')) {
            if (calleeEnd.line != cur().location.begin.line)
                reportAmbiguousCall();
            Position argStart = cur().location.begin;
            MatchLexeme matchParen = cur();
            next();
            TempVector<AstExpr*> args(scratchExpr_);
            if (cur().type != ch(')'))
                parseExprList(args);
            expectMatchAndConsume(ch(')'), matchParen);
            return alloc<AstExprCall>(spanTo(start), func, copy(args), self, AstExprCall::Parens, spanTo(argStart));
        }
        if (cur().type == ch('{')) {
            Location argLocation = cur().location;
            AstExpr* table = parseTableConstructor();
            argLocation.end = table->location.end;
            return alloc<AstExprCall>(spanTo(start), func, one(table), self, AstExprCall::TableArg, argLocation);
        }
        if (cur().type == Lexeme::QuotedString || cur().type == Lexeme::RawString) {
            AstExpr* text = parseString();
            return alloc<AstExprCall>(spanTo(start), func, one(text), self, AstExprCall::StringArg, text->location);
        }
        if (self && cur().location.begin.line != calleeEnd.line)
            return exprError(func->location, one(func), "Expected function call arguments after '('");
        std::string got = cur().toString();
        return exprError(Location{func->location.begin, cur().location.begin}, one(func),
                         format("Expected '(', '{' or <string> when parsing function call, got %s", got.c_str()));
    }

    // ---- types

    AstType* parseType() {
        RecursionScope guard(*this, "type annotation");
        Position start = cur().location.begin;
        bool leadingBar = false, leadingAmpersand = false;
        if (cur().type == ch('|')) {
            leadingBar = true;
            next();
        } else if (cur().type == ch('&')) {
            leadingAmpersand = true;
            next();
        }
        AstType* type = parseSimpleType(false).type;
        return parseTypeSuffix(type, start, leadingBar, leadingAmpersand);
    }

    AstType* parseTypeSuffix(AstType* type, Position start, bool leadingBar = false, bool leadingAmpersand = false) {
        TempVector<AstType*> parts(scratchType_);
        parts.push_back(type);
        bool isUnion = leadingBar, isIntersection = leadingAmpersand;
        bool hasOptional = false; // T? is a union with nil, so it does not mix with '&' either
        unsigned saved = recursion_;
        for (;;) {
            if (cur().type == ch('|')) {
                next();
                parts.push_back(parseSimpleType(false).type);
                isUnion = true;
            } else if (cur().type == ch('?')) {
                Location q = cur().location;
                next();
                AstType* last = parts.back();
                parts.back() = alloc<AstTypeOptional>(Location{last->location.begin, q.end}, last);
                hasOptional = true;
                incrementRecursion("type annotation"); // T??? nests
            } else if (cur().type == ch('&')) {
                next();
                parts.push_back(parseSimpleType(false).type);
                isIntersection = true;
            } else if (cur().type == Lexeme::Dot3) {
                report(cur().location, "Unexpected '...' after type annotation");
                next();
            } else {
                break;
            }
            if (parts.size() > kTypeLengthLimit)
                fail(parts.back()->location, "Exceeded allowed type length; simplify your type annotation to make the code compile");
        }
        recursion_ = saved;
        if (parts.size() == 1 && !isUnion && !isIntersection)
            return parts[0];
        Location location = spanTo(start);
        if ((isUnion || hasOptional) && isIntersection)
            return typeError(location, "Mixing union and intersection types is not allowed; consider wrapping in parentheses.");
        if (isUnion) {
            auto* u = alloc<AstTypeUnion>(location, copy(parts));
            u->leadingBar = leadingBar;
            return u;
        }
        auto* i = alloc<AstTypeIntersection>(location, copy(parts));
        i->leadingAmpersand = leadingAmpersand;
        return i;
    }

    AstTypeOrPack parseSimpleType(bool allowPack) {
        Location location = cur().location;
        switch (unsigned(cur().type)) {
        case Lexeme::ReservedNil:
            next();
            return {alloc<AstTypeReference>(location, AstName(), nameNil_, location), nullptr};
        case Lexeme::ReservedTrue:
            next();
            return {alloc<AstTypeSingletonBool>(location, true), nullptr};
        case Lexeme::ReservedFalse:
            next();
            return {alloc<AstTypeSingletonBool>(location, false), nullptr};
        case Lexeme::QuotedString:
        case Lexeme::RawString: {
            bool longString = cur().type == Lexeme::RawString;
            AstArray<char> value;
            bool ok = decodeCurrentString(value);
            next();
            if (!ok)
                return {typeError(location, "String literal contains malformed escape sequence"), nullptr};
            return {alloc<AstTypeSingletonString>(location, value, longString), nullptr};
        }
        case Lexeme::InterpStringBegin:
        case Lexeme::InterpStringSimple: {
            AstExpr* expr = parseInterpString();
            return {typeError(expr->location, "Interpolated string literals cannot be used as types"), nullptr};
        }
        case Lexeme::BrokenString:
            next();
            return {typeError(location, "Malformed string; did you forget to finish it?"), nullptr};
        case Lexeme::Name: {
            if (cur().name == nameTypeof_ && lexer_.lookahead().type != ch('.') && lexer_.lookahead().type != Lexeme::Dot3) {
                next();
                MatchLexeme matchParen = cur();
                expectAndConsume(ch('('), "typeof type");
                AstExpr* expr = parseExpr();
                expectMatchAndConsume(ch(')'), matchParen);
                return {alloc<AstTypeTypeof>(spanTo(location.begin), expr), nullptr};
            }
            Name name{cur().name, cur().location};
            next();
            if (cur().type == Lexeme::Dot3 && allowPack) {
                next();
                return {nullptr, alloc<AstTypePackGeneric>(spanTo(location.begin), name.name)};
            }
            AstName prefix;
            Location prefixLocation;
            if (cur().type == ch('.')) {
                Position dot = cur().location.begin;
                next();
                prefix = name.name;
                prefixLocation = name.location;
                name = parseIndexName(nullptr, dot);
            } else if (cur().type == Lexeme::Dot3) {
                // Read as the type name alone.
                report(cur().location, "Unexpected '...' after type name; type pack is not allowed in this context");
                next();
            }
            auto* ref = alloc<AstTypeReference>(location, prefix, name.name, name.location);
            ref->prefixLocation = prefixLocation;
            if (cur().type == ch('<')) {
                MatchLexeme open = cur();
                next();
                TempVector<AstTypeOrPack> params(scratchTypeOrPack_);
                parseTypeArgumentsUntilClose(params);
                expectMatchAndConsume(ch('>'), open);
                ref->hasParameterList = true;
                ref->parameters = copy(params);
            }
            ref->location = spanTo(location.begin);
            return {ref, nullptr};
        }
        case ch('{'): return {parseTableType(), nullptr};
        case ch('('):
        case ch('<'): return parseFunctionType(allowPack, {});
        case Lexeme::Attribute:
        case Lexeme::AttributeOpen: {
            AstArray<AstAttr*> attributes = parseAttributes();
            if (cur().type != ch('(') && cur().type != ch('<')) {
                std::string got = cur().toString();
                return {typeError(cur().location, format("Expected a function type after attribute, but got %s", got.c_str())), nullptr};
            }
            return parseFunctionType(allowPack, attributes);
        }
        case Lexeme::ReservedFunction:
            next();
            return {typeError(location, "Using 'function' as a type annotation is not supported, consider replacing with a function type "
                                        "annotation e.g. '(...any) -> ...any'"),
                    nullptr};
        case Lexeme::Dot3:
            if (allowPack) {
                next();
                AstType* type = parseType();
                return {nullptr, alloc<AstTypePackVariadic>(spanTo(location.begin), type)};
            }
            [[fallthrough]];
        default: {
            // A missing type is placed from the end of what precedes it, so that it shows where the
            // type should have been.
            std::string got = cur().toString();
            Location missing{lexer_.previousEnd(), location.end};
            uint32_t index = report(missing, format("Expected type, got %s", got.c_str()));
            return {alloc<AstTypeError>(errorNodeLocation(missing, nullptr), AstArray<AstType*>{}, index), nullptr};
        }
        }
    }

    // Type arguments of a reference or an instantiation, after the opening '<'; stops before '>'.
    // Only an empty list may close at once: after a ',' a type must follow.
    void parseTypeArgumentsUntilClose(TempVector<AstTypeOrPack>& params) {
        for (;;) {
            if (cur().type == ch('>') && params.empty())
                break;
            Position start = cur().location.begin;
            if (cur().type == Lexeme::Dot3) {
                next();
                AstType* type = parseType();
                params.push_back({nullptr, alloc<AstTypePackVariadic>(spanTo(start), type)});
            } else if (cur().type == ch('(')) {
                AstTypeOrPack item = parseSimpleType(true);
                if (item.pack)
                    params.push_back(item);
                else
                    params.push_back({parseTypeSuffix(item.type, start), nullptr});
            } else if (cur().type == Lexeme::Name && lexer_.lookahead().type == Lexeme::Dot3) {
                AstName name = cur().name;
                next();
                next();
                params.push_back({nullptr, alloc<AstTypePackGeneric>(spanTo(start), name)});
            } else {
                params.push_back({parseType(), nullptr});
            }
            if (cur().type != ch(','))
                break;
            next();
        }
    }

    struct ParenTypeList {
        MatchLexeme open;
        Location location; // from '(' to what was consumed
        AstArray<AstType*> types;
        AstArray<AstArgumentName> names;
        bool anyNames = false;
        AstTypePack* tail = nullptr;
    };

    // The parenthesised parameter list of a function type, or a list of return types, at '('. A
    // missing ')' is searched for on the line, stopping at a '->'.
    ParenTypeList parseParenTypeList(const char* context) {
        ParenTypeList list{cur(), {}, {}, {}, false, nullptr};
        Position parenStart = cur().location.begin;
        if (context)
            expectAndConsume(ch('('), context);
        else
            next();
        TempVector<AstType*> params(scratchType_);
        TempVector<AstArgumentName> argNames(scratchArgName_);
        StopOn stopAtArrow(*this, Lexeme::SkinnyArrow);
        if (cur().type != ch(')')) {
            for (;;) {
                Position itemStart = cur().location.begin;
                if (cur().type == Lexeme::Dot3) {
                    next();
                    AstType* type = parseType();
                    list.tail = alloc<AstTypePackVariadic>(spanTo(itemStart), type);
                    break;
                }
                if (cur().type == Lexeme::Name && lexer_.lookahead().type == Lexeme::Dot3) {
                    AstName name = cur().name;
                    next();
                    next();
                    list.tail = alloc<AstTypePackGeneric>(spanTo(itemStart), name);
                    break;
                }
                AstArgumentName argName{};
                if (cur().type == Lexeme::Name && lexer_.lookahead().type == ch(':')) {
                    argName = AstArgumentName{cur().name, cur().location};
                    list.anyNames = true;
                    next();
                    next();
                }
                params.push_back(parseType());
                argNames.push_back(argName);
                if (cur().type != ch(','))
                    break;
                next();
                if (trailingSeparatorBefore(')', "type"))
                    break;
            }
        }
        expectMatchAndConsume(ch(')'), list.open, true);
        list.location = spanTo(parenStart);
        list.types = copy(params);
        list.names = copy(argNames);
        return list;
    }

    AstTypePack* parseReturnType() {
        RecursionScope guard(*this, "type annotation");
        Position start = cur().location.begin;
        if (cur().type == ch('(')) {
            ParenTypeList list = parseParenTypeList(nullptr);
            AstType* type;
            if (cur().type == Lexeme::SkinnyArrow || list.anyNames)
                type = parseFunctionTypeTail(list, start, {}, {}, {});
            else if (list.types.size == 1 && !list.tail)
                type = alloc<AstTypeGroup>(list.location, list.types[0]); // (A) may go on: (A)?, (A) | B
            else
                return alloc<AstTypePackExplicit>(list.location, AstTypeList{list.types, list.tail}, true);
            type = parseTypeSuffix(type, start);
            return alloc<AstTypePackExplicit>(type->location, AstTypeList{one(type), nullptr}, false);
        }
        if (cur().type == Lexeme::Dot3) {
            next();
            AstType* type = parseType();
            return alloc<AstTypePackVariadic>(spanTo(start), type);
        }
        if (cur().type == Lexeme::Name && lexer_.lookahead().type == Lexeme::Dot3) {
            AstName name = cur().name;
            next();
            next();
            return alloc<AstTypePackGeneric>(spanTo(start), name);
        }
        AstType* type = parseType();
        return alloc<AstTypePackExplicit>(type->location, AstTypeList{one(type), nullptr}, false);
    }

    AstArray<AstType*> one(AstType* t) { return copy(&t, 1); }

    AstTypeOrPack parseFunctionType(bool allowPack, AstArray<AstAttr*> attributes) {
        Position start = attributes.empty() ? cur().location.begin : attributes[0]->location.begin;
        AstArray<AstGenericType*> generics;
        AstArray<AstGenericTypePack*> genericPacks;
        bool hasGenerics = cur().type == ch('<');
        if (hasGenerics)
            parseGenericTypeList(false, generics, genericPacks);
        ParenTypeList list = parseParenTypeList("function parameters");
        bool returnIntroducer = cur().type == Lexeme::SkinnyArrow || cur().type == ch(':');
        if (!hasGenerics && attributes.empty() && !list.anyNames && !returnIntroducer) {
            if (list.types.size == 1 && !list.tail)
                return {alloc<AstTypeGroup>(list.location, list.types[0]), nullptr};
            if (allowPack)
                return {nullptr, alloc<AstTypePackExplicit>(list.location, AstTypeList{list.types, list.tail}, true)};
        }
        return {parseFunctionTypeTail(list, start, attributes, generics, genericPacks), nullptr};
    }

    // The rest of a function type after its parameter list: '->' and the return types.
    AstType* parseFunctionTypeTail(const ParenTypeList& list, Position start, AstArray<AstAttr*> attributes,
                                   AstArray<AstGenericType*> generics, AstArray<AstGenericTypePack*> genericPacks) {
        RecursionScope guard(*this, "type annotation");
        if (cur().type == ch(':')) {
            report(cur().location, "Return types in function type annotations are written after '->' instead of ':'");
            next();
        } else if (cur().type != Lexeme::SkinnyArrow && generics.empty() && genericPacks.empty() && list.types.size == 0) {
            // Written '()' for the unit type: read as nil.
            Location location = spanTo(list.open.position);
            report(location, "Expected '->' after '()' when parsing function type; did you mean 'nil'?");
            return alloc<AstTypeReference>(location, AstName(), nameNil_, location);
        } else {
            expectAndConsume(Lexeme::SkinnyArrow, "function type");
        }
        AstTypePack* returns = parseReturnType();
        auto* fn = alloc<AstTypeFunction>(spanTo(start), AstTypeList{list.types, list.tail}, returns);
        fn->attributes = attributes;
        fn->generics = generics;
        fn->genericPacks = genericPacks;
        if (list.anyNames)
            fn->argNames = list.names;
        return fn;
    }

    AstType* parseTableType() {
        Position start = cur().location.begin;
        MatchLexeme matchBrace = cur();
        next(); // {
        TempVector<AstTableProp> props(scratchProp_);
        AstTableIndexer* indexer = nullptr;
        uint32_t indexerPosition = 0;
        bool lastWasIndexer = false;
        while (cur().type != ch('}')) {
            Position itemStart = cur().location.begin;
            AstAccess access = AstAccess::ReadWrite;
            if (cur().type == Lexeme::Name && (cur().name == nameRead_ || cur().name == nameWrite_)) {
                Lexeme::Type after = lexer_.lookahead().type;
                if (after == Lexeme::Name || after == ch('[')) {
                    access = cur().name == nameRead_ ? AstAccess::Read : AstAccess::Write;
                    next();
                }
            }
            if (cur().type == ch('[')) {
                MatchLexeme matchBracket = cur();
                Location bracket = cur().location;
                next();
                if ((cur().type == Lexeme::QuotedString || cur().type == Lexeme::RawString) && lexer_.lookahead().type == ch(']')) {
                    Location keyLocation = cur().location;
                    AstArray<char> key;
                    // A property name cannot hold a NUL byte.
                    bool ok = decodeCurrentString(key) && (key.size == 0 || std::memchr(key.data, 0, key.size) == nullptr);
                    next();
                    expectMatchAndConsume(ch(']'), matchBracket);
                    expectAndConsume(ch(':'), "table field");
                    AstType* type = parseType();
                    if (!ok)
                        report(bracket, "String literal contains malformed escape sequence or \\0");
                    AstName name = ok ? names_.intern(std::string_view(key.data ? key.data : "", key.size)) : nameError_;
                    props.push_back(AstTableProp{name, keyLocation, type, access, true, 0});
                    lastWasIndexer = false;
                } else {
                    AstType* key = parseType();
                    expectMatchAndConsume(ch(']'), matchBracket);
                    expectAndConsume(ch(':'), "table field");
                    AstType* value = parseType();
                    if (indexer) {
                        report(spanTo(bracket.begin), "Cannot have more than one table indexer");
                    } else {
                        indexer = alloc<AstTableIndexer>(AstTableIndexer{key, value, spanTo(itemStart), access, false, 0});
                        indexerPosition = uint32_t(props.size());
                        lastWasIndexer = true;
                    }
                }
            } else if (props.empty() && !indexer && access == AstAccess::ReadWrite &&
                       !(cur().type == Lexeme::Name && lexer_.lookahead().type == ch(':'))) {
                AstType* value = parseType();
                AstType* key = alloc<AstTypeReference>(value->location, AstName(), nameNumber_, value->location);
                indexer = alloc<AstTableIndexer>(AstTableIndexer{key, value, value->location, access, true, 0});
                lastWasIndexer = true;
                if (cur().type == ch(',') || cur().type == ch(';')) {
                    indexer->separator = char(cur().type);
                    next();
                }
                break;
            } else {
                if (cur().type != Lexeme::Name) {
                    reportNameError("table field");
                    break;
                }
                Name name = parseName("table field");
                expectAndConsume(ch(':'), "table field");
                AstType* type = parseType();
                props.push_back(AstTableProp{name.name, name.location, type, access, false, 0});
                lastWasIndexer = false;
            }
            if (cur().type == ch(',') || cur().type == ch(';')) {
                if (lastWasIndexer)
                    indexer->separator = char(cur().type);
                else if (!props.empty())
                    props.back().separator = char(cur().type);
                next();
            } else {
                break;
            }
        }
        expectMatchAndConsume(ch('}'), matchBrace, true);
        auto* table = alloc<AstTypeTable>(spanTo(start), copy(props), indexer);
        table->indexerPosition = indexerPosition;
        return table;
    }

    // At '<': a list of at least one name. A name after a pack is reported and taken as a pack.
    void parseGenericTypeList(bool withDefaults, AstArray<AstGenericType*>& generics, AstArray<AstGenericTypePack*>& packs) {
        TempVector<AstGenericType*> types(scratchGeneric_);
        TempVector<AstGenericTypePack*> typePacks(scratchGenericPack_);
        MatchLexeme open = cur();
        next(); // <
        bool seenPack = false, seenDefault = false;
        for (;;) {
            Name name = parseName();
            if (cur().type == Lexeme::Dot3 || seenPack) {
                seenPack = true;
                if (cur().type == Lexeme::Dot3)
                    next();
                else
                    report(cur().location, "Generic types come before generic type packs");
                AstTypePack* defaultValue = nullptr;
                if (withDefaults && cur().type == ch('=')) {
                    seenDefault = true;
                    next();
                    defaultValue = parseReturnType();
                    // A pack is written (A, B), ...T or T...; (A) alone is a pack too.
                    const auto* list = defaultValue->as<AstTypePackExplicit>();
                    if (list && !list->parenthesized && !list->typeList.types[0]->is<AstTypeGroup>())
                        report(defaultValue->location, "Expected type pack after '=', got type");
                } else if (seenDefault) {
                    report(cur().location, "Expected default type pack after type pack name");
                }
                typePacks.push_back(alloc<AstGenericTypePack>(AstGenericTypePack{name.name, name.location, defaultValue}));
            } else {
                AstType* defaultValue = nullptr;
                if (withDefaults && cur().type == ch('=')) {
                    seenDefault = true;
                    next();
                    defaultValue = parseType();
                } else if (seenDefault) {
                    report(cur().location, "Expected default type after type name");
                }
                types.push_back(alloc<AstGenericType>(AstGenericType{name.name, name.location, defaultValue}));
            }
            if (cur().type != ch(','))
                break;
            next();
            if (trailingSeparatorBefore('>', "type"))
                break;
        }
        expectMatchAndConsume(ch('>'), open);
        generics = copy(types);
        packs = copy(typePacks);
    }

    ParseResult& result_;
    Allocator& allocator_;
    NameTable& names_;
    Lexer lexer_;
    Position firstToken_;
    unsigned recursion_ = 0;
    bool aborted_ = false;
    MatchLexeme endSuspect_{Lexeme{}};
    bool hasEndSuspect_ = false;
    // Per token type, how many constructs being parsed stop a search for a missing closer there.
    std::vector<uint32_t> stopOnToken_ = std::vector<uint32_t>(Lexeme::Reserved_END, 0);
    // Depth of the function stack at the innermost type function's body, 0 outside one.
    size_t typeFunctionDepth_ = 0;
    std::vector<FunctionState> functionStack_;
    std::vector<AstLocal*> localStack_;
    std::vector<AstLocal*> bindings_;

    std::vector<AstStat*> scratchStat_;
    std::vector<AstExpr*> scratchExpr_;
    std::vector<AstLocal*> scratchLocal_;
    std::vector<AstType*> scratchType_;
    std::vector<Binding> scratchBinding_;
    std::vector<AstAttr*> scratchAttr_;
    std::vector<AstExprTable::Item> scratchItem_;
    std::vector<AstArray<char>> scratchChars_;
    std::vector<AstTypeOrPack> scratchTypeOrPack_;
    std::vector<AstArgumentName> scratchArgName_;
    std::vector<AstTableProp> scratchProp_;
    std::vector<AstGenericType*> scratchGeneric_;
    std::vector<AstGenericTypePack*> scratchGenericPack_;
    std::string scratchString_;

    AstName nameType_, nameExport_, nameContinue_, nameTypeof_, nameRead_, nameWrite_, nameSelf_, nameNumber_, nameNil_, nameError_;
    AstName nameNative_, nameChecked_, nameDeprecated_;
};

} // namespace

ParseResult parse(std::string_view source, const ParseOptions& options) {
    ParseResult result;
    result.allocator = std::make_unique<Allocator>();
    result.names = std::make_unique<NameTable>(*result.allocator);
    Position firstToken;
    {
        Parser parser(source, result);
        firstToken = parser.firstToken();
        result.root = parser.parseChunk();
    }

    // Line starts, for the line count and the directive comments.
    // Columns of the first line count from after a byte order mark, as the lexer counts them.
    std::vector<size_t> lineStarts{source.substr(0, 3) == "\xEF\xBB\xBF" ? size_t(3) : size_t(0)};
    for (size_t i = 0; i < source.size(); ++i)
        if (source[i] == '\n')
            lineStarts.push_back(i + 1);
    result.lines = uint32_t(lineStarts.size());
    for (const Comment& c : result.comments) {
        if (c.kind != Comment::Line || c.location.begin.line >= lineStarts.size())
            continue;
        size_t offset = lineStarts[c.location.begin.line] + c.location.begin.column;
        size_t end = c.location.end.line < lineStarts.size() ? lineStarts[c.location.end.line] + c.location.end.column : source.size();
        std::string_view text = source.substr(offset, end - offset);
        if (text.size() >= 3 && text.substr(0, 3) == "--!")
            result.hotComments.push_back(HotComment{c.location.begin < firstToken, c.location, std::string(text.substr(3))});
    }
    // Directives are found whether or not the comments are kept.
    if (!options.captureComments)
        std::vector<Comment>().swap(result.comments);
    return result;
}

} // namespace brivel::luau
