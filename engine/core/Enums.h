#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace brivel {

// One item of an enum type: its script-visible name and its number.
struct EnumItemInfo {
    std::string name;
    int32_t value = 0;
};

// A named enum type of the catalogue; `items` are in the order listed to scripts.
struct EnumType {
    std::string name;
    std::vector<EnumItemInfo> items;

    // The first item with exactly this name (case-sensitive, byte-wise), or null.
    const EnumItemInfo* byName(std::string_view itemName) const;
    // The first item with this number, or null.
    const EnumItemInfo* byValue(int value) const;
};

// The fixed, process-wide enum catalogue. Built on first use from any thread (others wait),
// read-only afterwards; pointers to types and items stay valid until the process exits.
class Enums {
public:
    // The type of exactly this name, or null.
    static const EnumType* find(std::string_view name);
    // Every type in catalogue order; the same list object on every call.
    static const std::vector<const EnumType*>& all();
};

} // namespace brivel
