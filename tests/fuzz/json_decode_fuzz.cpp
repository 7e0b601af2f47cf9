// HttpService:JSONDecode's reader: the text is followed by exactly one zero byte, as Luau strings
// are, in a buffer of exactly that size so that reading past the zero is caught. Whatever decodes
// is encoded again, and what encodes must decode.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include <lua.hpp>
#include <nlohmann/json.hpp>

#include "script/host/HttpMethods.h"
#include "script/vm/VmState.h"

namespace {

constexpr std::size_t kMemoryLimit = std::size_t{64} << 20;

struct Run {
    std::string_view text;
    std::string encoded;
    bool decoded = false;
    bool encodedOk = false;
};

int decodeAndEncode(lua_State* L) {
    auto* run = static_cast<Run*>(lua_touserdata(L, 1));
    lua_settop(L, 0);
    try {
        brivel::decodeJson(L, run->text);
        run->decoded = true;
    } catch (const std::runtime_error&) {
        return 0;
    }
    try {
        brivel::JsonArenaScope scope;
        auto* document = new (brivel::JsonArenaScope::allocate(sizeof(brivel::JsonDocument),
                                                               alignof(brivel::JsonDocument)))
            brivel::JsonDocument(brivel::luaToJson(L, 1, 0));
        nlohmann::detail::serializer<brivel::JsonDocument> writer(
            nlohmann::detail::output_adapter<char>(run->encoded), ' ', brivel::JsonDocument::error_handler_t::strict);
        writer.dump(*document, false, false, 0);
        run->encodedOk = true;
    } catch (const std::exception&) {
        // Values JSONEncode refuses (mixed tables, sparse arrays, bad text) are not a fault here.
    }
    return 0;
}

int decodeOnly(lua_State* L) {
    auto* run = static_cast<Run*>(lua_touserdata(L, 1));
    lua_settop(L, 0);
    try {
        brivel::decodeJson(L, run->text);
        run->decoded = true;
    } catch (const std::runtime_error&) {
    }
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    brivel::vm::VmState vm(brivel::vm::VmOptions{kMemoryLimit});
    std::unique_ptr<char[]> buffer(new char[size + 1]);
    std::memcpy(buffer.get(), data, size);
    buffer[size] = '\0';
    Run run;
    run.text = std::string_view(buffer.get(), size);
    if (lua_cpcall(vm.main(), decodeAndEncode, &run) != 0 || !run.encodedOk) return 0;

    // What was encoded decodes again.
    std::unique_ptr<char[]> again(new char[run.encoded.size() + 1]);
    std::memcpy(again.get(), run.encoded.data(), run.encoded.size());
    again[run.encoded.size()] = '\0';
    Run second;
    second.text = std::string_view(again.get(), run.encoded.size());
    if (lua_cpcall(vm.main(), decodeOnly, &second) == 0 && !second.decoded) __builtin_trap();
    return 0;
}
