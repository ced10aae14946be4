// What the debugger window's views draw and name, apart from their widgets: pictures of the
// video memory's tables in the current screen mode, a sprite as the chip shows it, the notes
// the sound chips play, the slot map. Each reads the machine, so it is called only while the
// debugger holds it.
#pragma once

#include <QImage>
#include <QString>

#include "video/video.h"

namespace kelvo {

enum class vram_table { patterns, names, colours, sprites };

// The table of the current mode as a picture at one host pixel per MSX pixel:
// patterns 32 to a row in the colours their mode gives them (graphic 2: its three banks one
// under the other); names: the picture the name table makes, without sprites; colours: each
// byte as its foreground beside its background colour, laid out as the patterns; sprites: the
// 256 sprite patterns as 8 x 8 blocks, 32 to a row, white on black.
QImage vram_picture(const VdpState& vdp, vram_table table);

// Sprite `index` (0-31) as it shows: 8 or 16 pixels square, doubled when magnified, in its
// colour on a transparent ground, each of its pixels `scale` host pixels wide.
QImage sprite_picture(const VdpState& vdp, int index, int scale);

// The frequency a tone period gives: the PSG's f = 3579545 / 32 / period (0 counts as 1),
// the SCC's f = 3579545 / (32 * (period + 1)).
double psg_tone_frequency(int period);
double scc_tone_frequency(int period);
// "A4", "C#5": the equal-tempered note nearest to `hz` (A4 = 440 Hz), with how far off it is
// when more than a few cents ("A4 +12c"); "-" out of the hearing range.
QString note_name(double hz);

// The PSG's and the cartridge's SCC registers with the channels' notes.
QString sound_registers_text();
// The primary slot register and, for each 16 KB page, the slot and what it holds, with the
// cartridge's mapper and its banks.
QString slot_map_text();

}  // namespace kelvo
