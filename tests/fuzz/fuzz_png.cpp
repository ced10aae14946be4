// PNG files of any content, as --expect-screenshot reads them: refused with a message, or a
// picture whose pixels fill exactly its stated size.
#include <fstream>

#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::filesystem::path file = [] {
        const std::filesystem::path folder = kelvo_fuzz::scratch_directory("png");
        std::filesystem::create_directories(folder);
        return folder / "expected.png";
    }();
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    kelvo::rgb_picture picture;
    std::string error;
    if (!kelvo::read_png_file(file.string(), picture, error)) {
        kelvo_fuzz::require(!error.empty(), "a picture refused without a reason");
        return 0;
    }
    kelvo_fuzz::require(picture.width > 0 && picture.height > 0, "a picture without pixels");
    kelvo_fuzz::require(picture.pixels.size() == static_cast<size_t>(picture.width) *
                                                     static_cast<size_t>(picture.height) * 3,
                        "pixels that do not fill the picture");
    return 0;
}
