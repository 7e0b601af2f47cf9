// The one stb_image of the programs, limited to the formats the engine reads.
#include "gui/ImageDecode.h"

#include <cstddef>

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
#pragma GCC diagnostic ignored "-Wuseless-cast"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

namespace brivel {

ImageDecodeResult decodeImage(std::string_view bytes, int maxSide, DecodedImage& out) {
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
