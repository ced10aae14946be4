// Every opcode of every table against Debian's z80dasm, an independent disassembler.
//
// z80dasm's spelling is brought to ours before comparing; these are the only normalisations:
//  - letter case: z80dasm writes lower case, we write upper case (and IXh, IXl): compared in
//    lower case.
//  - hex numbers: z80dasm writes 0NNh / 0NNNNh; we write the bare digits.
//  - relative jumps: z80dasm writes $+N / $-N, decimal, counted from the instruction's address;
//    we write the target address.
//  - RST: z80dasm writes the vector in decimal or with an h suffix (rst 8, rst 38h); we write two
//    hex digits, and RST 0 for C7.
//  - index displacement: z80dasm writes it signed (ix-001h); we write the raw byte after the
//    plus sign (IX+FF).
//  - undocumented names: z80dasm's SLI is our SLL (CB 30-37), its IN F,(C) our IN (C) (ED 70).
// Where the two deliberately differ, our table is the authority:
//  - ED duplicates z80dasm does not decode (NEG, RETN and IM copies, and ED 63 / ED 6B, the
//    four-byte forms of LD (nn),HL / LD HL,(nn)) are compared with z80dasm's text of the opcode
//    they duplicate.
//  - IM 0/1 (ED 4E, ED 6E) and PATCH (ED FF) exist in no form z80dasm knows: checked as stated.
//  - DD CB and FD CB, which z80dasm decodes, are deliberately not decoded: NULL DD / NULL FD.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "debugger/debugger.h"
#include "flat_memory.h"

