// A place file's JSON, parsed without a node allocation per value: the loader's hot path.
#include "platform/PlaceDocument.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>

namespace brivel::place {
namespace {

// Deeper texts are left to the JSON library (the loader refuses instances nested deeper anyway).
constexpr int kMaxDepth = 2048;

bool keyLess(const DocumentMember& a, const DocumentMember& b) { return a.name() < b.name(); }

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool isContinuation(unsigned char c, unsigned char low = 0x80, unsigned char high = 0xBF) {
    return c >= low && c <= high;
}

// Length of the well-formed UTF-8 sequence at p (lead byte 0x80 or above), or 0.
int utf8Length(const unsigned char* p, const unsigned char* end) {
    const unsigned char lead = *p;
    const std::ptrdiff_t left = end - p;
    if (lead >= 0xC2 && lead <= 0xDF) return left >= 2 && isContinuation(p[1]) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        if (left < 3) return 0;
        const unsigned char low = lead == 0xE0 ? 0xA0 : 0x80;
        const unsigned char high = lead == 0xED ? 0x9F : 0xBF;
        return isContinuation(p[1], low, high) && isContinuation(p[2]) ? 3 : 0;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        if (left < 4) return 0;
        const unsigned char low = lead == 0xF0 ? 0x90 : 0x80;
        const unsigned char high = lead == 0xF4 ? 0x8F : 0xBF;
        return isContinuation(p[1], low, high) && isContinuation(p[2]) && isContinuation(p[3]) ? 4 : 0;
    }
    return 0;
}

char* appendUtf8(char* out, std::uint32_t codePoint) {
    if (codePoint < 0x80) {
        *out++ = static_cast<char>(codePoint);
    } else if (codePoint < 0x800) {
        *out++ = static_cast<char>(0xC0 | (codePoint >> 6));
        *out++ = static_cast<char>(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        *out++ = static_cast<char>(0xE0 | (codePoint >> 12));
        *out++ = static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (codePoint & 0x3F));
    } else {
        *out++ = static_cast<char>(0xF0 | (codePoint >> 18));
        *out++ = static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
        *out++ = static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (codePoint & 0x3F));
    }
    return out;
}

}  // namespace

const DocumentNode* Document::member(const DocumentNode& object, std::string_view key) const {
    const DocumentMember* begin = membersBegin(object);
    const DocumentMember* end = membersEnd(object);
    if (object.count <= 8) {
        for (const DocumentMember* it = begin; it != end; ++it) {
            if (it->name() == key) return &nodes_[it->value];
        }
        return nullptr;
    }
    const DocumentMember* it = std::lower_bound(
        begin, end, key, [](const DocumentMember& m, std::string_view k) { return m.name() < k; });
    return it != end && it->name() == key ? &nodes_[it->value] : nullptr;
}

bool Document::parse(std::string_view text) {
    nodes_.clear();
    elements_.clear();
    members_.clear();
    elementStack_.clear();
    memberStack_.clear();
    unescaped_.reset();
    unescapedEnd_ = nullptr;
    if (text.size() >= std::numeric_limits<std::uint32_t>::max()) return false;
    // A byte order mark is the library's to handle.
    if (!text.empty() && static_cast<unsigned char>(text.front()) == 0xEF) return false;
    textSize_ = text.size();
    pos_ = text.data();
    end_ = text.data() + text.size();
    // Roughly one value per 12 bytes of a place file.
    nodes_.reserve(text.size() / 12 + 16);
    elements_.reserve(text.size() / 64 + 16);
    members_.reserve(text.size() / 16 + 16);
    skipSpace();
    if (!value(root_, 0)) return false;
    skipSpace();
    return pos_ == end_;
}

