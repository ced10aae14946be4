// The disassembler's line layout, address wrap-around, operand decoding at the edges, and the
// twelve-line listing with its NULL lines and `next_line_address`.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "debugger/debugger.h"
#include "flat_memory.h"

namespace kelvo {
namespace {

// address is 32 bits so cases can start above FFFF; next_address is 16 bits because it has already
// wrapped.
struct LineCase {
    const char* name;
    uint32_t address;
    std::vector<uint8_t> bytes;
    std::string line;
    uint16_t next_address;
};

// clang-format off
const LineCase line_cases[] = {
    {"one byte: eleven spaces after it", 0x0038, {0xF3}, "0038  F3           DI", 0x0039},
    {"two bytes: eight spaces", 0x4000, {0x3E, 0x0A}, "4000  3E 0A        LD A,0A", 0x4002},
    {"three bytes: word high byte first", 0x4000, {0xCD, 0x34, 0x12},
     "4000  CD 34 12     CALL 1234", 0x4003},
    {"four bytes: displacement then immediate", 0x0039, {0xDD, 0x36, 0x05, 0x7F},
     "0039  DD 36 05 7F  LD (IX+05),7F", 0x003D},
    {"FD 36 names IY", 0x1234, {0xFD, 0x36, 0x10, 0x20}, "1234  FD 36 10 20  LD (IY+10),20",
     0x1238},
    {"negative displacement stays a raw byte", 0x2000, {0xDD, 0x7E, 0xFF},
     "2000  DD 7E FF     LD A,(IX+FF)", 0x2003},
    {"H beside (IX+dd) stays H", 0x2000, {0xDD, 0x66, 0x01}, "2000  DD 66 01     LD H,(IX+01)",
     0x2003},
    {"three bytes wrap past FFFF", 0xFFFE, {0x21, 0x34, 0x12}, "FFFE  21 34 12     LD HL,1234",
     0x0001},
    {"address taken modulo 65536", 0x1FFFE, {0x21, 0x34, 0x12}, "FFFE  21 34 12     LD HL,1234",
     0x0001},
    {"JR backwards past 0000", 0x0000, {0x18, 0x80}, "0000  18 80        JR FF82", 0x0002},
    {"JR forwards past FFFF", 0xFFF0, {0x18, 0x7F}, "FFF0  18 7F        JR 0071", 0xFFF2},
    {"DJNZ to itself", 0x4000, {0x10, 0xFE}, "4000  10 FE        DJNZ 4000", 0x4002},
    {"JR operand read across the wrap", 0xFFFF, {0x20, 0x00}, "FFFF  20 00        JR NZ,0001",
     0x0001},
    {"indexed bit instruction is not decoded", 0x4000, {0xDD, 0xCB, 0x05, 0x06}, "NULL DD",
     0x4000},
    {"unknown ED", 0x4000, {0xED, 0x77}, "NULL ED", 0x4000},
    {"FD before another prefix", 0x4000, {0xFD, 0xDD, 0x21}, "NULL FD", 0x4000},
};
// clang-format on

TEST(DisassemblerLine, LayoutOperandsAndWrap) {
    for (const LineCase& c : line_cases) {
        // Fresh RAM for each case keeps bytes from an earlier case out of the operands.
        use_flat_ram();
        uint32_t at = c.address;
        // Masking wraps the write as the processor does: bytes for FFFE or 1FFFE land at FFFE,
        // FFFF and 0000.
        for (uint8_t b : c.bytes) ram[at++ & 0xFFFF] = b;
        // An instruction the disassembler does not decode gives "NULL" plus its first byte, and a
        // next_address equal to its own address.
        const DisassembledLine line = disassemble_at(c.address);
        EXPECT_EQ(line.text, c.line) << c.name;
        EXPECT_EQ(line.next_address, c.next_address) << c.name;
    }
}

TEST(DisassemblerLine, ReadsThroughTheCurrentSlotSelection) {
    use_flat_ram();
    static uint8_t other_slot[8192];
    other_slot[0x0100] = 0x76;  // HALT where slot 0 holds NOP
    slot_table[1][0] = {other_slot, 1};
    slot_table[1][1] = {other_slot, 1};

    EXPECT_EQ(disassemble_at(0x0100).text, "0100  00           NOP");
    select_slots(0x01);
    EXPECT_EQ(disassemble_at(0x0100).text, "0100  76           HALT");
}

TEST(DisassemblyListing, TwelveChainedLinesFromTheLow16BitsOfTheStart) {
    use_flat_ram();
    poke(0xFFFC, {0x3E, 0x01, 0x21, 0x34, 0x12, 0xC3, 0x00, 0x40});  // wraps to 0000-0003
    reset_debugger_state();
    // Only the low 16 bits count: 2FFFC lists from FFFC.
    disassembly_start = 0x2FFFC;

    const Listing lines = disassembly_listing();
    EXPECT_EQ(lines[0], "FFFC  3E 01        LD A,01");
    EXPECT_EQ(lines[1], "FFFE  21 34 12     LD HL,1234");
    EXPECT_EQ(lines[2], "0001  C3 00 40     JP 4000");
    EXPECT_EQ(lines[3], "0004  00           NOP");
    EXPECT_EQ(lines[11], "000C  00           NOP");
    // next_line_address is the second line's address, FFFE, not the address after the twelfth
    // line.
    EXPECT_EQ(next_line_address, 0xFFFE);
    EXPECT_EQ(disassembly_start, 0x2FFFC) << "the listing must not move its start";
}

TEST(DisassemblyListing, UnknownInstructionRepeatsToTheEnd) {
    use_flat_ram();
    poke(0x8000, {0x00, 0xDD, 0xCB, 0x05, 0x06});
    disassembly_start = 0x8000;
    Listing lines = disassembly_listing();
    EXPECT_EQ(lines[0], "8000  00           NOP");
    // The unknown instruction does not advance the address, so every line after it repeats it, and
    // the second line's address is 8001.
    for (int k = 1; k < listing_line_count; ++k) EXPECT_EQ(lines[k], "NULL DD") << "line " << k;
    EXPECT_EQ(next_line_address, 0x8001);

    // Unknown first: the second line's address is the start itself.
    poke(0x9000, {0xED, 0x77});
    // A start above FFFF again reduces to its low 16 bits, 9000.
    disassembly_start = 0x19000;
    lines = disassembly_listing();
    EXPECT_EQ(lines[0], "NULL ED");
    EXPECT_EQ(lines[11], "NULL ED");
    EXPECT_EQ(next_line_address, 0x9000);
}

TEST(DisassemblerSymbols, OperandsAnExactLabelNamesShowTheName) {
    use_flat_ram();
    SymbolTable symbols;
    // Two names share 4000; the call case shows _main rather than s__CODE. s__DATA at C010 stays a
    // number, as the "area's start" case shows.
    ASSERT_TRUE(read_symbol_text("DEF s__CODE 0x4000\nDEF _main 0x4000\nDEF _data 0xC000\n"
                                 "DEF s__DATA 0xC010\n",
                                 "prog.noi", symbols)
                    .ok);
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        std::string operands;
    };
    const Case cases[] = {
        {"call target", {0xCD, 0x00, 0x40}, "CALL _main"},
        {"relative jump target", {0x18, 0xFE}, "JR 4100"},
        {"memory operand", {0x3A, 0x00, 0xC0}, "LD A,(_data)"},
        {"near a label: the number", {0x21, 0x01, 0xC0}, "LD HL,C001"},
        {"an area's start: the number", {0x21, 0x10, 0xC0}, "LD HL,C010"},
        {"byte operands stay numbers", {0x3E, 0x00}, "LD A,00"},
    };
    for (const Case& c : cases) {
        for (size_t i = 0; i < c.bytes.size(); ++i) ram[0x4100 + i] = c.bytes[i];
        const std::string line = disassemble_at(0x4100, &symbols).text;
        // Only the operand text is compared; the layout of address and bytes is covered by the
        // line cases.
        EXPECT_TRUE(line.ends_with("  " + c.operands)) << c.name << ": " << line;
    }
}

TEST(DisassemblerSymbols, AnnotatedListingPutsLabelsAboveTheirInstructions) {
    use_flat_ram();
    poke(0x4000, {0xCD, 0x10, 0x40, 0x18, 0xFB});  // main: CALL sub; JR main
    SymbolTable symbols;
    ASSERT_TRUE(read_symbol_text("main EQU 4000H\nsub EQU 4010H\n", "prog.sym", symbols).ok);
    disassembly_start = 0x4000;
    // Label rows are inserted above their instructions, so each instruction row sits one index
    // lower than in the plain listing.
    const AnnotatedListing rows = annotated_listing(symbols);
    EXPECT_EQ(rows[0].kind, ListingRow::Kind::label);
    EXPECT_EQ(rows[0].text, "main:");
    EXPECT_EQ(rows[1].text, "4000  CD 10 40     CALL sub");
    EXPECT_EQ(rows[2].text, "4003  18 FB        JR main");
    EXPECT_EQ(next_line_address, 0x4003) << "the second instruction, not the second row";

    // Without symbols the rows are the plain listing.
    const AnnotatedListing plain = annotated_listing(SymbolTable{});
    // The plain listing from the same start, row for row the text of the symbol-free rows.
    const Listing lines = disassembly_listing();
    for (int k = 0; k < listing_line_count; ++k) EXPECT_EQ(plain[k].text, lines[k]) << k;
}

}  // namespace
}  // namespace kelvo
