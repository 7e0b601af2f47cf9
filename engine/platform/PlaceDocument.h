#pragma once
// Shared by the place loader and its value conversion only: a read-only JSON document parsed in
// one pass into flat arrays, without a node allocation per value.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace brivel::place {

// One JSON value. Strings point into the parsed text, or into the document's own buffer when
// they held escapes.
struct DocumentNode {
    enum class Kind : std::uint8_t { Null, Boolean, Integer, Unsigned, Float, String, Array, Object };
    Kind kind = Kind::Null;
    bool boolean = false;
    std::uint32_t count = 0;  // string length, array elements or object members
    union {
        std::int64_t integer;
        std::uint64_t unsignedInteger;
        double number;
        const char* text;
        std::uint32_t first;  // first element or member in the document's lists
    };
    DocumentNode() : integer(0) {}
};

struct DocumentMember {
    const char* key;
    std::uint32_t keyLength;
    std::uint32_t value;  // node index
    std::string_view name() const { return {key, keyLength}; }
};

// Object members are kept as the JSON library keeps them: in ascending byte-wise key order, and a
// repeated key holds its last value. Parsing accepts exactly the JSON the library accepts, except
// that it gives up (false, nothing built) on rare forms it leaves to the library: a byte order
// mark, numbers beyond double's range, very deep nesting, texts over 4 GB.
class Document {
public:
    // Parses `text`, which must outlive the document. False when the text is not JSON or is one
    // of the forms above.
    bool parse(std::string_view text);

    const DocumentNode& root() const { return nodes_[root_]; }
    const DocumentNode& element(const DocumentNode& array, std::size_t index) const {
        return nodes_[elements_[array.first + index]];
    }
    const DocumentMember* membersBegin(const DocumentNode& object) const { return members_.data() + object.first; }
    const DocumentMember* membersEnd(const DocumentNode& object) const {
        return members_.data() + object.first + object.count;
    }
    const DocumentNode& node(std::uint32_t index) const { return nodes_[index]; }
    // The member's value, or null when the object has no such key.
    const DocumentNode* member(const DocumentNode& object, std::string_view key) const;

private:
    bool value(std::uint32_t& index, int depth);
    bool string(const char*& text, std::uint32_t& length);
    bool escapedString(const char* start, const char*& text, std::uint32_t& length);
    bool numberValue(DocumentNode& node);
    void skipSpace() {
        while (pos_ < end_ && (*pos_ == ' ' || *pos_ == '\n' || *pos_ == '\r' || *pos_ == '\t')) ++pos_;
    }

    const char* pos_ = nullptr;
    const char* end_ = nullptr;
    std::vector<DocumentNode> nodes_;
    std::vector<std::uint32_t> elements_;
    std::vector<DocumentMember> members_;
    std::vector<std::uint32_t> elementStack_;
    std::vector<DocumentMember> memberStack_;
    std::unique_ptr<char[]> unescaped_;  // decoded strings; never longer than the text
    char* unescapedEnd_ = nullptr;
    std::size_t textSize_ = 0;
    std::uint32_t root_ = 0;
};

}  // namespace brivel::place
