// Images from game packages and the web (GUI images and mesh textures) through the engine's one
// stb_image decoder, with the engine's size limit.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "gui/ImageDecode.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    brivel::DecodedImage image;
    const brivel::ImageDecodeResult result =
        brivel::decodeImage(std::string_view(reinterpret_cast<const char*>(data), size), 2048, image);
    if (result == brivel::ImageDecodeResult::Ok &&
        (image.width <= 0 || image.height <= 0 || image.width > 2048 || image.height > 2048 ||
         image.rgba.size() != static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 4))
        __builtin_trap();
    return 0;
}
