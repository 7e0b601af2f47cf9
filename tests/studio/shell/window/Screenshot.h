#pragma once
// A screenshot the studio wrote, decoded for its pixels.

#include <cstddef>
#include <string>
#include <vector>

#include "stb_image.h"

namespace studio {

// A decoded screenshot: RGBA rows, top first.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> pixels;
    // The colour at (x, y) as 0xRRGGBB.
    unsigned int at(int x, int y) const {
        const unsigned char* p = pixels.data() + (static_cast<std::size_t>(y) * width + x) * 4;
        return static_cast<unsigned int>(p[0]) << 16 | p[1] << 8 | p[2];
    }
};

inline bool decodePng(const std::string& bytes, Image& image) {
    int channels = 0;
    unsigned char* data = stbi_load_from_memory(reinterpret_cast<const unsigned char*>(bytes.data()),
                                                static_cast<int>(bytes.size()), &image.width, &image.height, &channels, 4);
    if (!data) return false;
    image.pixels.assign(data, data + static_cast<std::size_t>(image.width) * image.height * 4);
    stbi_image_free(data);
    return true;
}

}  // namespace studio
