// Writes the seed corpora of the fuzz targets: small valid inputs of our own, one folder per
// target under the directory given.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <cstring>

#include "host/host.h"
#include "keyboard/keyboard.h"
#include "machine/machine.h"
#include "test_archives.h"
#include "z80/z80.h"

namespace fs = std::filesystem;
using bytes = std::vector<uint8_t>;

namespace {

void write(const fs::path& dir, const std::string& name, const bytes& data) {
    fs::create_directories(dir);
    std::ofstream(dir / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()),
               static_cast<std::streamsize>(data.size()));
}

// A cartridge whose code runs a loop writing to the VDP.
bytes read_back(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return bytes(std::istreambuf_iterator<char>(in), {});
}

bytes cartridge(size_t size, uint16_t init, uint16_t text) {
    bytes rom(size, 0xFF);
    rom[0] = 'A';
    rom[1] = 'B';
    rom[2] = static_cast<uint8_t>(init);
    rom[3] = static_cast<uint8_t>(init >> 8);
    rom[8] = static_cast<uint8_t>(text);
    rom[9] = static_cast<uint8_t>(text >> 8);
    const bytes code = {0xF3, 0x3E, 0x41, 0xD3,
                        0x98, 0x3C, 0x18, 0xFB};  // DI; LD A,41h; OUT (98h),A; INC A; JR
    std::copy(code.begin(), code.end(), rom.begin() + 0x10);
    return rom;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_fuzz_seeds DIR\n");
        return 2;
    }
    const fs::path out = argv[1];

    // Cartridge: a set-up byte (bit 0 a cartridge inserted first, bit 1 start at INIT), then the
    // image.
    const fs::path cart = out / "cartridge";
    auto with_setup = [](uint8_t setup, bytes image) {
        image.insert(image.begin(), setup);
        return image;
    };
    write(cart, "8k.rom", with_setup(2, cartridge(8192, 0x4010, 0)));
    write(cart, "16k-init4010.rom", with_setup(3, cartridge(16384, 0x4010, 0)));
    write(cart, "24k-initC000.rom", with_setup(2, cartridge(24576, 0xC010, 0)));
    write(cart, "32k-init8010.rom", with_setup(0, cartridge(32768, 0x8010, 0)));
    write(cart, "16k-text.rom", with_setup(2, cartridge(16384, 0, 0x8010)));
    write(cart, "16k-mirrored.rom", with_setup(1, cartridge(16384, 0, 0)));
    write(cart, "wrong-size.rom", with_setup(1, cartridge(12000, 0x4010, 0)));
    // Sized images: set-up bit 2, a segment count, bank writes, then bytes to repeat.
    auto mega = [](uint8_t type_bits, int segments, bytes writes_then_image) {
        bytes input = {static_cast<uint8_t>(4 | 2 | (type_bits << 3)),
                       static_cast<uint8_t>(segments - 1)};
        input.insert(input.end(), writes_then_image.begin(), writes_then_image.end());
        return input;
    };
    const bytes mega_start = {
        'A', 'B', 0x10, 0x40, 0,    0,    0,    0,    0,    0,    0,   0,
        0,   0,   0,    0,    0x3E, 0x3F, 0x32, 0x00, 0x90, 0x18, 0xF9};  // LD A,3Fh; LD (9000h),A; JR
    auto with_writes = [&](bytes writes) {
        bytes all = {static_cast<uint8_t>(writes.size() / 3)};
        all.insert(all.end(), writes.begin(), writes.end());
        all.insert(all.end(), mega_start.begin(), mega_start.end());
        return all;
    };
    write(cart, "ascii8-128k.rom", mega(2, 16, with_writes({0x00, 0x60, 3, 0x00, 0x78, 200})));
    write(cart, "ascii16-2m.rom", mega(3, 256, with_writes({0x00, 0x70, 255, 0xFF, 0x77, 7})));
    write(cart, "konami-64k.rom", mega(4, 8, with_writes({0x00, 0x80, 9, 0x00, 0x40, 1})));
    write(cart, "scc-256k.rom",
          mega(5, 32,
               with_writes({0x00, 0x90, 0x3F, 0x00, 0x98, 0x7F, 0x8A, 0x98, 15, 0x8F, 0x98, 1})));
    write(cart, "guessed-48k.rom", mega(0, 6, with_writes({})));

    // Disk: patterned image (source byte 2), Restore, Seek to 5, sector 3, Read Sector, reads.
    const fs::path disk = out / "disk";
    write(disk, "read-sector", {0x02, 0, 0x00, 6, 5, 0, 0x10, 4, 3, 0, 0x80, 7, 255, 7, 255, 1, 0});
    write(disk, "edge-reads",
          {0x02, 4, 0, 4, 10, 0, 0x80, 7, 255, 8, 0x10, 6, 90, 0, 0x10, 0, 0x80, 7, 255});
    write(disk, "force-interrupt", {0x02, 0, 0x80, 0, 0xD0, 1, 0, 7, 10});
    // Single-sided (source byte 6): a read on side 0, then one on side 1 that finds no sector.
    write(disk, "single-sided",
          {0x06, 6, 5, 0, 0x10, 4, 3, 0, 0x80, 7, 255, 8, 0x10, 0, 0x80, 7, 255, 1, 0});

    // Mount: depth 0, 3 files with plain, dotted and spaced names.
    const fs::path mount = out / "mount";
    bytes m = {0, 3};
    for (const std::string name : {"GAME.BAS", "a.b.c", "with space.txt"}) {
        m.push_back(static_cast<uint8_t>(name.size() - 1));
        m.insert(m.end(), name.begin(), name.end());
        m.push_back(0x10);
        m.push_back(0x01);
    }
    write(mount, "three-files", m);
    write(mount, "big-file", {1, 5, 1, 'B', 'I', 'G', 0xFF, 0xFF});

    // Disassembler: start address, then every opcode byte and the prefixed forms.
    bytes d = {0xF0, 0xFF};
    for (int i = 0; i < 256; ++i) d.push_back(static_cast<uint8_t>(i));
    for (uint8_t prefix : {0xCB, 0xED, 0xDD, 0xFD})
        for (int i = 0; i < 256; i += 7)
            d.insert(d.end(), {prefix, static_cast<uint8_t>(i), 0x12, 0x34});
    write(out / "disassembler", "opcodes", d);

    // Processor: set-up, slots, breakpoint, 16 port answers, then a program at 0x0000.
    bytes header = {0x85, 0x00, 0x20, 0x00};
    header.insert(header.end(), 16, 0x5A);
    // clang-format off
    const bytes programs[] = {
        // IM 1; EI; loop: HALT; JR loop; handler at 0x38: IN A,(99h); RET
        {0xED, 0x56, 0xFB, 0x76, 0x18, 0xFD},
        // LD HL,0; LD DE,8000h; LD BC,4000h; LDIR; OTIR-ish: LD C,98h; LD B,0; OTIR; JR $
        {0x21, 0, 0, 0x11, 0, 0x80, 0x01, 0, 0x40, 0xED, 0xB0, 0x0E, 0x98, 0x06, 0, 0xED, 0xB3,
         0x18, 0xFE},
        // IM 2 with I set; DD/FD prefixes; INIR from port 0xD3
        {0x3E, 0x80, 0xED, 0x47, 0xED, 0x5E, 0xFB, 0xDD, 0xDD, 0xFD, 0x21,
         0,    0xC0, 0x0E, 0xD3, 0x06, 0,    0xED, 0xB2, 0x18, 0xF0},
    };
    // clang-format on
    int n = 0;
    for (const bytes& program : programs) {
        bytes seed = header;
        seed.insert(seed.end(), program.begin(), program.end());
        if (n == 0) {
            seed.resize(header.size() + 0x38, 0);
            seed.insert(seed.end(), {0xDB, 0x99, 0xC9});
        }
        write(out / "processor", "program" + std::to_string(n++), seed);
    }
    // .key file: held keys (A, left Shift, 1), then the built-in map with readable tables, whole
    // and cut short.
    kelvo::load_default_key_map();
    bytes key = {3, kelvo::DIK_A, kelvo::DIK_LSHIFT, kelvo::DIK_1};
    key.insert(key.end(), kelvo::dik_row, kelvo::dik_row + 256);
    key.insert(key.end(), kelvo::dik_mask, kelvo::dik_mask + 256);
    for (int i = 0; i < 6 * 48; ++i) key.push_back(static_cast<uint8_t>(0x20 + i % 95));
    write(out / "key_file", "built-in-map.key", key);
    write(out / "key_file", "cut-short.key", bytes(key.begin(), key.begin() + 300));
    write(out / "key_file", "empty.key", {1, kelvo::DIK_SPACE});

    // Sound: commands of T-state (x 4), operation, value. A tone with an envelope over two
    // ticks, and a click with joystick reads in a short tick.
    auto command = [](bytes& b, uint16_t at, uint8_t op, uint8_t value) {
        b.insert(b.end(), {static_cast<uint8_t>(at), static_cast<uint8_t>(at >> 8), op, value});
    };
    bytes tone = {0};
    for (const auto& [reg, value] :
         {std::pair{0, 254}, {1, 0}, {7, 0xB8}, {8, 0x10}, {11, 40}, {13, 0x0E}}) {
        command(tone, 100, 0, static_cast<uint8_t>(reg));
        command(tone, 200, 1, static_cast<uint8_t>(value));
    }
    command(tone, 0, 6, 0);
    command(tone, 7000, 0, 8);
    command(tone, 7000, 1, 15);
    command(tone, 7000, 2, 0);
    write(out / "sound", "tone-envelope", tone);
    bytes click = {20};
    command(click, 10, 3, 0x80);
    command(click, 2000, 3, 0x00);
    command(click, 2100, 4, 0x13);
    command(click, 2200, 0, 15);
    command(click, 2300, 1, 0x8F);
    command(click, 2400, 0, 14);
    command(click, 2500, 2, 0);
    command(click, 60000, 6, 0);
    write(out / "sound", "click-joystick", click);
    // State: a state of the machine the fuzz target starts from, whole (set-up bit 0) and as
    // its bare chunks.
    const fs::path state = out / "state";
    kelvo::HeadlessHost host(32);
    // Without firmware the machine runs the all-zero main ROM.
    if (!kelvo::boot_machine({.host = &host}).ok) kelvo::power_on();
    kelvo::emulation_running = 1;
    for (int i = 0; i < 3; ++i) kelvo::timer_tick();
    const bytes whole = kelvo::save_machine_state();
    write(state, "whole.kst", with_setup(1, whole));
    kelvo::chunk_file chunks;
    std::string error;
    kelvo::read_chunk_file(whole, "KELVOSTA", kelvo::state_format_major, chunks, error);
    bytes body;
    for (const kelvo::chunk& c : chunks.chunks) {
        body.insert(body.end(), c.name.begin(), c.name.end());
        for (int i = 0; i < 4; ++i) body.push_back(static_cast<uint8_t>(c.data.size() >> (8 * i)));
        body.insert(body.end(), c.data.begin(), c.data.end());
    }
    write(state, "chunks.kst", with_setup(0, body));
    // A PAL machine's state: its timing and the PSG's step clock of a PAL tick.
    kelvo::select_timing(kelvo::Timing::pal);
    kelvo::timer_tick();
    write(state, "pal.kst", with_setup(1, kelvo::save_machine_state()));
    kelvo::select_timing(kelvo::Timing::spec);

    // Recording: set-up bit 0 a whole recording, else its events alone.
    kelvo::InputRecorder recorder;
    kelvo::frame_input_tap = &recorder;
    for (int i = 0; i < 4; ++i) {
        if (i == 2) kelvo::cpu_state.slice_length = 150;
        if (i == 3) kelvo::select_timing(kelvo::Timing::ntsc);
        kelvo::timer_tick();
    }
    kelvo::frame_input_tap = nullptr;
    const bytes recording = recorder.recording();
    write(out / "recording", "whole.kir", with_setup(1, recording));
    kelvo::chunk_file recorded;
    kelvo::read_chunk_file(recording, "KELVOREC", kelvo::recording_format_major, recorded, error);
    if (const kelvo::chunk* events = recorded.find("EVNT"))
        write(out / "recording", "events", with_setup(0, events->data));

    // Archive: set-up bit 0 a .gz, else a .zip; bits 1-2 the kind wanted.
    const fs::path scratch = out / "scratch";
    fs::create_directories(scratch);
    const bytes rom = cartridge(16384, 0x4010, 0);
    kelvo::testing::write_zip(scratch / "two.zip", {{"GAME.ROM", rom},
                                                    {"readme.txt", {'h', 'i'}},
                                                    {"disk.dsk", bytes(512, 0xE5), 737280 - 512}});
    kelvo::testing::write_gz(scratch / "game.rom.gz", {"game.rom", rom});
    write(out / "archive", "two.zip", with_setup(2, read_back(scratch / "two.zip")));
    write(out / "archive", "game.rom.gz", with_setup(1, read_back(scratch / "game.rom.gz")));

    // PNG: a raw picture as --screenshot-raw writes it.
    kelvo::rgb_picture picture{256, 192, bytes(256 * 192 * 3, 0x40)};
    std::string png_error;
    kelvo::write_png_file((scratch / "raw.png").string(), picture, png_error);
    write(out / "png", "raw.png", read_back(scratch / "raw.png"));
    fs::remove_all(scratch);

    // kelvo-run's options: words separated by zero bytes.
    const std::vector<std::vector<std::string>> lines = {
        {"--rom", "demo.rom", "--frames", "150", "--press", "30:SPACE,LSHIFT:5", "--type",
         "10:AB\\n"},
        {"--expect-memory", "end:0xC000=1,2", "--until-memory", "$C000=\"OK\"", "--report",
         "r.json"},
        {"--disk=games", "--mapper", "konami-scc", "--save-state", "30:a.kst", "--replay", "b.kir"},
    };
    int line_number = 0;
    for (const auto& words : lines) {
        bytes text;
        for (const std::string& word : words) {
            if (!text.empty()) text.push_back(0);
            text.insert(text.end(), word.begin(), word.end());
        }
        write(out / "run_options", "line" + std::to_string(line_number++), text);
    }

    // Symbols: a file of each kind, a zero byte, then conditions over its names.
    const std::vector<std::pair<std::string, std::string>> symbol_files = {
        {"noi", "DEF _counter 0xC000\nDEF s__CODE 0x4010\nLOAD prog.ihx\n"},
        {"cdb",
         "M:prog\nS:G$counter$0_0$0({1}SC:U),E,0,0\nL:G$counter$0_0$0:C000\n"
         "F:G$bump$0_0$0({2}DF,SV:S),C,0,0,0,0,0\nL:G$bump$0_0$0:4017\n"
         "L:C$prog.c$12$1_0$1:4017\nL:C$prog.c$13$1_0$1:401A\nL:XG$bump$0_0$0:4020\n"
         "L:A$prog$40:4017\n"},
        {"equates", "DONE\t\tEQU 0C000H\nstart: EQU 0x00004010\n_main = $4010\n4020 done\n"},
    };
    for (const auto& [name, text] : symbol_files) {
        std::string seed = text;
        seed.push_back('\0');
        seed +=
            "counter == 3 && (HL) != 0\n&counter\nw(_counter+1) >= $10 || !Z\n"
            "(A == 1 || B < 0x34) && PC == start\nDONE+2\n";
        write(out / "symbols", name, bytes(seed.begin(), seed.end()));
    }

    // The tool channels: a framed adapter request, and control lines good and bad.
    const std::string request = R"({"seq":1,"type":"request","command":"initialize"})";
    const std::string channel = std::string(1, '\x07') +
                                "Content-Length: " + std::to_string(request.size()) + "\r\n\r\n" +
                                request + "\n" +
                                R"({"id":1,"cmd":"write","address":49152,"data":[1,2]})"
                                "\n" +
                                R"({"id":2,"cmd":"read","address":"0xC000","count":2})"
                                "\n" +
                                R"({"id":3,"cmd":"run","frames":2,"until_memory":"0xC000=1"})"
                                "\n" +
                                R"({"id":4,"cmd":"set_register","register":"a","value":5})"
                                "\n" +
                                R"({"id":5,"cmd":"type","text":"AB"})"
                                "\n" +
                                "not json\n";
    write(out / "control", "lines", bytes(channel.begin(), channel.end()));
    return 0;
}
