// The keyboard picture's layout: an MSX keyboard (international legends) with a numeric keypad.
// Main block on the left in 26-pixel units, cursor keys in the middle, keypad on the right.
#include "keyboard/keyboard_layout.h"

namespace kelvo {

namespace {

// Pixels per key unit: a one-unit key starts 26 pixels after the previous one but is drawn 23
// wide, since `key` takes 3 off each width to leave a gap.
constexpr int unit = 26;
constexpr int left = 8;
constexpr int function_row = 10;
// The pitch is 4 pixels more than `key_height`, so there is a 4-pixel gap between rows. With
// `first_row` at 44 the five main rows start at 44, 82, 120, 158 and 196, and the last ends at
// 230, inside the 241-pixel picture.
constexpr int row_pitch = 38;
constexpr int key_height = 34;
constexpr int first_row = 44;

// Packs the matrix row into the high nibble and the bit into the low one, so code(7, 7) is 0x77.
// The highest code used below is code(9, 3), 0x93, so no key here is ever `no_key`.
constexpr uint8_t code(int row, int bit) { return static_cast<uint8_t>((row << 4) | bit); }

// Keeps a cursor (`x`, in units, and `y`, in pixels) along the current main-block row. `key`
// places a key at the cursor and advances it; `at` places a key at absolute pixels and leaves the
// cursor alone.
struct builder {
    std::vector<layout_key> keys;
    // Places keys left to right on main-block row `r` from x in units (quarter units allowed).
    double x = 0;
    int y = 0;

