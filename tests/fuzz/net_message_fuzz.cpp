// Feeds arbitrary bytes to the client replicator as a stream of server messages, and to the value
// reader; whatever decodes is written back and read again.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "classes/AllClasses.h"
#include "core/DataModel.h"
#include "core/Log.h"
#include "net/ClientReplicator.h"
#include "net/Codec.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    brivel::registerAllClasses();
    brivel::Log::init("", false, false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto resolveNothing = [](uint32_t) { return std::shared_ptr<brivel::Instance>(); };
    try {
        brivel::net::Reader reader(data, data + size);
        brivel::Value value = reader.value(resolveNothing, 0);
        brivel::net::Writer writer;
        writer.value(value, [](const brivel::Instance*) { return 0xFFFFFFFFu; }, 0);
        brivel::net::Reader again(writer.bytes.data(), writer.bytes.data() + writer.bytes.size());
        again.value(resolveNothing, 0);
    } catch (const brivel::net::DecodeError&) {
    }

    // Messages: a u16 length, then that many bytes, repeated.
    auto dataModel = brivel::DataModel::create();
    brivel::ClientReplicator replicator(*dataModel, [](const std::vector<uint8_t>&, bool) {});
    size_t pos = 0;
    while (pos + 2 <= size) {
        size_t length = data[pos] | static_cast<size_t>(data[pos + 1]) << 8;
        pos += 2;
        length = std::min(length, size - pos);
        replicator.protocolError.clear();  // keep going after a bad message, to reach more states
        replicator.handleMessage(data + pos, length);
        pos += length;
    }
    return 0;
}
