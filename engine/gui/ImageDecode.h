#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace brivel {

// An image decoded to 8-bit RGBA, rows top-down.
struct DecodedImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;  // width * height * 4
};

enum class ImageDecodeResult { Ok, NotAnImage, TooLarge };

// Decodes PNG, JPEG, BMP or TGA bytes. The size is read from the header first, and an image wider
// or taller than maxSide is refused before any pixel memory is taken. `out` is written only on Ok;
// on TooLarge its width and height hold the header's size. No shared state.
ImageDecodeResult decodeImage(std::string_view bytes, int maxSide, DecodedImage& out);

}  // namespace brivel
