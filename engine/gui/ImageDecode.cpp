// The one stb_image of the programs, limited to the formats the engine reads.
#include "gui/ImageDecode.h"

#include <cstddef>
#include <cstring>
#include <string>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_STDIO
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_ONLY_BMP
#define STBI_ONLY_TGA
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wconversion"
#pragma GCC diagnostic ignored "-Wshadow"
#pragma GCC diagnostic ignored "-Wdouble-promotion"
#pragma GCC diagnostic ignored "-Wcast-qual"
#pragma GCC diagnostic ignored "-Wold-style-cast"
#ifndef __clang__  // g++ only
#pragma GCC diagnostic ignored "-Wuseless-cast"
#endif
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

namespace brivel {

namespace {

uint32_t bigEndian32(const char* p) {
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    return uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | uint32_t{b[3]};
}

// Walks a PNG's chunks up to IEND. False when one of them runs past the end of the bytes: the
// decoder refuses such a file too, but only after reserving the size an image-data chunk declares
// (a gigabyte for a hundred bytes). Otherwise `cleaned` is the PNG without its empty IDAT chunks
// (which are allowed), or empty when it has none or is no PNG: the decoder copies an empty
// chunk's zero bytes through a null pointer, which is undefined behaviour.
bool walkPngChunks(std::string_view bytes, std::string& cleaned) {
    static constexpr char kSignature[] = "\x89PNG\r\n\x1a\n";
    if (bytes.size() < 8 || std::memcmp(bytes.data(), kSignature, 8) != 0) return true;
    size_t pos = 8, copied = 0;
    while (bytes.size() - pos >= 8) {
        if (bytes.compare(pos + 4, 4, "IEND") == 0) break;  // read without its length or checksum
        const uint64_t length = bigEndian32(bytes.data() + pos);
        if (length + 12 > bytes.size() - pos) return false;
        if (length == 0 && bytes.compare(pos + 4, 4, "IDAT") == 0) {
            cleaned.append(bytes.substr(copied, pos - copied));
            copied = pos + 12;
        }
        pos += 12 + length;
    }
    if (copied != 0) cleaned.append(bytes.substr(copied));
    return true;
}

}  // namespace

ImageDecodeResult decodeImage(std::string_view bytes, int maxSide, DecodedImage& out) {
    std::string cleaned;
    if (!walkPngChunks(bytes, cleaned)) return ImageDecodeResult::NotAnImage;
    if (!cleaned.empty()) bytes = cleaned;
    if (bytes.empty() || bytes.size() > 0x7fffffff) return ImageDecodeResult::NotAnImage;
    const auto* data = reinterpret_cast<const stbi_uc*>(bytes.data());
    const int length = static_cast<int>(bytes.size());
    int width = 0, height = 0, channels = 0;
    if (!stbi_info_from_memory(data, length, &width, &height, &channels) || width <= 0 || height <= 0)
        return ImageDecodeResult::NotAnImage;
    if (width > maxSide || height > maxSide) {
        out.width = width;
        out.height = height;
        return ImageDecodeResult::TooLarge;
    }
    stbi_uc* pixels = stbi_load_from_memory(data, length, &width, &height, &channels, 4);
    if (!pixels) return ImageDecodeResult::NotAnImage;
    // The decoder's own size is what the pixels have; it must still be within the limit.
    if (width <= 0 || height <= 0 || width > maxSide || height > maxSide) {
        stbi_image_free(pixels);
        return ImageDecodeResult::NotAnImage;
    }
    out.width = width;
    out.height = height;
    out.rgba.assign(pixels, pixels + static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    stbi_image_free(pixels);
    return ImageDecodeResult::Ok;
}

}  // namespace brivel
