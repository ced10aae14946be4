// PNG files of 8-bit RGB pixels, for screenshots and the pictures they are compared with.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kelvo {

// An RGB picture: `width` x `height` pixels, three bytes each, rows top to bottom.
struct rgb_picture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;
};

// Writes `picture` as a PNG file; false with `error` set (naming the file) when it cannot.
bool write_png_file(const std::string& path, const rgb_picture& picture, std::string& error);
// Reads any PNG file (palette, grey, 16-bit and alpha are converted; alpha is dropped over black);
// false with `error` set when it cannot be read or is not a PNG.
bool read_png_file(const std::string& path, rgb_picture& picture, std::string& error);

}  // namespace kelvo
