// The engine's image decoder: empty image-data chunks (allowed in PNG, and found by the image
// fuzzer to send the decoder through undefined behaviour), size limits, and bytes that are no image.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/ImageDecode.h"

namespace brivel {
namespace {

std::string bytesOf(const std::vector<unsigned char>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// 2 x 1 RGBA: opaque red, then half-transparent blue; an empty IDAT before and after the data.
const std::vector<unsigned char> kWithEmptyChunks = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
    0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0xf4, 0x22, 0x7f, 0x8a, 0x00, 0x00, 0x00,
    0x00, 0x49, 0x44, 0x41, 0x54, 0x35, 0xaf, 0x06, 0x1e, 0x00, 0x00, 0x00, 0x0e, 0x49, 0x44, 0x41, 0x54, 0x78,
    0x9c, 0x63, 0xf8, 0xcf, 0xc0, 0x00, 0x42, 0x0d, 0x00, 0x0f, 0x7a, 0x03, 0x7e, 0x77, 0xe9, 0x7f, 0x97, 0x00,
    0x00, 0x00, 0x00, 0x49, 0x44, 0x41, 0x54, 0x35, 0xaf, 0x06, 0x1e, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e,
    0x44, 0xae, 0x42, 0x60, 0x82};

// The same header with only an empty IDAT.
const std::vector<unsigned char> kOnlyEmptyChunk = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
    0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0xf4, 0x22, 0x7f, 0x8a, 0x00, 0x00, 0x00,
    0x00, 0x49, 0x44, 0x41, 0x54, 0x35, 0xaf, 0x06, 0x1e, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae,
    0x42, 0x60, 0x82};

TEST(ImageDecodeTest, EmptyImageDataChunksAreSkipped) {
    DecodedImage image;
    ASSERT_EQ(decodeImage(bytesOf(kWithEmptyChunks), 8192, image), ImageDecodeResult::Ok);
    EXPECT_EQ(image.width, 2);
    EXPECT_EQ(image.height, 1);
    EXPECT_EQ(image.rgba, (std::vector<uint8_t>{255, 0, 0, 255, 0, 0, 255, 128}));

    DecodedImage none;
    EXPECT_EQ(decodeImage(bytesOf(kOnlyEmptyChunk), 8192, none), ImageDecodeResult::NotAnImage);
    EXPECT_TRUE(none.rgba.empty());
}

// A chunk that declares more bytes than follow: found by the image fuzzer, whose 93 bytes made the
// decoder reserve the 1.2 GB its image-data chunk declares before it failed. The last chunk, IEND,
// is read without its checksum, as the decoder reads it.
TEST(ImageDecodeTest, ChunksRunningPastTheEnd) {
    std::string huge = bytesOf(kWithEmptyChunks);
    const size_t data = huge.find("IDAT", huge.find("IDAT") + 4) - 4;
    huge.replace(data, 4, std::string("\x4c\x38\x00\x8c", 4));
    DecodedImage image;
    EXPECT_EQ(decodeImage(huge, 8192, image), ImageDecodeResult::NotAnImage);
    EXPECT_TRUE(image.rgba.empty());

    const std::string withoutLastChecksum = bytesOf(kWithEmptyChunks).substr(0, kWithEmptyChunks.size() - 4);
    DecodedImage decoded;
    ASSERT_EQ(decodeImage(withoutLastChecksum, 8192, decoded), ImageDecodeResult::Ok);
    EXPECT_EQ(decoded.rgba, (std::vector<uint8_t>{255, 0, 0, 255, 0, 0, 255, 128}));
}

TEST(ImageDecodeTest, SizeLimitAndBytesThatAreNoImage) {
    DecodedImage image;
    EXPECT_EQ(decodeImage(bytesOf(kWithEmptyChunks), 1, image), ImageDecodeResult::TooLarge);
    EXPECT_EQ(image.width, 2);
    EXPECT_TRUE(image.rgba.empty());
    for (const std::string& bytes : {std::string(), std::string("GIF89a"), bytesOf(kWithEmptyChunks).substr(0, 40)}) {
        DecodedImage other;
        EXPECT_EQ(decodeImage(bytes, 8192, other), ImageDecodeResult::NotAnImage) << bytes.size();
    }
}

}  // namespace
}  // namespace brivel
