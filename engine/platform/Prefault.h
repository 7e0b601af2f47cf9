#pragma once
// Mapping memory in before a large write.

#include <cstddef>

namespace brivel {

// Maps in every page of [data, data + size) for writing, in one call and with huge pages where
// whole 2 MiB pages fit. Fresh memory otherwise faults in 4 KiB at a time, which on some virtual
// machines costs more than the copy that follows. The contents are left as they are; a kernel that
// refuses either request changes nothing but the speed. Small ranges are left alone.
void prefaultForWriting(void* data, std::size_t size);

}  // namespace brivel