bool Document::value(std::uint32_t& index, int depth) {
    if (pos_ == end_) return false;
    DocumentNode node;
    switch (*pos_) {
    case '{': {
        if (depth >= kMaxDepth) return false;
        ++pos_;
        const std::size_t start = memberStack_.size();
        skipSpace();
        if (pos_ < end_ && *pos_ == '}') {
            ++pos_;
        } else {
            for (;;) {
                if (pos_ == end_ || *pos_ != '"') return false;
                DocumentMember member{};
                if (!string(member.key, member.keyLength)) return false;
                skipSpace();
                if (pos_ == end_ || *pos_ != ':') return false;
                ++pos_;
                skipSpace();
                if (!value(member.value, depth + 1)) return false;
                memberStack_.push_back(member);
                skipSpace();
                if (pos_ == end_) return false;
                if (*pos_ == ',') {
                    ++pos_;
                    skipSpace();
                    continue;
                }
                if (*pos_ != '}') return false;
                ++pos_;
                break;
            }
        }
        // Sorted by key with the last of repeated keys kept, as the JSON library's objects are.
        DocumentMember* first = memberStack_.data() + start;
        DocumentMember* last = memberStack_.data() + memberStack_.size();
        if (last - first < 2) {
            // Nothing to order (and an empty stack's data() may be null).
        } else if (last - first <= 32) {
            for (DocumentMember* it = first + 1; it < last; ++it) {
                const DocumentMember moving = *it;
                DocumentMember* hole = it;
                while (hole > first && keyLess(moving, hole[-1])) {
                    *hole = hole[-1];
                    --hole;
                }
                *hole = moving;
            }
        } else {
            std::stable_sort(first, last, keyLess);
        }
        node.kind = DocumentNode::Kind::Object;
        node.first = static_cast<std::uint32_t>(members_.size());
        for (DocumentMember* it = first; it < last; ++it) {
            if (it + 1 < last && it->name() == it[1].name()) continue;
            members_.push_back(*it);
        }
        node.count = static_cast<std::uint32_t>(members_.size() - node.first);
        memberStack_.resize(start);
        break;
    }
    case '[': {
        if (depth >= kMaxDepth) return false;
        ++pos_;
        const std::size_t start = elementStack_.size();
        skipSpace();
        if (pos_ < end_ && *pos_ == ']') {
            ++pos_;
        } else {
            for (;;) {
                std::uint32_t element = 0;
                if (!value(element, depth + 1)) return false;
                elementStack_.push_back(element);
                skipSpace();
                if (pos_ == end_) return false;
                if (*pos_ == ',') {
                    ++pos_;
                    skipSpace();
                    continue;
                }
                if (*pos_ != ']') return false;
                ++pos_;
                break;
            }
        }
        node.kind = DocumentNode::Kind::Array;
        node.first = static_cast<std::uint32_t>(elements_.size());
        node.count = static_cast<std::uint32_t>(elementStack_.size() - start);
        elements_.insert(elements_.end(), elementStack_.begin() + static_cast<std::ptrdiff_t>(start),
                         elementStack_.end());
        elementStack_.resize(start);
        break;
    }
    case '"':
        node.kind = DocumentNode::Kind::String;
        if (!string(node.text, node.count)) return false;
        break;
    case 't':
    case 'f':
    case 'n': {
        const std::string_view rest(pos_, static_cast<std::size_t>(end_ - pos_));
        if (rest.starts_with("true")) {
            node.kind = DocumentNode::Kind::Boolean;
            node.boolean = true;
            pos_ += 4;
        } else if (rest.starts_with("false")) {
            node.kind = DocumentNode::Kind::Boolean;
            pos_ += 5;
        } else if (rest.starts_with("null")) {
            pos_ += 4;
        } else {
            return false;
        }
        break;
    }
    default:
        if (!numberValue(node)) return false;
        break;
    }
    index = static_cast<std::uint32_t>(nodes_.size());
    nodes_.push_back(node);
    return true;
}

// At the opening quote; leaves pos_ after the closing one.
bool Document::string(const char*& text, std::uint32_t& length) {
    const char* start = ++pos_;
    const char* p = start;
    while (p < end_) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c == '"') {
            text = start;
            length = static_cast<std::uint32_t>(p - start);
            pos_ = p + 1;
            return true;
        }
        if (c == '\\') {
            pos_ = p;
            return escapedString(start, text, length);
        }
        if (c < 0x20) return false;
        if (c < 0x80) {
            ++p;
            continue;
        }
        const int n = utf8Length(reinterpret_cast<const unsigned char*>(p), reinterpret_cast<const unsigned char*>(end_));
        if (!n) return false;
        p += n;
    }
    return false;
}

