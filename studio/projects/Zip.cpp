#include "studio/projects/Zip.h"

#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/Prefault.h"
#include "studio/projects/Digest.h"
#include "studio/shell/base/Text.h"

namespace studio {
namespace {

constexpr std::size_t kMaxFiles = 100000;
constexpr std::uint64_t kMaxTotal = 2147483648ull;  // 2 GiB of file data
constexpr std::size_t kMaxPath = 512;
constexpr std::size_t kLocalHeader = 30;
constexpr std::size_t kCentralHeader = 46;
constexpr std::size_t kEndRecord = 22;
constexpr std::size_t kZip64EndRecord = 56;
constexpr std::size_t kZip64Locator = 20;
constexpr std::uint16_t kUtf8Names = 0x0800;
constexpr std::uint16_t kJanuary1980 = 0x0021;
// Deflate turns one byte into at most 1032 (a 258-byte match in two one-bit codes).
constexpr std::uint64_t kMaxInflateRatio = 1032;
// Data is copied or decoded, and checksummed, in pieces that stay in the cache between the two.
// zlib copies the last 32 KiB of its output aside each time it returns, so it gets larger pieces.
constexpr std::size_t kCopyPiece = 256u << 10;
constexpr std::size_t kInflatePiece = 4u << 20;

constexpr char kLocalSignature[] = "PK\x03\x04";
constexpr char kCentralSignature[] = "PK\x01\x02";
constexpr char kEndSignature[] = "PK\x05\x06";
constexpr char kZip64EndSignature[] = "PK\x06\x06";
constexpr char kZip64LocatorSignature[] = "PK\x06\x07";

void put16(std::string& out, std::uint32_t value) {
    const char bytes[2] = {static_cast<char>(value), static_cast<char>(value >> 8)};
    out.append(bytes, 2);
}

void put32(std::string& out, std::uint32_t value) {
    const char bytes[4] = {static_cast<char>(value), static_cast<char>(value >> 8),
                           static_cast<char>(value >> 16), static_cast<char>(value >> 24)};
    out.append(bytes, 4);
}

void put64(std::string& out, std::uint64_t value) {
    put32(out, static_cast<std::uint32_t>(value));
    put32(out, static_cast<std::uint32_t>(value >> 32));
}

std::uint64_t get(std::string_view data, std::uint64_t at, int bytes) {
    std::uint64_t value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = value << 8 | static_cast<unsigned char>(data[static_cast<std::size_t>(at) + static_cast<std::size_t>(i)]);
    return value;
}

std::uint32_t get16(std::string_view data, std::uint64_t at) { return static_cast<std::uint32_t>(get(data, at, 2)); }
std::uint32_t get32(std::string_view data, std::uint64_t at) { return static_cast<std::uint32_t>(get(data, at, 4)); }
std::uint64_t get64(std::string_view data, std::uint64_t at) { return get(data, at, 8); }

// True when `length` bytes from `at` lie within the data; sums that would wrap are out of range.
bool fits(std::string_view data, std::uint64_t at, std::uint64_t length) {
    return at <= data.size() && length <= data.size() - at;
}

bool hasSignature(std::string_view data, std::uint64_t at, const char* signature) {
    return fits(data, at, 4) && std::memcmp(data.data() + at, signature, 4) == 0;
}

// Room for `size` bytes in `text`, mapped in at once: fresh memory that faults in a page at a time
// costs more than the copy into it on some virtual machines.
void reserveMapped(std::string& text, std::size_t size) {
    text.reserve(size);
    brivel::prefaultForWriting(text.data(), size);
}

// A name as it may stand in a message: no control bytes, no longer than a safe path.
std::string shown(std::string_view name) {
    std::string text = cutUtf8(name, kMaxPath);
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    return text;
}

// Inflates the raw deflate stream into `out`, which must come to exactly `size` bytes; `crc` is
// their CRC-32. False for damaged data and for any other length.
bool inflateEntry(std::string_view compressed, std::size_t size, std::string& out, std::uint32_t& crc) {
    z_stream stream {};
    if (::inflateInit2(&stream, -MAX_WBITS) != Z_OK) return false;
    reserveMapped(out, size);
    out.resize(size);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
    std::size_t inputLeft = compressed.size();
    std::size_t produced = 0;
    uLong check = ::crc32_z(0, nullptr, 0);
    int status = Z_OK;
    while (status == Z_OK) {
        // zlib counts in unsigned int, so both sides go in bounded pieces.
        if (stream.avail_in == 0) {
            stream.avail_in = static_cast<uInt>(inputLeft < (1u << 30) ? inputLeft : (1u << 30));
            inputLeft -= stream.avail_in;
        }
        const std::size_t room = size - produced < kInflatePiece ? size - produced : kInflatePiece;
        stream.next_out = reinterpret_cast<Bytef*>(out.data() + produced);
        stream.avail_out = static_cast<uInt>(room);
        // Z_BUF_ERROR means no progress: the input ended early, or the output is full and the
        // stream goes on.
        status = ::inflate(&stream, Z_NO_FLUSH);
        const std::size_t got = room - stream.avail_out;
        check = ::crc32_z(check, reinterpret_cast<const Bytef*>(out.data() + produced), got);
        produced += got;
    }
    ::inflateEnd(&stream);
    crc = static_cast<std::uint32_t>(check);
    return status == Z_STREAM_END && produced == size;
}

struct Entry {
    std::string_view name;
    std::uint32_t method = 0;
    std::uint32_t crc = 0;
    std::uint64_t compressedSize = 0;
    std::uint64_t size = 0;
    std::uint64_t localHeader = 0;
};

// When every path lies under one top folder that holds "place.json", takes that folder off.
void stripTopFolder(std::map<std::string, std::string>& files) {
    if (files.empty() || files.count("place.json")) return;
    const std::string& first = files.begin()->first;
    const std::size_t slash = first.find('/');
    if (slash == std::string::npos || slash + 1 < 2) return;
    const std::string top = first.substr(0, slash + 1);
    for (const auto& file : files)
        if (!startsWith(file.first, top)) return;
    if (!files.count(top + "place.json")) return;
    std::map<std::string, std::string> stripped;
    while (!files.empty()) {
        auto node = files.extract(files.begin());
        node.key().erase(0, top.size());
        stripped.insert(stripped.end(), std::move(node));
    }
    files = std::move(stripped);
}

}  // namespace

bool Zip::isSafePath(std::string_view path) {
    if (path.empty() || path.size() > kMaxPath) return false;
    std::size_t partStart = 0;
    for (std::size_t i = 0; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/') {
            const std::string_view part = path.substr(partStart, i - partStart);
            if (part.empty() || part == "." || part == "..") return false;
            partStart = i + 1;
            continue;
        }
        const auto c = static_cast<unsigned char>(path[i]);
        if (c < 0x20 || c == '\\' || c == ':') return false;
    }
    return true;
}

