#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace brivel::luau {

class Allocator;

// An interned identifier: two names are equal when their pointers are. The text is NUL-terminated
// and lives in the allocator of the parse that made it.
struct AstName {
    const char* value = nullptr;

    AstName() = default;
    explicit AstName(const char* interned) : value(interned) {}

    explicit operator bool() const { return value != nullptr; }
    friend bool operator==(AstName a, AstName b) { return a.value == b.value; }
    bool operator==(const char* text) const { return value && std::strcmp(value, text) == 0; }
    std::string_view view() const {
        return value ? std::string_view(value, reinterpret_cast<const uint32_t*>(value)[-1]) : std::string_view();
    }
    // Dense number of the name in its table, counted from 0.
    uint32_t id() const { return reinterpret_cast<const uint32_t*>(value)[-2]; }
};

// Interns identifiers. Each entry carries a tag (the lexer stores reserved-word lexeme types there).
class NameTable {
public:
    explicit NameTable(Allocator& allocator);

    // Interns text and returns its name with the tag given when it was first added (0 by default).
    AstName intern(std::string_view text, uint16_t* tag = nullptr);
    // Adds a name with a tag; an existing name keeps its name and gets the new tag.
    AstName addTagged(std::string_view text, uint16_t tag);
    // The interned name for text, or an empty name when it was never interned.
    AstName find(std::string_view text) const;
    uint32_t size() const { return count_; }

private:
    struct Entry {
        const char* text = nullptr;
        uint32_t length = 0;
        uint32_t hash = 0;
        uint16_t tag = 0;
    };
    static uint32_t hashOf(std::string_view text);
    Entry* slotFor(std::string_view text, uint32_t hash);
    const Entry* slotFor(std::string_view text, uint32_t hash) const;
    void grow();

    Allocator& allocator_;
    std::vector<Entry> entries_;
    uint32_t count_ = 0;
};

} // namespace brivel::luau
