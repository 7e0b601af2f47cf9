// The PNG encoder: its bytes taken apart by hand, checked by zlib, and decoded by stb_image.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "studio/projects/Digest.h"
#include "studio/projects/Png.h"

// The engine's own copies are static to their files, so this one is too.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wshadow"
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

namespace {

struct Chunk {
    std::string type;
    std::string data;
};

std::uint32_t bigEndian(const std::string& bytes, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) << 24 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 8 |
           static_cast<unsigned char>(bytes[at + 3]);
}

std::uint32_t littleEndian16(const std::string& bytes, std::size_t at) {
    return static_cast<unsigned char>(bytes[at]) | static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 8;
}

// The signature, then every chunk with its CRC checked, to the end of the file.
std::vector<Chunk> chunksOf(const std::string& png) {
    std::vector<Chunk> chunks;
    EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1A\n", 8));
    std::size_t at = 8;
    while (at + 12 <= png.size()) {
        const std::uint32_t length = bigEndian(png, at);
        if (at + 12 + length > png.size()) break;
        Chunk chunk {png.substr(at + 4, 4), png.substr(at + 8, length)};
        EXPECT_EQ(bigEndian(png, at + 8 + length), studio::crc32(png.substr(at + 4, 4 + length))) << chunk.type;
        chunks.push_back(chunk);
        at += 12 + length;
    }
    EXPECT_EQ(at, png.size());
    return chunks;
}

// The lengths of the stored blocks of a zlib stream, each with its last-block mark.
std::vector<std::pair<std::uint32_t, bool>> storedBlocks(const std::string& stream) {
    std::vector<std::pair<std::uint32_t, bool>> blocks;
    EXPECT_EQ(stream.substr(0, 2), "\x78\x01");
    std::size_t at = 2;
    for (bool last = false; !last && at + 5 <= stream.size();) {
        last = stream[at] == 1;
        EXPECT_TRUE(stream[at] == 0 || stream[at] == 1);
        const std::uint32_t length = littleEndian16(stream, at + 1);
        EXPECT_EQ(littleEndian16(stream, at + 3), (~length) & 0xFFFF);
        blocks.emplace_back(length, last);
        at += 5 + length;
    }
    EXPECT_EQ(at + 4, stream.size());  // the Adler-32 follows the last block
    return blocks;
}

std::vector<std::uint8_t> pattern(int width, int height) {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i * 7 + i / 13);
    return pixels;
}

TEST(StudioPng, ImagesDecodeToTheSamePixelsAlphaIncluded) {
    const std::pair<int, int> sizes[] = {{1, 1}, {3, 2}, {7, 5}, {1, 300}, {333, 77}, {129, 513}};
    for (const auto& [width, height] : sizes) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        const std::vector<std::uint8_t> pixels = pattern(width, height);
        const std::string png = studio::encodePng(pixels.data(), width, height);

        // zlib checks the Adler-32 and the stream's structure.
        const std::vector<Chunk> chunks = chunksOf(png);
        ASSERT_EQ(chunks.size(), 3u);
        std::vector<unsigned char> filtered(static_cast<std::size_t>(height) * (1 + 4 * static_cast<std::size_t>(width)));
        uLongf filteredLength = static_cast<uLongf>(filtered.size());
        ASSERT_EQ(uncompress(filtered.data(), &filteredLength, reinterpret_cast<const Bytef*>(chunks[1].data.data()),
                             static_cast<uLong>(chunks[1].data.size())),
                  Z_OK);
        EXPECT_EQ(filteredLength, filtered.size());

        int decodedWidth = 0, decodedHeight = 0, channels = 0;
        stbi_uc* decoded = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(png.data()), static_cast<int>(png.size()),
                                                 &decodedWidth, &decodedHeight, &channels, 4);
        ASSERT_NE(decoded, nullptr) << stbi_failure_reason();
        EXPECT_EQ(decodedWidth, width);
        EXPECT_EQ(decodedHeight, height);
        EXPECT_EQ(channels, 4);
        EXPECT_EQ(std::vector<std::uint8_t>(decoded, decoded + pixels.size()), pixels);
        stbi_image_free(decoded);
    }
}

TEST(StudioPng, HeaderChunkAndStoredBlocksAreExact) {
    const std::uint8_t pixel[4] = {10, 20, 30, 40};
    const std::vector<Chunk> one = chunksOf(studio::encodePng(pixel, 1, 1));
    ASSERT_EQ(one.size(), 3u);
    EXPECT_EQ(one[0].type, "IHDR");
    EXPECT_EQ(one[0].data, std::string("\0\0\0\x01\0\0\0\x01\x08\x06\0\0\0", 13));
    EXPECT_EQ(one[1].type, "IDAT");
    // One last stored block of the filter byte and the pixel, then the Adler-32.
    EXPECT_EQ(one[1].data, std::string("\x78\x01\x01\x05\x00\xFA\xFF\x00\x0A\x14\x1E\x28\x00\xCD\x00\x65", 16));
    EXPECT_EQ(one[2].type, "IEND");
    EXPECT_EQ(one[2].data, "");

    // 255 rows of 64 pixels are exactly 65535 bytes: one block.
    const std::vector<std::uint8_t> pixels = pattern(64, 256);
    using Blocks = std::vector<std::pair<std::uint32_t, bool>>;
    EXPECT_EQ(storedBlocks(chunksOf(studio::encodePng(pixels.data(), 64, 255))[1].data), (Blocks {{65535, true}}));
    EXPECT_EQ(storedBlocks(chunksOf(studio::encodePng(pixels.data(), 64, 256))[1].data),
              (Blocks {{65535, false}, {257, true}}));
    // 65536 rows of no pixels are 65536 filter bytes: the second block holds one.
    EXPECT_EQ(storedBlocks(chunksOf(studio::encodePng(nullptr, 0, 65536))[1].data), (Blocks {{65535, false}, {1, true}}));

    // No rows: one empty last block and the Adler-32 of nothing, still with all four parts.
    const std::vector<Chunk> empty = chunksOf(studio::encodePng(nullptr, 5, 0));
    ASSERT_EQ(empty.size(), 3u);
    EXPECT_EQ(empty[0].data.substr(0, 8), std::string("\0\0\0\x05\0\0\0\0", 8));
    EXPECT_EQ(empty[1].data, std::string("\x78\x01\x01\x00\x00\xFF\xFF\x00\x00\x00\x01", 11));
    EXPECT_EQ(empty[2].type, "IEND");

    EXPECT_EQ(studio::encodePng(pixel, -1, 1), "");
    EXPECT_EQ(studio::encodePng(pixel, 1, -1), "");
    EXPECT_EQ(studio::encodePng(pixel, 0x7FFFFFFF, 0x7FFFFFFF), "");  // beyond one chunk, never read
}

}  // namespace
