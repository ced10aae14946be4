// Kelvo setup: the program's own pictures, drawn at any size: the floppy
// disk of the icon, and the strip at the left of every wizard page (bitmap
// 105 at 66 x 250 pixels, and at run time the size the dialog's DPI gives
// the picture control, so that it is crisp and fills its place).  Standard
// C++ only: used by make_pictures on the build machine and by setup.exe.
#ifndef KELVO_SETUP_SIDE_PICTURE_H
#define KELVO_SETUP_SIDE_PICTURE_H

#include <cstdint>
#include <vector>

namespace setup {

struct rgb {
    std::uint8_t r, g, b;
};

// The 16 colours of the Windows standard palette; the pictures' indices.
extern const rgb standard_palette[16];
enum palette_index {
    black = 0,
    navy = 4,
    teal = 6,
    silver = 7,
    grey = 8,
    red = 9,
    yellow = 11,
    blue = 12,
    white = 15
};

// The floppy disk in a size x size grid: a palette index, or -1 for
// transparent.  *shade (0..1) lets a 256-colour icon add a gradient to the
// blue parts.
int disk_pixel(int x, int y, int size, double* shade);

// The side strip, width x height palette indices, rows top to bottom.  Its
// design is 66 x 250 pixels; other sizes scale it, drawn anew at that size.
std::vector<std::uint8_t> draw_side_strip(int width, int height);

// Palette indices packed four bits per pixel into rows of whole 32-bit
// words, bottom row first, as a 16-colour BMP or DIB holds them.
std::vector<std::uint8_t> pack_4bit(const std::vector<std::uint8_t>& indices, int width,
                                    int height);

}  // namespace setup

#endif