bool Zip::write(const std::map<std::string, std::string>& files, std::string& archive, std::string& error) {
    if (files.size() > kMaxFiles) {
        error = "too many files (" + std::to_string(files.size()) + ", at most 100000)";
        return false;
    }
    std::uint64_t total = 0;
    std::uint64_t archiveSize = kEndRecord;
    for (const auto& [path, bytes] : files) {
        if (!isSafePath(path)) {
            error = "unsafe path in bundle: " + path;
            return false;
        }
        total += bytes.size();
        archiveSize += kLocalHeader + kCentralHeader + 2 * path.size() + bytes.size();
    }
    if (total > kMaxTotal) {
        error = "the bundle is larger than 2 GiB";
        return false;
    }
    const bool zip64 = files.size() > 0xFFFF;
    if (zip64) archiveSize += kZip64EndRecord + kZip64Locator;

    // One allocation of the exact size (or the output's own room, when it has enough); each file
    // is checksummed and copied piece by piece while the piece is in the cache, and its CRC
    // filled in afterwards. Nothing can fail from here on.
    std::string& out = archive;
    out.clear();
    reserveMapped(out, static_cast<std::size_t>(archiveSize));
    std::vector<std::uint32_t> crcs;
    std::vector<std::uint32_t> offsets;
    crcs.reserve(files.size());
    offsets.reserve(files.size());
    for (const auto& [path, bytes] : files) {
        const std::size_t headerAt = out.size();
        offsets.push_back(static_cast<std::uint32_t>(headerAt));
        out.append(kLocalSignature, 4);
        put16(out, 20);
        put16(out, kUtf8Names);
        put16(out, 0);
        put16(out, 0);
        put16(out, kJanuary1980);
        put32(out, 0);  // the CRC, below
        put32(out, static_cast<std::uint32_t>(bytes.size()));
        put32(out, static_cast<std::uint32_t>(bytes.size()));
        put16(out, static_cast<std::uint32_t>(path.size()));
        put16(out, 0);
        out.append(path);
        uLong crc = ::crc32_z(0, nullptr, 0);
        for (std::size_t at = 0; at < bytes.size(); at += kCopyPiece) {
            const std::size_t piece = bytes.size() - at < kCopyPiece ? bytes.size() - at : kCopyPiece;
            crc = ::crc32_z(crc, reinterpret_cast<const Bytef*>(bytes.data() + at), piece);
            out.append(bytes, at, piece);
        }
        crcs.push_back(static_cast<std::uint32_t>(crc));
        for (int i = 0; i < 4; ++i) out[headerAt + 14 + static_cast<std::size_t>(i)] = static_cast<char>(crc >> (8 * i));
    }

    const std::uint64_t directoryAt = out.size();
    std::size_t index = 0;
    for (const auto& [path, bytes] : files) {
        out.append(kCentralSignature, 4);
        put16(out, 20);
        put16(out, 20);
        put16(out, kUtf8Names);
        put16(out, 0);
        put16(out, 0);
        put16(out, kJanuary1980);
        put32(out, crcs[index]);
        put32(out, static_cast<std::uint32_t>(bytes.size()));
        put32(out, static_cast<std::uint32_t>(bytes.size()));
        put16(out, static_cast<std::uint32_t>(path.size()));
        put16(out, 0);
        put16(out, 0);
        put16(out, 0);
        put16(out, 0);
        put32(out, 0);
        put32(out, offsets[index]);
        out.append(path);
        ++index;
    }
    const std::uint64_t directorySize = out.size() - directoryAt;

    if (zip64) {
        const std::uint64_t recordAt = out.size();
        out.append(kZip64EndSignature, 4);
        put64(out, kZip64EndRecord - 12);
        put16(out, 45);
        put16(out, 45);
        put32(out, 0);
        put32(out, 0);
        put64(out, files.size());
        put64(out, files.size());
        put64(out, directorySize);
        put64(out, directoryAt);
        out.append(kZip64LocatorSignature, 4);
        put32(out, 0);
        put64(out, recordAt);
        put32(out, 1);
    }
    const auto count16 = static_cast<std::uint32_t>(zip64 ? 0xFFFF : files.size());
    out.append(kEndSignature, 4);
    put16(out, 0);
    put16(out, 0);
    put16(out, count16);
    put16(out, count16);
    put32(out, static_cast<std::uint32_t>(directorySize));
    put32(out, static_cast<std::uint32_t>(directoryAt));
    put16(out, 0);
    return true;
}