namespace kelvo {
namespace {

using Bytes = std::vector<uint8_t>;

std::string hex_bytes(const Bytes& bytes) {
    std::string text;
    char digits[4];
    for (uint8_t b : bytes) {
        std::snprintf(digits, sizeof(digits), "%s%02X", text.empty() ? "" : " ", b);
        text += digits;
    }
    return text;
}

std::string lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

std::string find_z80dasm() {
    const std::string configured = KELVO_Z80DASM;
    if (!configured.empty() && access(configured.c_str(), X_OK) == 0) return configured;
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        const std::string candidate = dir + "/z80dasm";
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

bool is_hex_digits(const std::string& text) {
    for (char c : text)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    return !text.empty();
}

// z80dasm's reading of one instruction.
struct OracleLine {
    bool illegal = false;
    std::string text;
    Bytes bytes;
};

// Runs z80dasm once over many instructions: each in a slot of its own, declared as a code block
// so that decoding starts afresh at every slot. Gives z80dasm's first line of each slot.
class Z80dasm {
public:
    static constexpr size_t slot_size = 16;  // an instruction and its operands, then NOPs

    explicit Z80dasm(std::string exe)
        : exe_(std::move(exe)),
          base_(testing::TempDir() + "kelvo-disasm-" + std::to_string(getpid())) {}
    ~Z80dasm() {
        std::remove((base_ + ".bin").c_str());
        std::remove((base_ + ".blocks").c_str());
    }

    std::vector<std::optional<OracleLine>> decode(const std::vector<Bytes>& slots,
                                                  uint16_t origin) const {
        std::string image(slots.size() * slot_size, '\0');
        std::ofstream blocks(base_ + ".blocks");
        for (size_t i = 0; i < slots.size(); ++i) {
            std::copy(slots[i].begin(), slots[i].end(), image.begin() + i * slot_size);
            const unsigned start = origin + i * slot_size;
            blocks << "s" << i << ": unlabeled start " << start << " unlabeled end "
                   << start + slot_size << " type code\n";
        }
        blocks.close();
        std::ofstream(base_ + ".bin", std::ios::binary).write(image.data(), image.size());

        const std::string command = "'" + exe_ + "' -a -t -u -g " + std::to_string(origin) +
                                    " -b '" + base_ + ".blocks' '" + base_ + ".bin' 2>/dev/null";
        FILE* pipe = popen(command.c_str(), "r");
        std::string output;
        if (pipe) {
            char chunk[4096];
            for (size_t n; (n = fread(chunk, 1, sizeof(chunk), pipe)) > 0;) output.append(chunk, n);
            if (pclose(pipe) != 0) output.clear();
        }

        std::vector<std::optional<OracleLine>> result(slots.size());
        std::istringstream lines(output);
        for (std::string line; std::getline(lines, line);) {
            // An instruction line: "\t<text>\t...;<address>\t<bytes> \t<ascii>".
            size_t comment = 0;
            while ((comment = line.find(';', comment)) != std::string::npos &&
                   !(comment + 5 < line.size() && is_hex_digits(line.substr(comment + 1, 4)) &&
                     line[comment + 5] == '\t'))
                ++comment;
            if (line.empty() || line[0] != '\t' || comment == std::string::npos) continue;
            const unsigned offset =
                (std::stoul(line.substr(comment + 1, 4), nullptr, 16) - origin) & 0xFFFF;
            if (offset % slot_size != 0 || offset / slot_size >= slots.size()) continue;
            OracleLine decoded;
            decoded.illegal = line.compare(1, 4, "defb") == 0;
            decoded.text = line.substr(1, line.find('\t', 1) - 1);
            std::istringstream digits(
                line.substr(comment + 6, line.find('\t', comment + 6) - comment - 6));
            for (unsigned b; digits >> std::hex >> b;)
                decoded.bytes.push_back(static_cast<uint8_t>(b));
            result[offset / slot_size] = decoded;
        }
        return result;
    }

private:
    std::string exe_;
    std::string base_;
};

std::string hex(unsigned value, int digits) {
    char text[16];
    std::snprintf(text, sizeof(text), "%0*x", digits, value);
    return text;
}

bool is_word_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// z80dasm's text in our spelling (lower case); see the list at the top of the file.
std::string in_our_spelling(std::string text, uint16_t origin) {
    if (text.rfind("sli ", 0) == 0) text.replace(0, 3, "sll");
    if (text == "in f,(c)") text = "in (c)";

    if (const size_t dollar = text.find('$'); dollar != std::string::npos) {
        size_t end = dollar + 2;
        while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
        const int offset = std::stoi(text.substr(dollar + 1, end - dollar - 1));
        text.replace(dollar, end - dollar, hex((origin + offset) & 0xFFFF, 4));
    }

    if (text.rfind("rst ", 0) == 0) {
        const std::string operand = text.substr(4);
        const bool suffix = operand.back() == 'h';
        const unsigned vector = std::stoul(suffix ? operand.substr(0, operand.size() - 1) : operand,
                                           nullptr, suffix ? 16 : 10);
        return "rst " + (vector == 0 ? std::string("0") : hex(vector, 2));
    }

    for (const char* index : {"(ix", "(iy"}) {
        const size_t at = text.find(index);
        if (at == std::string::npos || (text[at + 3] != '+' && text[at + 3] != '-')) continue;
        const size_t close = text.find("h)", at);
        const unsigned offset = std::stoul(text.substr(at + 4, close - at - 4), nullptr, 16);
        const unsigned raw = text[at + 3] == '-' ? (0x100 - offset) & 0xFF : offset;
        text.replace(at + 3, close + 1 - (at + 3), "+" + hex(raw, 2));
    }

    // 0NNh and 0NNNNh: the leading zero and the suffix go.
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '0' || (i > 0 && is_word_char(text[i - 1]))) continue;
        size_t end = i;
        while (end < text.size() && std::isxdigit(static_cast<unsigned char>(text[end]))) ++end;
        const size_t digits = end - i - 1;
        if (end < text.size() && text[end] == 'h' &&
            (end + 1 == text.size() || !is_word_char(text[end + 1])) &&
            (digits == 2 || digits == 4))
            text.replace(i, end + 1 - i, text.substr(i + 1, digits));
    }
    return text;
}

// Our line split into its columns.
struct OurLine {
    bool unknown = false;
    std::string text;
    Bytes bytes;
};

OurLine parse_our_line(const std::string& line) {
    OurLine result;
    if (line.rfind("NULL ", 0) == 0) {
        result.unknown = true;
        result.text = line;
        return result;
    }
    std::istringstream digits(line.substr(6, 11));
    for (unsigned b; digits >> std::hex >> b;) result.bytes.push_back(static_cast<uint8_t>(b));
    result.text = line.substr(19);
    return result;
}

struct TableCase {
    const char* name;
    Bytes prefix;
    size_t known_entries;  // second bytes the table decodes
};

const TableCase tables[] = {
    {"unprefixed", {}, 252},
    {"CB", {0xCB}, 256},
    {"ED", {0xED}, 79},
    {"DD", {0xDD}, 85},
    {"FD", {0xFD}, 85},
    {"DD CB", {0xDD, 0xCB, 0x05}, 0},
    {"FD CB", {0xFD, 0xCB, 0x05}, 0},
};

// Operand bytes after the opcode; the second set has a negative displacement and jump.
const Bytes operand_fills[] = {{0x12, 0x34, 0x56}, {0xFE, 0x80, 0x7F}};
const uint16_t origins[] = {0x1000, 0x8000};

// Undocumented ED opcodes z80dasm leaves undecoded, with the opcode they duplicate and the
// number of bytes ours has beyond it.
struct Twin {
    Bytes opcode;
    size_t extra_bytes;
};
const std::map<uint8_t, Twin> ed_twins = {
    {0x4C, {{0xED, 0x44}, 0}}, {0x54, {{0xED, 0x44}, 0}}, {0x5C, {{0xED, 0x44}, 0}},
    {0x64, {{0xED, 0x44}, 0}}, {0x6C, {{0xED, 0x44}, 0}}, {0x74, {{0xED, 0x44}, 0}},
    {0x7C, {{0xED, 0x44}, 0}}, {0x55, {{0xED, 0x45}, 0}}, {0x5D, {{0xED, 0x45}, 0}},
    {0x65, {{0xED, 0x45}, 0}}, {0x6D, {{0xED, 0x45}, 0}}, {0x75, {{0xED, 0x45}, 0}},
    {0x7D, {{0xED, 0x45}, 0}}, {0x66, {{0xED, 0x46}, 0}}, {0x76, {{0xED, 0x56}, 0}},
    {0x7E, {{0xED, 0x5E}, 0}}, {0x63, {{0x22}, 1}},       {0x6B, {{0x2A}, 1}},
};
const std::map<uint8_t, std::string> ed_unknown_to_z80dasm = {
    {0x4E, "IM 0/1"}, {0x6E, "IM 0/1"}, {0xFF, "PATCH"}};

bool is_prefix(uint8_t b) { return b == 0xCB || b == 0xDD || b == 0xED || b == 0xFD; }

TEST(DisassemblerOracle, EveryOpcodeOfEveryTableMatchesZ80dasm) {
    const std::string exe = find_z80dasm();
    ASSERT_FALSE(exe.empty()) << "z80dasm not found (configured: '" << KELVO_Z80DASM
                              << "'); install the Debian package z80dasm";
    const Z80dasm oracle(exe);

    for (const TableCase& table : tables) {
        size_t known = 0;
        for (size_t variant = 0; variant < std::size(origins); ++variant) {
            const uint16_t origin = origins[variant];
            const Bytes& fill = operand_fills[variant];
            std::vector<Bytes> slots(256), twin_slots(256);
            for (int op = 0; op < 256; ++op) {
                slots[op] = table.prefix;
                slots[op].push_back(static_cast<uint8_t>(op));
                slots[op].insert(slots[op].end(), fill.begin(), fill.end());
                if (auto twin = ed_twins.find(static_cast<uint8_t>(op)); twin != ed_twins.end()) {
                    twin_slots[op] = twin->second.opcode;
                    twin_slots[op].insert(twin_slots[op].end(), fill.begin(), fill.end());
                }
            }
            const auto theirs_all = oracle.decode(slots, origin);
            const bool ed_table = table.prefix == Bytes{0xED};
            const auto twins_all =
                ed_table ? oracle.decode(twin_slots, origin) : decltype(theirs_all){};

            use_flat_ram();
            for (int op = 0; op < 256; ++op) {
                const uint16_t at = static_cast<uint16_t>(origin + op * Z80dasm::slot_size);
                std::copy(slots[op].begin(), slots[op].end(), ram + at);
            }

            for (int op = 0; op < 256; ++op) {
                if (table.prefix.empty() && is_prefix(static_cast<uint8_t>(op))) continue;
                const uint16_t at = static_cast<uint16_t>(origin + op * Z80dasm::slot_size);
                const Bytes opcode(slots[op].begin(), slots[op].end() - fill.size());
                const std::string name =
                    std::string(table.name) + " " + hex_bytes(opcode) + " with " + hex_bytes(fill);
                // The indexed bit instructions, DD CB dd op and FD CB dd op.
                const bool indexed_bit = opcode.size() >= 2 && opcode[1] == 0xCB &&
                                         (opcode[0] == 0xDD || opcode[0] == 0xFD);

                const DisassembledLine line = disassemble_at(at);
                const OurLine ours = parse_our_line(line.text);
                if (variant == 0 && !ours.unknown) ++known;
                const std::optional<OracleLine>& theirs = theirs_all[op];
                ASSERT_TRUE(theirs) << name << ": no line from z80dasm";

                if (ours.unknown) {
                    EXPECT_EQ(line.text, "NULL " + hex_bytes({opcode[0]})) << name;
                    EXPECT_EQ(line.next_address, at) << name;
                    if (indexed_bit)
                        EXPECT_EQ(theirs->bytes.size(), 4u) << name << ": " << theirs->text;
                    else
                        EXPECT_TRUE(theirs->illegal)
                            << name << ": z80dasm decodes " << theirs->text;
                    continue;
                }

                EXPECT_EQ(ours.bytes,
                          Bytes(slots[op].begin(),
                                slots[op].begin() + std::min(ours.bytes.size(), slots[op].size())))
                    << name;
                EXPECT_EQ(line.next_address, static_cast<uint16_t>(at + ours.bytes.size())) << name;

                OracleLine reference = *theirs;
                size_t extra_bytes = 0;
                if (reference.illegal && ed_table) {
                    if (auto ours_only = ed_unknown_to_z80dasm.find(static_cast<uint8_t>(op));
                        ours_only != ed_unknown_to_z80dasm.end()) {
                        EXPECT_EQ(ours.text, ours_only->second) << name;
                        EXPECT_EQ(ours.bytes.size(), 2u) << name;
                        continue;
                    }
                    if (auto twin = ed_twins.find(static_cast<uint8_t>(op));
                        twin != ed_twins.end()) {
                        ASSERT_TRUE(twins_all[op]) << name;
                        reference = *twins_all[op];
                        extra_bytes = twin->second.extra_bytes;
                    }
                }
                ASSERT_FALSE(reference.illegal)
                    << name << ": we decode " << ours.text << ", z80dasm does not";
                EXPECT_EQ(lower(ours.text), in_our_spelling(reference.text, at))
                    << name << " (z80dasm: " << reference.text << ")";
                EXPECT_EQ(ours.bytes.size(), reference.bytes.size() + extra_bytes) << name;
            }
        }
        EXPECT_EQ(known, table.known_entries) << table.name;
    }
}

}  // namespace
}  // namespace kelvo