// pos_ is at the first backslash of the string that began at `start`.
bool Document::escapedString(const char* start, const char*& text, std::uint32_t& length) {
    if (!unescaped_) {
        unescaped_ = std::make_unique_for_overwrite<char[]>(textSize_);
        unescapedEnd_ = unescaped_.get();
    }
    char* out = unescapedEnd_;
    const std::size_t prefix = static_cast<std::size_t>(pos_ - start);
    std::memcpy(out, start, prefix);
    out += prefix;
    const char* p = pos_;
    while (p < end_) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c == '"') {
            text = unescapedEnd_;
            length = static_cast<std::uint32_t>(out - unescapedEnd_);
            unescapedEnd_ = out;
            pos_ = p + 1;
            return true;
        }
        if (c < 0x20) return false;
        if (c >= 0x80) {
            const int n = utf8Length(reinterpret_cast<const unsigned char*>(p), reinterpret_cast<const unsigned char*>(end_));
            if (!n) return false;
            std::memcpy(out, p, static_cast<std::size_t>(n));
            out += n;
            p += n;
            continue;
        }
        if (c != '\\') {
            *out++ = static_cast<char>(c);
            ++p;
            continue;
        }
        if (++p == end_) return false;
        switch (*p++) {
        case '"': *out++ = '"'; break;
        case '\\': *out++ = '\\'; break;
        case '/': *out++ = '/'; break;
        case 'b': *out++ = '\b'; break;
        case 'f': *out++ = '\f'; break;
        case 'n': *out++ = '\n'; break;
        case 'r': *out++ = '\r'; break;
        case 't': *out++ = '\t'; break;
        case 'u': {
            auto hex4 = [&](std::uint32_t& unit) {
                if (end_ - p < 4) return false;
                unit = 0;
                for (int i = 0; i < 4; ++i) {
                    const int digit = hexDigit(p[i]);
                    if (digit < 0) return false;
                    unit = unit << 4 | static_cast<std::uint32_t>(digit);
                }
                p += 4;
                return true;
            };
            std::uint32_t unit = 0;
            if (!hex4(unit)) return false;
            if (unit >= 0xDC00 && unit <= 0xDFFF) return false;
            if (unit >= 0xD800 && unit <= 0xDBFF) {
                std::uint32_t low = 0;
                if (end_ - p < 2 || p[0] != '\\' || p[1] != 'u') return false;
                p += 2;
                if (!hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
                unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
            }
            out = appendUtf8(out, unit);
            break;
        }
        default:
            return false;
        }
    }
    return false;
}

// -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?, held as the library holds it: an integer
// literal as a signed (negative) or unsigned value while it fits, anything else as a double.
bool Document::numberValue(DocumentNode& node) {
    const char* start = pos_;
    const char* p = pos_;
    auto digit = [&](const char* q) { return q < end_ && *q >= '0' && *q <= '9'; };
    const bool negative = p < end_ && *p == '-';
    if (negative) ++p;
    if (!digit(p)) return false;
    if (*p == '0') {
        ++p;
    } else {
        while (digit(p)) ++p;
    }
    bool integral = true;
    if (p < end_ && *p == '.') {
        integral = false;
        ++p;
        if (!digit(p)) return false;
        while (digit(p)) ++p;
    }
    if (p < end_ && (*p == 'e' || *p == 'E')) {
        integral = false;
        ++p;
        if (p < end_ && (*p == '+' || *p == '-')) ++p;
        if (!digit(p)) return false;
        while (digit(p)) ++p;
    }
    pos_ = p;
    if (integral) {
        if (negative) {
            const auto [at, ec] = std::from_chars(start, p, node.integer);
            if (ec == std::errc() && at == p) {
                node.kind = DocumentNode::Kind::Integer;
                return true;
            }
        } else {
            const auto [at, ec] = std::from_chars(start, p, node.unsignedInteger);
            if (ec == std::errc() && at == p) {
                node.kind = DocumentNode::Kind::Unsigned;
                return true;
            }
        }
    }
    // Out of range (overflow, or underflow the library reads as a tiny or zero value) is left to it.
    const auto [at, ec] = std::from_chars(start, p, node.number);
    if (ec != std::errc() || at != p) return false;
    node.kind = DocumentNode::Kind::Float;
    return true;
}

}  // namespace brivel::place
