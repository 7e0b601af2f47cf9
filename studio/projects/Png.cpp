#include "studio/projects/Png.h"

#include <zlib.h>

#include <cstring>
#include <string_view>

#include "studio/projects/Digest.h"

namespace studio {
namespace {

constexpr std::size_t kMaxBlock = 65535;         // the longest stored deflate block
constexpr std::size_t kMaxChunk = 0x7FFFFFFF;    // the longest chunk a PNG may hold

void putBigEndian(char* at, std::uint32_t value) {
    at[0] = static_cast<char>(value >> 24);
    at[1] = static_cast<char>(value >> 16);
    at[2] = static_cast<char>(value >> 8);
    at[3] = static_cast<char>(value);
}

void appendBigEndian(std::string& out, std::uint32_t value) {
    char bytes[4];
    putBigEndian(bytes, value);
    out.append(bytes, 4);
}

// Length, type, data and the CRC-32 of type and data.
void chunk(std::string& out, std::string_view type, std::string_view data) {
    appendBigEndian(out, static_cast<std::uint32_t>(data.size()));
    const std::size_t typeAt = out.size();
    out.append(type);
    out.append(data);
    appendBigEndian(out, crc32(std::string_view(out).substr(typeAt)));
}

}  // namespace

std::string encodePng(const std::uint8_t* pixels, int width, int height) {
    if (width < 0 || height < 0) return {};
    // The filtered image: a 0 filter byte before each row.
    const std::size_t rowBytes = 4 * static_cast<std::size_t>(width);
    std::size_t dataLength = 0;
    if (__builtin_mul_overflow(static_cast<std::size_t>(height), 1 + rowBytes, &dataLength)) return {};
    const std::size_t blocks = dataLength == 0 ? 1 : (dataLength + kMaxBlock - 1) / kMaxBlock;
    const std::size_t streamLength = 2 + 5 * blocks + dataLength + 4;
    if (streamLength > kMaxChunk) return {};

    std::string png;
    png.reserve(8 + 25 + 12 + streamLength + 12);
    png.append("\x89PNG\r\n\x1A\n", 8);
    char header[13];
    putBigEndian(header, static_cast<std::uint32_t>(width));
    putBigEndian(header + 4, static_cast<std::uint32_t>(height));
    const char rest[5] = {8, 6, 0, 0, 0};  // depth 8, RGBA, deflate, no filter method, no interlace
    std::memcpy(header + 8, rest, 5);
    chunk(png, "IHDR", std::string_view(header, 13));

    // The zlib stream is written in place, so the pixels are copied once.
    appendBigEndian(png, static_cast<std::uint32_t>(streamLength));
    const std::size_t typeAt = png.size();
    png.append("IDAT\x78\x01", 6);
    std::size_t at = png.size();
    png.resize(at + streamLength - 2);
    char* out = png.data();
    std::size_t blockLeft = 0;
    std::size_t dataLeft = dataLength;
    const auto startBlockIfNeeded = [&] {
        if (blockLeft > 0) return;
        blockLeft = dataLeft < kMaxBlock ? dataLeft : kMaxBlock;
        dataLeft -= blockLeft;
        out[at] = dataLeft == 0 ? 1 : 0;  // the block that reaches the end is the last
        out[at + 1] = static_cast<char>(blockLeft);
        out[at + 2] = static_cast<char>(blockLeft >> 8);
        out[at + 3] = static_cast<char>(~blockLeft);
        out[at + 4] = static_cast<char>(~blockLeft >> 8);
        at += 5;
    };
    const auto put = [&](const std::uint8_t* bytes, std::size_t length) {
        while (length > 0) {
            startBlockIfNeeded();
            const std::size_t part = length < blockLeft ? length : blockLeft;
            std::memcpy(out + at, bytes, part);
            at += part;
            blockLeft -= part;
            bytes += part;
            length -= part;
        }
    };
    uLong adler = ::adler32_z(0, nullptr, 0);
    static const std::uint8_t kNoFilter = 0;
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = pixels + static_cast<std::size_t>(y) * rowBytes;
        put(&kNoFilter, 1);
        put(row, rowBytes);
        adler = ::adler32_z(adler, &kNoFilter, 1);
        if (rowBytes > 0) adler = ::adler32_z(adler, row, rowBytes);  // a null buffer would reset it
    }
    if (dataLength == 0) startBlockIfNeeded();  // one empty last block
    putBigEndian(out + at, static_cast<std::uint32_t>(adler));
    appendBigEndian(png, crc32(std::string_view(png).substr(typeAt)));

    chunk(png, "IEND", {});
    return png;
}

}  // namespace studio
