#pragma once
// Shared by the place loader and its value conversion only.

#include <concepts>
#include <cstddef>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/NumberConversion.h"
#include "core/Value.h"
#include "platform/JsonNumbers.h"
#include "platform/PlaceDocument.h"

namespace brivel {

struct PropertyInfo;

namespace place {

// A load failure whose message is already complete.
class LoadError : public std::runtime_error {
public:
    explicit LoadError(const char* message) : std::runtime_error(message) {}
    explicit LoadError(const std::string& message) : std::runtime_error(message) {}
};

// The JSON library's own type error, as its get<T>() throws it for a value of another kind.
[[noreturn]] inline void throwTypeError(const char* wanted, const char* typeName) {
    throw nlohmann::json::type_error::create(302, std::string("type must be ") + wanted + ", but is " + typeName,
                                             nullptr);
}

// The loader and the conversion read JSON through one of two views with the same operations: a
// value of the JSON library's tree (single values, and texts the document parser leaves to the
// library) or of a parsed `Document`. Both behave as the library's values do.
class JsonRef {
public:
    JsonRef() = default;
    explicit JsonRef(const nlohmann::json& value) : value_(&value) {}
    explicit operator bool() const { return value_ != nullptr; }

    bool isNull() const { return value_->is_null(); }
    bool isBoolean() const { return value_->is_boolean(); }
    bool isNumber() const { return value_->is_number(); }
    bool isInteger() const { return value_->is_number_integer(); }
    bool isString() const { return value_->is_string(); }
    bool isArray() const { return value_->is_array(); }
    bool isObject() const { return value_->is_object(); }
    const char* typeName() const { return value_->type_name(); }

    std::size_t size() const { return value_->size(); }
    JsonRef operator[](std::size_t index) const { return JsonRef((*value_)[index]); }
    // The object's member, or an empty view.
    JsonRef member(std::string_view key) const {
        const auto it = value_->find(key);
        return it == value_->end() ? JsonRef() : JsonRef(*it);
    }
    std::string_view text() const { return value_->get_ref<const std::string&>(); }
    bool boolean() const { return value_->get<bool>(); }
    double number() const { return value_->get<double>(); }
    template <std::integral T>
    T integer() const {
        return jsonInteger<T>(*value_);
    }

    // f(key, value) for each entry as the library's items() gives them: an object's members in
    // key order, an array's elements keyed by their decimal position, nothing for null, and any
    // other value once with an empty key.
    template <class F>
    void forEachItem(F&& f) const {
        for (const auto& item : value_->items()) f(std::string_view(item.key()), JsonRef(item.value()));
    }
    template <class F>
    void forEachElement(F&& f) const {
        for (const nlohmann::json& element : *value_) f(JsonRef(element));
    }

private:
    const nlohmann::json* value_ = nullptr;
};

class NodeRef {
public:
    NodeRef() = default;
    NodeRef(const Document& document, const DocumentNode& node) : document_(&document), node_(&node) {}
    explicit operator bool() const { return node_ != nullptr; }

    using Kind = DocumentNode::Kind;
    bool isNull() const { return node_->kind == Kind::Null; }
    bool isBoolean() const { return node_->kind == Kind::Boolean; }
    bool isNumber() const { return node_->kind >= Kind::Integer && node_->kind <= Kind::Float; }
    bool isInteger() const { return node_->kind == Kind::Integer || node_->kind == Kind::Unsigned; }
    bool isString() const { return node_->kind == Kind::String; }
    bool isArray() const { return node_->kind == Kind::Array; }
    bool isObject() const { return node_->kind == Kind::Object; }
    const char* typeName() const {
        switch (node_->kind) {
        case Kind::Null: return "null";
        case Kind::Boolean: return "boolean";
        case Kind::String: return "string";
        case Kind::Array: return "array";
        case Kind::Object: return "object";
        default: return "number";
        }
    }

    // As the library's size(): null 0, other scalars 1.
    std::size_t size() const {
        if (isArray() || isObject()) return node_->count;
        return isNull() ? 0 : 1;
    }
    NodeRef operator[](std::size_t index) const { return NodeRef(*document_, document_->element(*node_, index)); }
    NodeRef member(std::string_view key) const {
        const DocumentNode* found = document_->member(*node_, key);
        return found ? NodeRef(*document_, *found) : NodeRef();
    }
    std::string_view text() const { return {node_->text, node_->count}; }
    bool boolean() const { return node_->boolean; }
    double number() const {
        switch (node_->kind) {
        case Kind::Integer: return static_cast<double>(node_->integer);
        case Kind::Unsigned: return static_cast<double>(node_->unsignedInteger);
        default: return node_->number;
        }
    }
    template <std::integral T>
    T integer() const {
        switch (node_->kind) {
        case Kind::Integer: return saturatingCast<T>(node_->integer);
        case Kind::Unsigned: return saturatingCast<T>(node_->unsignedInteger);
        default: return saturatingTruncate<T>(node_->number);
        }
    }

    template <class F>
    void forEachItem(F&& f) const {
        if (isObject()) {
            for (const DocumentMember* it = document_->membersBegin(*node_); it != document_->membersEnd(*node_); ++it)
                f(it->name(), NodeRef(*document_, document_->node(it->value)));
        } else if (isArray()) {
            for (std::size_t i = 0; i < node_->count; ++i) f(std::string_view(std::to_string(i)), (*this)[i]);
        } else if (!isNull()) {
            f(std::string_view(), *this);
        }
    }
    template <class F>
    void forEachElement(F&& f) const {
        for (std::size_t i = 0; i < node_->count; ++i) f((*this)[i]);
    }

private:
    const Document* document_ = nullptr;
    const DocumentNode* node_ = nullptr;
};

// An instance's path, built into text only when a message needs it: a service's path is its
// key, an instance's its parent's path, "/" and its name.
struct PathLink {
    const PathLink* parent = nullptr;
    std::string_view name;
    void appendTo(std::string& out) const {
        if (parent) {
            parent->appendTo(out);
            out += '/';
        }
        out += name;
    }
    std::string text() const {
        std::string result;
        appendTo(result);
        return result;
    }
};

// Where a value sits, for messages: the property's name alone, or the instance path, "." and the
// name.
struct Context {
    const PathLink* path = nullptr;
    std::string_view name;
    std::string text() const {
        std::string result;
        if (path) {
            path->appendTo(result);
            result += '.';
        }
        result += name;
        return result;
    }
};

// The JSON value as a value of the property's type. Throws LoadError (context + ": " + the rule)
// when it fits no accepted form, and the JSON library's type error for a non-number inside an
// array of the right length.
template <class Ref>
Value convert(const PropertyInfo& property, Ref value, const Context& context);

extern template Value convert<JsonRef>(const PropertyInfo&, JsonRef, const Context&);
extern template Value convert<NodeRef>(const PropertyInfo&, NodeRef, const Context&);

}  // namespace place
}  // namespace brivel
