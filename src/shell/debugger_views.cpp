/*
 * Turns the VDP state and the machine's sound and slot globals into pictures and text for the
 * debugger. The VRAM pictures read bytes through vram_at and paint them pixel by pixel with
 * put_row (pattern bits) or put_nibbles (colour nibbles), choosing per screen_mode between graphic
 * 2's base-OR-masked-offset addressing and the other modes' linear tables. vram_picture dispatches
 * to one painter per table, and sprite_picture draws a single sprite from its attribute entry. The
 * frequency and note functions serve sound_registers_text, which formats the PSG and SCC
 * registers. slot_map_text resolves each 8 KB half of each page to the buffer its pointer lies in.
 */
#include "shell/debugger_views.h"

#include <QStringList>
#include <cmath>

#include "memory/memory.h"
#include "sound/sound.h"

namespace kelvo {

namespace {

// The clock both tone formulas divide: 3579545 Hz.
constexpr double machine_clock_hz = 3579545.0;

// Only the low nibble counts; 0 is replaced by the backdrop in R7's low nibble, and a backdrop of
// 0 too gives black. For example index 0x20 becomes 0, and with R7 = 0xF4 it is drawn as colour 4.
// The palette entry's alpha is forced to opaque.
QRgb colour_rgb(const VdpState& vdp, int index) {
    // Colour 0 lets the backdrop through; a backdrop of 0 is black.
    index &= 0x0F;
    if (index == 0) index = vdp.vdp_register[7] & 0x0F;
    if (index == 0) return qRgb(0, 0, 0);
    return static_cast<QRgb>(0xFF000000u | (static_cast<uint32_t>(palette32[index]) & 0xFFFFFF));
}

// The address is masked to 14 bits, so any address wraps into the first 16 KB: 0x4005 reads
// 0x0005.
uint8_t vram_at(const VdpState& vdp, uint32_t address) { return vdp.vram[address & 0x3FFF]; }

// Eight pixels of a pattern row: set bits in `fg`, clear ones in `bg`.
void put_row(QImage& image, int x, int y, uint8_t bits, QRgb fg, QRgb bg, int width = 8) {
    for (int i = 0; i < width; ++i) image.setPixel(x + i, y, (bits & (0x80 >> i)) ? fg : bg);
}

// A byte as two colours side by side: the high nibble's left, the low nibble's right.
void put_nibbles(QImage& image, const VdpState& vdp, int x, int y, uint8_t byte) {
    const QRgb left = colour_rgb(vdp, byte >> 4), right = colour_rgb(vdp, byte & 0x0F);
    for (int i = 0; i < 8; ++i) image.setPixel(x + i, y, i < 4 ? left : right);
}

// Graphic 2's pattern and colour bytes of `line` of pattern `name` in screen third `third`.
uint16_t graphic2_offset(int third, int name, int line) {
    return static_cast<uint16_t>(third * 0x800 + name * 8 + line);
}

// Graphic 2 has 768 patterns (three thirds), giving 768 / 32 * 8 = 192 rows; the other modes have
// 256, giving 64 rows.
QImage patterns_picture(const VdpState& vdp) {
    const screen_mode mode = screen_mode_of(vdp);
    const int count = mode == screen_mode::graphic2 ? 768 : 256;
    QImage image(256, count / 32 * 8, QImage::Format_ARGB32);
    // Text mode has no colour table: every pattern uses R7's high nibble on its low nibble.
    const QRgb text_fg = colour_rgb(vdp, vdp.vdp_register[7] >> 4);
    const QRgb text_bg = colour_rgb(vdp, vdp.vdp_register[7] & 0x0F);
    for (int n = 0; n < count; ++n) {
        const int x = n % 32 * 8, y0 = n / 32 * 8;
        for (int line = 0; line < 8; ++line) {
            const int y = y0 + line;
            if (mode == screen_mode::graphic2) {
                // n / 256 picks the third, so the three banks stack one under the other in the
                // picture.
                const uint16_t offset = graphic2_offset(n / 256, n % 256, line);
                const uint8_t bits = vram_at(
                    vdp, graphic2_pattern_address(vdp) | (offset & graphic2_pattern_mask(vdp)));
                const uint8_t colour = vram_at(
                    vdp, graphic2_colour_address(vdp) | (offset & graphic2_colour_mask(vdp)));
                put_row(image, x, y, bits, colour_rgb(vdp, colour >> 4), colour_rgb(vdp, colour));
                continue;
            }
            const uint8_t bits = vram_at(vdp, pattern_table_address(vdp) + n * 8 + line);
            // In multicolour each pattern byte is drawn as its two nibble colours rather than as
            // bits.
            if (mode == screen_mode::multicolour) put_nibbles(image, vdp, x, y, bits);
            else if (mode == screen_mode::text) put_row(image, x, y, bits, text_fg, text_bg);
            else {
                // Graphic 1 has one colour byte per eight patterns: pattern 17 takes byte 17 / 8 =
                // 2.
                const uint8_t colour = vram_at(vdp, colour_table_address(vdp) + n / 8);
                put_row(image, x, y, bits, colour_rgb(vdp, colour >> 4), colour_rgb(vdp, colour));
            }
        }
    }
    return image;
}

// Text mode is 40 x 24 cells six pixels wide (240 x 192); the other modes are 32 x 24 cells of 8 x
// 8 (256 x 192).
QImage names_picture(const VdpState& vdp) {
    const screen_mode mode = screen_mode_of(vdp);
    const uint16_t names = name_table_address(vdp);
    if (mode == screen_mode::text) {
        QImage image(240, 192, QImage::Format_ARGB32);
        const QRgb fg = colour_rgb(vdp, vdp.vdp_register[7] >> 4);
        const QRgb bg = colour_rgb(vdp, vdp.vdp_register[7] & 0x0F);
        for (int row = 0; row < 24; ++row)
            for (int column = 0; column < 40; ++column) {
                const uint8_t name = vram_at(vdp, names + row * 40 + column);
                for (int line = 0; line < 8; ++line)
                    put_row(image, column * 6, row * 8 + line,
                            vram_at(vdp, pattern_table_address(vdp) + name * 8 + line), fg, bg, 6);
            }
        return image;
    }
    QImage image(256, 192, QImage::Format_ARGB32);
    for (int row = 0; row < 24; ++row)
        for (int column = 0; column < 32; ++column) {
            const uint8_t name = vram_at(vdp, names + row * 32 + column);
            for (int line = 0; line < 8; ++line) {
                const int x = column * 8, y = row * 8 + line;
                if (mode == screen_mode::multicolour) {
                    // Each name gives four rows of colour blocks, two bytes per 8 x 8 cell.
                    const uint8_t byte = vram_at(
                        vdp, pattern_table_address(vdp) + name * 8 + (row & 3) * 2 + line / 4);
                    put_nibbles(image, vdp, x, y, byte);
                } else if (mode == screen_mode::graphic2) {
                    // Rows 0-7 use the first third, 8-15 the second, 16-23 the third, so the same
                    // name can show different patterns in each third.
                    const uint16_t offset = graphic2_offset(row / 8, name, line);
                    const uint8_t bits = vram_at(
                        vdp, graphic2_pattern_address(vdp) | (offset & graphic2_pattern_mask(vdp)));
                    const uint8_t colour = vram_at(
                        vdp, graphic2_colour_address(vdp) | (offset & graphic2_colour_mask(vdp)));
                    put_row(image, x, y, bits, colour_rgb(vdp, colour >> 4),
                            colour_rgb(vdp, colour));
                } else {
                    const uint8_t bits = vram_at(vdp, pattern_table_address(vdp) + name * 8 + line);
                    const uint8_t colour = vram_at(vdp, colour_table_address(vdp) + name / 8);
                    put_row(image, x, y, bits, colour_rgb(vdp, colour >> 4),
                            colour_rgb(vdp, colour));
                }
            }
        }
    return image;
}

// Graphic 2 shows a colour byte per pattern line, so its picture has the patterns' layout with
// nibbles in place of bits. Graphic 1 repeats each of its 32 bytes over the eight patterns it
// colours.
QImage colours_picture(const VdpState& vdp) {
    const screen_mode mode = screen_mode_of(vdp);
    if (mode == screen_mode::graphic2) {
        QImage image(256, 192, QImage::Format_ARGB32);
        for (int n = 0; n < 768; ++n)
            for (int line = 0; line < 8; ++line) {
                const uint16_t offset = graphic2_offset(n / 256, n % 256, line);
                put_nibbles(image, vdp, n % 32 * 8, n / 32 * 8 + line,
                            vram_at(vdp, graphic2_colour_address(vdp) |
                                             (offset & graphic2_colour_mask(vdp))));
            }
        return image;
    }
    // The other modes have no colour table: a null image.
    if (mode != screen_mode::graphic1) return {};
    // One byte for eight patterns: each pattern's cell in the colours it is drawn in.
    QImage image(256, 64, QImage::Format_ARGB32);
    for (int n = 0; n < 256; ++n)
        for (int line = 0; line < 8; ++line)
            put_nibbles(image, vdp, n % 32 * 8, n / 32 * 8 + line,
                        vram_at(vdp, colour_table_address(vdp) + n / 8));
    return image;
}

// All 256 patterns are drawn as 8 x 8 blocks whatever the sprite size, so a 16 x 16 sprite appears
// as four adjacent blocks.
QImage sprite_patterns_picture(const VdpState& vdp) {
    QImage image(256, 64, QImage::Format_ARGB32);
    for (int n = 0; n < 256; ++n)
        for (int line = 0; line < 8; ++line)
            put_row(image, n % 32 * 8, n / 32 * 8 + line,
                    vram_at(vdp, sprite_pattern_address(vdp) + n * 8 + line), qRgb(255, 255, 255),
                    qRgb(0, 0, 0));
    return image;
}

// Zero-padded, upper-case hex: hex(0x2B, 4) gives "002B".
QString hex(unsigned value, int digits) {
    return QString("%1").arg(value, digits, 16, QChar('0')).toUpper();
}

}  // namespace

QImage vram_picture(const VdpState& vdp, vram_table table) {
    switch (table) {
        case vram_table::patterns: return patterns_picture(vdp);
        case vram_table::names: return names_picture(vdp);
        case vram_table::colours: return colours_picture(vdp);
        case vram_table::sprites: return sprite_patterns_picture(vdp);
    }
    // Reached only by a value outside the four enumerators: a null image.
    return {};
}

QImage sprite_picture(const VdpState& vdp, int index, int scale) {
    const bool large = vdp.vdp_register[1] & vdp_r1_large_sprites;
    const int zoom = (vdp.vdp_register[1] & vdp_r1_magnified) ? 2 : 1;
    const int size = large ? 16 : 8;
    // Each attribute entry is four bytes, the third the pattern and the fourth the colour; index &
    // 31 keeps any index to the 32 entries.
    const uint16_t entry = static_cast<uint16_t>(sprite_attribute_address(vdp) + 4 * (index & 31));
    // A 16 x 16 sprite uses four consecutive patterns, so the low two bits are dropped: 0x47
    // becomes 0x44.
    const uint8_t pattern = vram_at(vdp, entry + 2u) & (large ? 0xFC : 0xFF);
    const uint8_t colour = vram_at(vdp, entry + 3u) & sprite_colour_bits;
    // Magnified 16 x 16 at scale 3: each sprite pixel is 6 host pixels, the image 96 x 96.
    const int pixel = zoom * scale;
    QImage image(size * pixel, size * pixel, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    // Colour 0 shows nothing: the image keeps its size but stays transparent.
    if (colour == 0) return image;
    const QRgb rgb = colour_rgb(vdp, colour);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            // A 16 x 16 sprite is four 8 x 8 blocks: left column above right column.
            const int block = (x / 8) * 2 + y / 8;
            const uint8_t bits =
                vram_at(vdp, sprite_pattern_address(vdp) + pattern * 8 + block * 8 + y % 8);
            if (!(bits & (0x80 >> (x % 8)))) continue;
            for (int dy = 0; dy < pixel; ++dy)
                for (int dx = 0; dx < pixel; ++dx)
                    image.setPixel(x * pixel + dx, y * pixel + dy, rgb);
        }
    return image;
}

// Period 0 counts as 1; period 254 gives 3579545 / 32 / 254, about 440.4 Hz.
double psg_tone_frequency(int period) { return machine_clock_hz / 32.0 / std::max(1, period); }

// The period is biased by one: period 253 gives 3579545 / (32 * 254), the same 440.4 Hz.
double scc_tone_frequency(int period) { return machine_clock_hz / (32.0 * (period + 1)); }

// 69 + 12 * log2(hz / 440) is the note number with A4 = 69 and the octave as note / 12 - 1: 440 Hz
// gives exactly 69, "A4". For 450 Hz, exact is 69.39, so the note is 69 and 39 cents off: "A4
// +39c". Offsets of 5 cents or less are left unshown.
QString note_name(double hz) {
    // The negated test also turns away NaN, and the lower bound keeps the note at 15 or more, so
    // the % 12 and / 12 stay on non-negative numbers.
    if (!(hz >= 20.0 && hz <= 20000.0)) return "-";
    static const char* const names[12] = {"C",  "C#", "D",  "D#", "E",  "F",
                                          "F#", "G",  "G#", "A",  "A#", "B"};
    const double exact = 69.0 + 12.0 * std::log2(hz / 440.0);
    const int note = static_cast<int>(std::lround(exact));
    const int cents = static_cast<int>(std::lround((exact - note) * 100.0));
    QString text = QString("%1%2").arg(names[note % 12]).arg(note / 12 - 1);
    if (std::abs(cents) > 5) text += QString(" %1%2c").arg(cents > 0 ? "+" : "").arg(cents);
    return text;
}

QString sound_registers_text() {
    QStringList lines;
    QString registers = "PSG";
    // Sixteen registers; a double space before register 8 splits the dump into two groups of
    // eight.
    for (int r = 0; r < 16; ++r) registers += (r == 8 ? "  " : " ") + hex(psg.regs[r], 2);
    lines << registers;
    const uint8_t mixer = psg.regs[7];
    for (int c = 0; c < 3; ++c) {
        // A 12-bit period: the fine register with the low nibble of the coarse one above it.
        const int period = psg.regs[2 * c] | ((psg.regs[2 * c + 1] & 0x0F) << 8);
        const double hz = psg_tone_frequency(period);
        const uint8_t volume = psg.regs[8 + c];
        // The mixer's bits are active-low: bit c clear lets tone through on channel c, bit 3 + c
        // clear lets noise through.
        const bool tone = !(mixer & (1 << c)), noise = !(mixer & (8 << c));
        lines << QString("  %1  period %2  %3 Hz  %4  %5  %6%7")
                     .arg(QChar('A' + c))
                     .arg(hex(static_cast<unsigned>(period), 3))
                     .arg(hz, 8, 'f', 1)
                     .arg(note_name(hz), -8)
                     .arg((volume & 0x10) ? QString("vol env")
                                          : QString("vol %1").arg(volume & 15, 2))
                     .arg(tone ? "tone" : "    ")
                     .arg(noise ? " noise" : "");
    }
    // Noise period is 5 bits, the envelope period 16 bits from R11 (low) and R12 (high), and the
    // shape 4 bits.
    lines << QString("  noise period %1  envelope period %2 shape %3")
                 .arg(hex(psg.regs[6] & 0x1F, 2))
                 .arg(hex(static_cast<unsigned>(psg.regs[11] | (psg.regs[12] << 8)), 4))
                 .arg(hex(psg.regs[13] & 0x0F, 1));
    lines << QString();
    // The SCC section is shown only for a loaded cartridge of the Konami SCC mapper type.
    if (cartridge_size() == 0 || cartridge.type != mapper_type::konami_scc) {
        lines << "SCC  (no SCC cartridge)";
        return lines.join('\n');
    }
    const SccState& scc = cartridge.scc;
    lines << QString("SCC  enable %1  deformation %2")
                 .arg(hex(scc.enable, 2))
                 .arg(hex(scc.deformation, 2));
    for (int c = 0; c < 5; ++c) {
        // Only 12 bits of each SCC period are used, as in the PSG line.
        const int period = scc.period[c] & 0x0FFF;
        const double hz = scc_tone_frequency(period);
        lines << QString("  %1  period %2  %3 Hz  %4  vol %5  %6")
                     .arg(c + 1)
                     .arg(hex(static_cast<unsigned>(period), 3))
                     .arg(hz, 8, 'f', 1)
                     .arg(note_name(hz), -8)
                     .arg(scc.volume[c] & 15, 2)
                     .arg((scc.enable & (1 << c)) ? "on" : "off");
    }
    return lines.join('\n');
}

// Page p's slot is bits 2p and 2p + 1 of the primary register: 0xF0 puts pages 0 and 1 in slot 0
// and pages 2 and 3 in slot 3.
QString slot_map_text() {
    QStringList lines;
    const uint8_t primary = slot_state.primary_slot_register;
    lines << QString("Primary slot register (A8h) = %1").arg(hex(primary, 2));
    lines << QString();
    for (int page = 0; page < 4; ++page) {
        const int slot = (primary >> (2 * page)) & 3;
        QStringList halves;
        for (int half = 0; half < 2; ++half) {
            // Each page is two 8 KB entries of the slot's table, hence the index page * 2 + half.
            const page_entry& entry = slot_table[slot][page * 2 + half];
            const uint8_t* data = entry.data;
            QString what;
            // The pointer is named by the buffer it lies in, with its offset there; a pointer that
            // matches none is "other".
            if (data >= ram && data < ram + sizeof(ram))
                what = QString("RAM %1").arg(hex(static_cast<unsigned>(data - ram), 4));
            else if (data >= main_rom && data < main_rom + sizeof(main_rom))
                what = QString("main ROM %1").arg(hex(static_cast<unsigned>(data - main_rom), 4));
            else if (data >= disk_rom && data < disk_rom + sizeof(disk_rom))
                what = QString("disk ROM %1").arg(hex(static_cast<unsigned>(data - disk_rom), 4));
            else if (data == empty_page) what = "empty";
            else if (cartridge_owns(data)) {
                const auto bytes = cartridge_bytes();
                what =
                    QString("cartridge %1").arg(hex(static_cast<unsigned>(data - bytes.data()), 5));
            } else what = "other";
            halves << what;
        }
        lines << QString("Page %1 (%2-%3)  slot %4:  %5 | %6")
                     .arg(page)
                     .arg(hex(static_cast<unsigned>(page * 0x4000), 4))
                     .arg(hex(static_cast<unsigned>(page * 0x4000 + 0x3FFF), 4))
                     .arg(slot)
                     .arg(halves[0], halves[1]);
    }
    lines << QString();
    if (cartridge_size() == 0) {
        lines << "Cartridge: none";
    } else {
        QString banks;
        // ASCII16 switches two 16 KB banks; the other mappers four 8 KB banks, and a plain
        // cartridge lists none.
        const int count = cartridge.type == mapper_type::ascii16 ? 2 : 4;
        for (int i = 0; i < count; ++i) banks += ' ' + hex(cartridge.bank[i], 2);
        lines << QString("Cartridge: %1, %2 KB")
                     .arg(mapper_display_name(cartridge.type))
                     .arg(cartridge_size() / 1024);
        if (cartridge.type != mapper_type::plain)
            lines << QString("Banks (%1):%2")
                         .arg(cartridge.type == mapper_type::ascii16 ? "4000h 8000h"
                                                                     : "4000h 6000h 8000h A000h")
                         .arg(banks);
    }
    return lines.join('\n');
}

}  // namespace kelvo
