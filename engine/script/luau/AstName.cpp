#include "script/luau/AstName.h"

#include "script/luau/Allocator.h"

namespace brivel::luau {

NameTable::NameTable(Allocator& allocator) : allocator_(allocator), entries_(1024) {}

uint32_t NameTable::hashOf(std::string_view text) {
    // FNV-1a: identifiers are short.
    uint32_t hash = 2166136261u;
    for (unsigned char c : text)
        hash = (hash ^ c) * 16777619u;
    return hash;
}

NameTable::Entry* NameTable::slotFor(std::string_view text, uint32_t hash) {
    size_t mask = entries_.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
        Entry& e = entries_[i];
        if (!e.text)
            return &e;
        if (e.hash == hash && e.length == text.size() && std::memcmp(e.text, text.data(), text.size()) == 0)
            return &e;
    }
}

const NameTable::Entry* NameTable::slotFor(std::string_view text, uint32_t hash) const {
    return const_cast<NameTable*>(this)->slotFor(text, hash);
}

void NameTable::grow() {
    std::vector<Entry> old(entries_.size() * 2);
    old.swap(entries_);
    size_t mask = entries_.size() - 1;
    for (const Entry& e : old) {
        if (!e.text)
            continue;
        size_t i = e.hash & mask;
        while (entries_[i].text)
            i = (i + 1) & mask;
        entries_[i] = e;
    }
}

AstName NameTable::intern(std::string_view text, uint16_t* tag) {
    uint32_t hash = hashOf(text);
    Entry* slot = slotFor(text, hash);
    if (!slot->text) {
        if ((count_ + 1) * 2 > entries_.size()) {
            grow();
            slot = slotFor(text, hash);
        }
        auto* header = static_cast<uint32_t*>(allocator_.allocate(8 + text.size() + 1));
        header[0] = count_++;
        header[1] = uint32_t(text.size());
        char* data = reinterpret_cast<char*>(header + 2);
        std::memcpy(data, text.data(), text.size());
        data[text.size()] = 0;
        slot->text = data;
        slot->length = uint32_t(text.size());
        slot->hash = hash;
        slot->tag = 0;
    }
    if (tag)
        *tag = slot->tag;
    return AstName(slot->text);
}

AstName NameTable::addTagged(std::string_view text, uint16_t tag) {
    AstName name = intern(text);
    slotFor(text, hashOf(text))->tag = tag;
    return name;
}

AstName NameTable::find(std::string_view text) const {
    const Entry* e = slotFor(text, hashOf(text));
    return AstName(e->text);
}

} // namespace brivel::luau