    // Must be called before the first `key` of each row: it moves the cursor to the row's pixel
    // top and to its starting offset in units.
    void start(int row_y, double units_in) {
        y = row_y;
        x = units_in;
    }
    // Rounds the cursor and the width to whole pixels. For example, x = 1.5 gives 8 + 39 = 47 and
    // a width of 1.5 gives 39 − 3 = 36. The second rect is zeroed, so it is absent.
    void key(double width_units, const char* legend, uint8_t c, bool dark = false) {
        const int px = left + static_cast<int>(x * unit + 0.5);
        const int pw = static_cast<int>(width_units * unit + 0.5) - 3;
        keys.push_back({{{{static_cast<int16_t>(px), static_cast<int16_t>(y),
                           static_cast<int16_t>(pw), static_cast<int16_t>(key_height)},
                          {0, 0, 0, 0}}},
                        legend,
                        c,
                        dark});
        x += width_units;
    }
    // Unlike `key`, the width and height are used as given, with no gap taken off.
    void at(int px, int py, int pw, int ph, const char* legend, uint8_t c, bool dark = false) {
        keys.push_back({{{{static_cast<int16_t>(px), static_cast<int16_t>(py),
                           static_cast<int16_t>(pw), static_cast<int16_t>(ph)},
                          {0, 0, 0, 0}}},
                        legend,
                        c,
                        dark});
    }
};

// Keys are pushed in this order; where rects overlap, the hit map keeps the later key.
std::vector<layout_key> make_layout() {
    builder b;
    const int r1 = first_row, r2 = r1 + row_pitch, r3 = r2 + row_pitch, r4 = r3 + row_pitch,
              r5 = r4 + row_pitch;

    // Function keys and the editing keys above the cursor block and the keypad.
    b.start(function_row, 0.5);
    // These legends, like every legend below, point at string literals, so the pointers stay valid
    // after this function returns even though the arrays holding them are locals.
    const char* f[] = {"F1\nF6", "F2\nF7", "F3\nF8", "F4\nF9", "F5\nF10"};
    const uint8_t fc[] = {code(6, 5), code(6, 6), code(6, 7), code(7, 0), code(7, 1)};
    // Five keys, two units wide each, starting half a unit in: F1 sits at pixel 21 and is 49 wide,
    // and the row ends at 10.5 units.
    for (int i = 0; i < 5; ++i) b.key(2, f[i], fc[i], true);
    const int edit_x = 406, edit_w = 38;
    const char* e[] = {"HOME\nCLS", "INS", "DEL", "SELECT", "STOP"};
    const uint8_t ec[] = {code(8, 1), code(8, 2), code(8, 3), code(7, 6), code(7, 4)};
    // Steps of 40 pixels put the five keys at 406, 446, 486, 526 and 566; the last ends at 604.
    for (int i = 0; i < 5; ++i)
        b.at(edit_x + i * (edit_w + 2), function_row, edit_w, 28, e[i], ec[i], true);

    // Number row: ESC 1-9 0 - = \ BS. The matrix keeps the digits in the order 0-7, 8-9.
    b.start(r1, 0);
    b.key(1, "ESC", code(7, 2), true);
    const char* digits[] = {"!\n1", "@\n2", "#\n3", "$\n4", "%\n5",
                            "^\n6", "&\n7", "*\n8", "(\n9", ")\n0"};
    const uint8_t digit_codes[] = {code(0, 1), code(0, 2), code(0, 3), code(0, 4), code(0, 5),
                                   code(0, 6), code(0, 7), code(1, 0), code(1, 1), code(0, 0)};
    // Digit codes 1-7 sit in row 0, bits 1-7; 8 and 9 sit in row 1, bits 0-1; and 0 sits in row 0,
    // bit 0.
    for (int i = 0; i < 10; ++i) b.key(1, digits[i], digit_codes[i]);
    b.key(1, "_\n-", code(1, 2));
    b.key(1, "+\n=", code(1, 3));
    b.key(1, "|\n\\", code(1, 4));
    b.key(1, "BS", code(7, 5), true);

    b.start(r2, 0);
    b.key(1.5, "TAB", code(7, 3), true);
    const char* qrow = "QWERTYUIOP";
    const uint8_t qcodes[] = {code(4, 6), code(5, 4), code(3, 2), code(4, 7), code(5, 1),
                              code(5, 6), code(5, 2), code(3, 6), code(4, 4), code(4, 5)};
    static const char* letters[26] = {"A", "B", "C", "D", "E", "F", "G", "H", "I",
                                      "J", "K", "L", "M", "N", "O", "P", "Q", "R",
                                      "S", "T", "U", "V", "W", "X", "Y", "Z"};
    // Turns each row letter into its entry in `letters`, so the legend is a one-letter string
    // literal.
    for (int i = 0; i < 10; ++i) b.key(1, letters[qrow[i] - 'A'], qcodes[i]);
    b.key(1, "{\n[", code(1, 5));
    b.key(1, "}\n]", code(1, 6));
    // RETURN spans two rows: its upper part here, its lower part on the next row.
    const int return_x = left + static_cast<int>(b.x * unit + 0.5);
    const int return_upper_w = static_cast<int>(1.5 * unit + 0.5) - 3;

    b.start(r3, 0);
    b.key(1.75, "CTRL", code(6, 1), true);
    const char* arow = "ASDFGHJKL";
    const uint8_t acodes[] = {code(2, 6), code(5, 0), code(3, 1), code(3, 3), code(3, 4),
                              code(3, 5), code(3, 7), code(4, 0), code(4, 1)};
    for (int i = 0; i < 9; ++i) b.key(1, letters[arow[i] - 'A'], acodes[i]);
    b.key(1, ":\n;", code(1, 7));
    b.key(1, "\"\n'", code(2, 0));
    b.key(1, "~\n`", code(2, 1));
    // After CTRL (1.75 units), nine letters and three marks the cursor is at 13.75 units, which
    // gives pixel 366.
    const int lower_x = left + static_cast<int>(b.x * unit + 0.5);
    // The upper rect is `row_pitch` tall, so it covers the gap down to row 3. The lower rect
    // starts at row 2 too, is 359 + 36 − 366 = 29 wide and is 72 tall, down to the bottom of row
    // 3's keys. Together they make the L.
    b.keys.push_back({{{{static_cast<int16_t>(return_x), static_cast<int16_t>(r2),
                         static_cast<int16_t>(return_upper_w), static_cast<int16_t>(row_pitch)},
                        {static_cast<int16_t>(lower_x), static_cast<int16_t>(r2),
                         static_cast<int16_t>(return_x + return_upper_w - lower_x),
                         static_cast<int16_t>(row_pitch + key_height)}}},
                      "RETURN",
                      code(7, 7),
                      true});

    b.start(r4, 0);
    b.key(2.25, "SHIFT", code(6, 0), true);
    const char* zrow = "ZXCVBNM";
    const uint8_t zcodes[] = {code(5, 7), code(5, 5), code(3, 0), code(5, 3),
                              code(2, 7), code(4, 3), code(4, 2)};
    for (int i = 0; i < 7; ++i) b.key(1, letters[zrow[i] - 'A'], zcodes[i]);
    b.key(1, "<\n,", code(2, 2));
    b.key(1, ">\n.", code(2, 3));
    b.key(1, "?\n/", code(2, 4));
    b.key(1, "DEAD", code(2, 5), true);
    // Both SHIFT keys press the same matrix position. The row totals 15 units, so it ends at pixel
    // 395 like the number row.
    b.key(1.75, "SHIFT", code(6, 0), true);

    b.start(r5, 1.25);
    b.key(1.5, "CAPS", code(6, 3), true);
    b.key(1.5, "GRAPH", code(6, 2), true);
    // The space bar has an empty legend and is 8.5 units (218 pixels) wide.
    b.key(8.5, "", code(8, 0));
    b.key(1.5, "CODE", code(6, 4), true);

    // Cursor keys: up above the row of left, down, right.
    const int cursor_x = 408, cw = 24;
    // On 26-pixel steps from 408, the left key is at 408, down and up at 434, and right at 460,
    // ending at 484.
    b.at(cursor_x + cw + 2, r4, cw, key_height, "\xE2\x86\x91", code(8, 5), true);
    b.at(cursor_x, r5, cw, key_height, "\xE2\x86\x90", code(8, 4), true);
    b.at(cursor_x + cw + 2, r5, cw, key_height, "\xE2\x86\x93", code(8, 6), true);
    b.at(cursor_x + 2 * (cw + 2), r5, cw, key_height, "\xE2\x86\x92", code(8, 7), true);

    // Numeric keypad: its digits, '=' and '.' press the same matrix positions as the main block.
    const int pad_x = 494, pw = 27;
    const char* pad[4][4] = {
        {"7", "8", "9", "/"}, {"4", "5", "6", "*"}, {"1", "2", "3", "-"}, {"0", ".", "=", "+"}};
    const uint8_t pad_codes[4][4] = {
        {code(0, 7), code(1, 0), code(1, 1), code(9, 3)},
        {code(0, 4), code(0, 5), code(0, 6), code(9, 2)},
        {code(0, 1), code(0, 2), code(0, 3), code(9, 1)},
        {code(0, 0), code(2, 3), code(1, 3), code(9, 0)},
    };
    const int pad_rows[4] = {r1, r2, r3, r4};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            b.at(pad_x + c * (pw + 2), pad_rows[r], pw, key_height, pad[r][c], pad_codes[r][c],
                 c == 3);
    return b.keys;
}

}  // namespace

std::span<const layout_key> keyboard_layout() {
    // Built once, on the first call; the span refers to this static vector, so it stays valid for
    // the rest of the program.
    static const std::vector<layout_key> layout = make_layout();
    return layout;
}

// Paints every rect of every key into a buffer of `no_key`, one byte per pixel at y * width + x;
// for example, pixel (21, 10) is index 6191. A second rect with w == 0 paints nothing because its
// x loop never runs. The loop bounds clip at the right and bottom edges, and the test skips
// negative coordinates.
std::vector<uint8_t> build_keyboard_hit_map() {
    std::vector<uint8_t> map(static_cast<size_t>(keyboard_picture_width) * keyboard_picture_height,
                             no_key);
    for (const layout_key& key : keyboard_layout())
        for (const auto& r : key.rects)
            for (int y = r.y; y < r.y + r.h && y < keyboard_picture_height; ++y)
                for (int x = r.x; x < r.x + r.w && x < keyboard_picture_width; ++x)
                    if (x >= 0 && y >= 0)
                        map[static_cast<size_t>(y) * keyboard_picture_width + x] = key.code;
    return map;
}

}  // namespace kelvo
