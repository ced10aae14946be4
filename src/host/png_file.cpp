#include "host/host.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "files/files.h"

namespace kelvo {

bool write_png_file(const std::string& path, const rgb_picture& picture, std::string& error) {
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "wb"), std::fclose);
    if (!file) {
        error = "Cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    // Errors come back through the jump below and are told once, by the caller; libpng's own
    // handlers would also print them.
    png_structp png = png_create_write_struct(
        PNG_LIBPNG_VER_STRING, nullptr, [](png_structp p, png_const_charp) { png_longjmp(p, 1); },
        [](png_structp, png_const_charp) {});
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        // libpng stops at a failed write too; then the reason is the file's, not the encoder's.
        const int write_error = std::ferror(file.get()) ? errno : 0;
        png_destroy_write_struct(&png, &info);
        error = write_error ? "Cannot write " + path + ": " + std::strerror(write_error)
                            : "Cannot encode " + path;
        return false;
    }
    png_init_io(png, file.get());
    png_set_IHDR(png, info, static_cast<png_uint_32>(picture.width),
                 static_cast<png_uint_32>(picture.height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < picture.height; ++y)
        png_write_row(png, picture.pixels.data() + static_cast<size_t>(y) * picture.width * 3);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    const bool written = std::fflush(file.get()) == 0 && !std::ferror(file.get());
    const int write_error = errno;
    // Closing may report a write the system had held back.
    if (std::fclose(file.release()) != 0 || !written) {
        error = "Cannot write " + path + ": " + std::strerror(written ? errno : write_error);
        return false;
    }
    return true;
}

bool read_png_file(const std::string& path, rgb_picture& picture, std::string& error) {
    // Far more than a screenshot of ours takes, even uncompressed.
    constexpr size_t largest_png_file = 64u << 20;
    const file_read_result file = read_host_file(path, largest_png_file, "picture");
    if (!file.ok) {
        error = file.message;
        return false;
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, file.bytes.data(), file.bytes.size())) {
        error = "Cannot read " + path + ": " + image.message;
        png_image_free(&image);
        return false;
    }
    image.format = PNG_FORMAT_RGB;
    // Screenshots are small; anything far larger than a screen is not one of ours.
    if (image.width > 4096 || image.height > 4096) {
        error = path + ": " + std::to_string(image.width) + " x " + std::to_string(image.height) +
                " pixels is too large for a screenshot";
        png_image_free(&image);
        return false;
    }
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
    const png_color black{0, 0, 0};
    if (!png_image_finish_read(&image, &black, pixels.data(), 0, nullptr)) {
        error = "Cannot read " + path + ": " + image.message;
        png_image_free(&image);
        return false;
    }
    picture = {static_cast<int>(image.width), static_cast<int>(image.height), std::move(pixels)};
    return true;
}

}  // namespace kelvo