bool Zip::read(std::string_view data, std::map<std::string, std::string>& files, std::string& error) {
    files.clear();
    const auto fail = [&](const std::string& reason) {
        files.clear();
        error = "invalid zip: " + reason;
        return false;
    };
    const std::uint64_t length = data.size();
    if (length < kEndRecord) return fail("too small");

    // The end record sits before a comment of at most 65535 bytes.
    const std::uint64_t lowest = length - kEndRecord > 65535 ? length - kEndRecord - 65535 : 0;
    std::uint64_t end = length - kEndRecord;
    while (!hasSignature(data, end, kEndSignature)) {
        if (end == lowest) return fail("no end of central directory");
        --end;
    }
    std::uint64_t count = get16(data, end + 10);
    std::uint64_t directorySize = get32(data, end + 12);
    std::uint64_t directoryAt = get32(data, end + 16);
    if (end >= kZip64Locator && (count == 0xFFFF || directoryAt == 0xFFFFFFFF) &&
        hasSignature(data, end - kZip64Locator, kZip64LocatorSignature)) {
        const std::uint64_t recordAt = get64(data, end - kZip64Locator + 8);
        if (!fits(data, recordAt, kZip64EndRecord) || !hasSignature(data, recordAt, kZip64EndSignature))
            return fail("bad zip64 record");
        count = get64(data, recordAt + 32);
        directorySize = get64(data, recordAt + 40);
        directoryAt = get64(data, recordAt + 48);
        if (count > kMaxFiles) return fail("more than 100000 entries");
    }
    if (!fits(data, directoryAt, directorySize)) return fail("central directory out of range");

    std::vector<Entry> entries;
    std::uint64_t total = 0;
    std::uint64_t at = directoryAt;
    for (std::uint64_t i = 0; i < count; ++i) {
        if (!fits(data, at, kCentralHeader) || !hasSignature(data, at, kCentralSignature))
            return fail("bad central directory entry");
        const std::uint64_t nameLength = get16(data, at + 28);
        const std::uint64_t recordLength = kCentralHeader + nameLength + get16(data, at + 30) + get16(data, at + 32);
        if (!fits(data, at, recordLength)) return fail("truncated central directory");
        Entry entry;
        entry.name = data.substr(static_cast<std::size_t>(at + kCentralHeader), static_cast<std::size_t>(nameLength));
        if (get16(data, at + 8) & 1) return fail(shown(entry.name) + " is encrypted");
        entry.method = get16(data, at + 10);
        entry.crc = get32(data, at + 16);
        entry.compressedSize = get32(data, at + 20);
        entry.size = get32(data, at + 24);
        entry.localHeader = get32(data, at + 42);
        if (entry.compressedSize == 0xFFFFFFFF || entry.size == 0xFFFFFFFF || entry.localHeader == 0xFFFFFFFF)
            return fail(shown(entry.name) + " needs zip64 sizes");
        at += recordLength;
        if (endsWith(entry.name, "/")) continue;  // a folder
        if (entry.method != 0 && entry.method != 8) return fail(shown(entry.name) + " uses an unsupported compression method");
        total += entry.size;
        if (total > kMaxTotal) return fail("more than 2 GiB uncompressed");
        entries.push_back(entry);
    }

    for (const Entry& entry : entries) {
        const auto failFor = [&](const char* before, const char* after) {
            return fail(before + shown(entry.name) + after);
        };
        if (!isSafePath(entry.name)) return failFor("unsafe path ", "");
        std::string key(entry.name);
        if (files.count(key)) return failFor("duplicate path ", "");
        if (!fits(data, entry.localHeader, kLocalHeader) || !hasSignature(data, entry.localHeader, kLocalSignature))
            return failFor("bad local header for ", "");
        // The local header's own name and extra field may differ in length from the directory's.
        const std::uint64_t dataAt = entry.localHeader + kLocalHeader + get16(data, entry.localHeader + 26) +
                                     get16(data, entry.localHeader + 28);
        if (!fits(data, dataAt, entry.compressedSize)) return failFor("", " is truncated");
        const std::string_view stored =
            data.substr(static_cast<std::size_t>(dataAt), static_cast<std::size_t>(entry.compressedSize));
        std::string content;
        std::uint32_t crc = 0;
        if (entry.method == 8) {
            // The declared size is allocated only when the bytes present could make it.
            if (entry.size > 0 &&
                (entry.size / kMaxInflateRatio > entry.compressedSize ||
                 !inflateEntry(stored, static_cast<std::size_t>(entry.size), content, crc)))
                return failFor("", " does not decompress to its declared size");
        } else {
            if (entry.compressedSize != entry.size) return failFor("", ": stored size mismatch");
            crc = crc32(stored);
        }
        if (crc != entry.crc) return failFor("", " fails its CRC check");
        if (entry.method == 0) {
            reserveMapped(content, stored.size());
            content.assign(stored);
        }
        files.emplace(std::move(key), std::move(content));
    }
    stripTopFolder(files);
    return true;
}

}  // namespace studio
