// The symbol reader: each format as a few lines of text, told apart by content; skipped lines
// counted in one warning; a missing file named; and the files SDCC and pasmo really write for
// the test programs, which must agree with each other.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "debugger/debugger.h"

namespace kelvo {
namespace {

// Directory of the files written when the test programs were built; each file name in the last
// test is appended to it after a slash.
const std::string programs = KELVO_Z80_DIR;

// One lookup a case expects: the name passed to address_of and the address it must give.
struct Name {
    const char* name;
    int address;  // -1: unknown
};

// A format case: `what` labels failures, `text` is the whole input, and `skipped` is the count the
// warning must give, where 0 means no warning at all and a negative value leaves the warning
// unchecked.
struct FormatCase {
    const char* what;
    const char* text;
    std::vector<Name> names;
    int skipped;
};

TEST(SymbolFormats, EachFormatGivesItsNames) {
    const FormatCase cases[] = {
        // clang-format off
        {"SDCC .noi", "DEF _counter 0xC000\nDEF s__CODE 0x4010\nDEF G$bump$0$0 0x4017\nLOAD prog.ihx\n",
         {{"_counter", 0xC000}, {"s__CODE", 0x4010}, {"bump", -1}, {"G$bump$0$0", -1}}, 0},
        {"SDCC .map",
         // Each page of the listing starts with a form feed.
         "\fASxxxx Linker V03.00 + NoICE + sdld,  page 1.\nHexadecimal  [32-Bits]\n\n"
         "Area                                    Addr        Size        Decimal Bytes (Attributes)\n"
         "--------------------------------        ----        ----        ------- ----- ------------\n"
         "_CODE                               00004010    00000018 =          24. bytes (REL,CON)\n\n"
         "      Value  Global                              Global Defined In Module\n"
         "      -----  --------------------------------   ------------------------\n"
         "     00004017  _bump                              prog\n"
         "     0000C000  _counter                           prog\n",
         {{"_bump", 0x4017}, {"_counter", 0xC000}, {"_CODE", -1}}, 0},
        {"SDCC .cdb", "M:prog\nS:G$counter$0_0$0({1}SC:U),E,0,0\nL:G$counter$0_0$0:C000\n"
                      "S:Fprog$hidden$0_0$0({2}SI:U),E,0,0\nL:Fprog$hidden$0_0$0:C007\n"
                      "S:Lbump$local$1_0$1({1}SC:U),R,0,0\n",
         {{"counter", 0xC000}, {"hidden", 0xC007}, {"local", -1}}, 0},
        {"pasmo", "DONE\t\tEQU 0C000H\nloop\t\tEQU 04012H\n", {{"DONE", 0xC000}, {"loop", 0x4012}}, 0},
        {"sjasmplus", "start: EQU 0x00004010\nbuffer: equ $C100\n", {{"start", 0x4010}, {"buffer", 0xC100}}, 0},
        {"z80asm", "_main = $4010 ; addr, public, , prog, code_compiler, prog.c:14\nSIZE = 300\n",
         {{"_main", 0x4010}, {"SIZE", 300}}, 0},
        {"decimal equates", "TOP equ 49152\nBIT7 EQU 80h\n", {{"TOP", 0xC000}, {"BIT7", 0x80}}, 0},
        {"address list", "4010 start\n$C000 counter\n0x4020 done ; end\n",
         {{"start", 0x4010}, {"counter", 0xC000}, {"done", 0x4020}}, 0},
        {"bad lines", "start equ 4010h\nthis is not a symbol\nbig equ 0x12345\n\n; comment\nx equ\n",
         {{"start", 0x4010}, {"big", -1}}, 3},
        // A type chain cut off after its size (found by fuzzing: read past the record).
        {"cut .cdb types", "M:prog\nL:G$fn$0_0$0:4017\nS:G$cut$0_0$0({21}\nF:G$fn$0_0$0({21}",
         {{"cut", -1}, {"fn", -1}}, -1},
        // clang-format on
    };
    for (const FormatCase& c : cases) {
        SymbolTable table;
        // In a buffer of exactly its size, as a file is read: AddressSanitizer sees a read past it.
        const std::string_view text = c.text;
        // A string_view of the literal would still be followed by its terminating zero; the copy
        // has nothing after the last byte, so a reader that runs on past the text leaves the
        // buffer.
        const std::vector<char> bytes(text.begin(), text.end());
        // Every case is passed the same name, game.sym, so the format has to be recognised from
        // the text itself, never from the extension.
        const SymbolLoad load = read_symbol_text({bytes.data(), bytes.size()}, "game.sym", table);
        ASSERT_TRUE(load.ok) << c.what;
        for (const Name& n : c.names) {
            const auto address = table.address_of(n.name);
            // A negative address demands that the name is absent: in the .noi case neither bump
            // nor G$bump$0$0 may be found, although a DEF line names G$bump$0$0.
            if (n.address < 0) EXPECT_FALSE(address) << c.what << ": " << n.name;
            else EXPECT_EQ(address, std::optional<uint16_t>(n.address)) << c.what << ": " << n.name;
        }
        // Only the cut .cdb case uses a negative count; it checks that the reader survives the
        // truncated records and names neither symbol.
        if (c.skipped < 0) continue;  // only the names matter
        // The bad-lines case expects 3: the prose line, big (0x12345 does not fit 16 bits, so big
        // is also absent) and the bare x equ; the blank and comment lines count for nothing.
        if (c.skipped == 0) EXPECT_EQ(load.warning, "") << c.what;
        else
            EXPECT_EQ(load.warning,
                      "game.sym: " + std::to_string(c.skipped) + " lines not understood, skipped.")
                << c.what;
    }
}

TEST(SymbolFormats, CdbGivesTypesLinesAndFunctions) {
    SymbolTable table;
    const char* text =
        "M:prog\n"
        "F:G$bump$0_0$0({2}DF,SV:S),C,0,0,0,0,0\n"
        "S:G$total$0_0$0({2}SI:S),E,0,0\n"
        "S:G$name$0_0$0({6}DA6d,SC:U),E,0,0\n"
        "S:G$cursor$0_0$0({2}DG,SC:U),E,0,0\n"
        "S:G$where$0_0$0({4}STpoint:S),E,0,0\n"
        "S:G$bump$0_0$0({2}DF,SV:S),C,0,0\n"
        "F:G$run$0_0$0({2}DF,SV:S),Z,0,0,0,0,0\n"
        "L:A$prog$83:4010\n"
        "L:C$prog.c$10$1_0$2:4010\n"
        "L:G$bump$0$0:4010\n"
        "L:C$prog.c$11$1_0$2:4014\n"
        "L:XG$bump$0$0:401C\n"
        "L:G$run$0$0:4020\n"
        "L:G$total$0_0$0:C013\nL:G$name$0_0$0:C001\nL:G$cursor$0_0$0:C011\nL:G$where$0_0$0:C00D\n";
    // bump has both an F: and an S: record here, and run only an F: record; both must come out as
    // functions.
    ASSERT_TRUE(read_symbol_text(text, "prog.cdb", table).ok);
    struct Typed {
        const char* name;
        CType::Kind kind;
        int size;
        bool is_signed;
    };
    // Sizes come from the braces: {6}DA6d,SC:U is an array of six unsigned chars and DG,SC a
    // two-byte pointer. A structure's signedness follows its trailing :S.
    const Typed typed[] = {
        {"total", CType::Kind::integer, 2, true},   {"name", CType::Kind::array, 6, false},
        {"cursor", CType::Kind::pointer, 2, false}, {"where", CType::Kind::structure, 4, true},
        {"bump", CType::Kind::function, 2, true},   {"run", CType::Kind::function, 2, true}};
    for (const Typed& t : typed) {
        const CSymbol* symbol = table.c_symbol(t.name);
        ASSERT_NE(symbol, nullptr) << t.name;
        EXPECT_EQ(symbol->type.kind, t.kind) << t.name;
        EXPECT_EQ(symbol->type.size, t.size) << t.name;
        EXPECT_EQ(symbol->type.is_signed, t.is_signed) << t.name;
    }
    EXPECT_EQ(table.line_address("prog.c", 11), 0x4014);
    // A path with a directory in front still finds the records of prog.c.
    EXPECT_EQ(table.line_address("src/prog.c", 10), 0x4010);
    EXPECT_FALSE(table.line_address("prog.c", 12));
    ASSERT_NE(table.c_line_at(0x4016), nullptr);
    EXPECT_EQ(table.c_line_at(0x4016)->line, 11);
    EXPECT_EQ(table.c_line_at(0x401C), nullptr) << "past the function's end";
    // The single A$ record is kept apart from the C lines, with its line number 83.
    ASSERT_EQ(table.assembly_lines().size(), 1u);
    EXPECT_EQ(table.assembly_lines()[0].line, 83);
    // describe gives the nearest name at or below the address plus the distance: 0x4016 − 0x4010 =
    // 6. 0x4000 lies below every name, so it gives an empty string.
    EXPECT_EQ(table.describe(0x4016), "bump+0x6");
    EXPECT_EQ(table.describe(0x4000), "");
}

// A developer rebuilds and loads the symbols again: names that moved are shown at their new
// place only, and loading the same file twice names nothing twice.
TEST(SymbolFormats, NamesLoadedAgainMoveToTheirNewPlace) {
    SymbolTable table;
    read_symbol_text("loop EQU 4010h\nend EQU 4020h\n", "old.sym", table);
    read_symbol_text("loop EQU 4018h\nend EQU 4020h\n", "new.sym", table);
    EXPECT_EQ(table.address_of("loop"), 0x4018);
    EXPECT_EQ(table.describe(0x4010), "") << "the old place of a moved name";
    EXPECT_EQ(table.describe(0x4018), "loop");
    EXPECT_EQ(table.describe(0x4022), "end+0x2");
    read_symbol_text("0x4030 start\n", "a.lst", table);
    read_symbol_text("0x4031 start\n", "b.lst", table);
    EXPECT_EQ(table.describe(0x4031), "start");
    // After b.lst, start lives only at 0x4031, so 0x4030 falls back to end at 0x4020, giving
    // end+0x10.
    EXPECT_EQ(table.describe(0x4030), "end+0x10");
}

TEST(SymbolFormats, AMissingFileIsAnErrorNamingIt) {
    SymbolTable table;
    // The path cannot exist, so loading must fail with a message that quotes the path and says it
    // is a symbol file.
    const SymbolLoad load = load_symbol_file("/nonexistent/game.noi", table);
    EXPECT_FALSE(load.ok);
    EXPECT_NE(load.message.find("\"/nonexistent/game.noi\""), std::string::npos) << load.message;
    EXPECT_NE(load.message.find("symbol file"), std::string::npos) << load.message;
}

// The files the compiler and the assembler wrote for the test programs.
TEST(SymbolFormats, SdccAndPasmoFilesOfTheTestPrograms) {
    SymbolTable noi, map, cdb, pasmo;
    // Each pair binds a table to the file it reads; the pointers let the loop fill the four named
    // tables.
    for (auto [table, file] : {std::pair{&noi, "counter.noi"},
                               {&map, "counter.map"},
                               {&cdb, "counter.cdb"},
                               {&pasmo, "ticks.sym"}}) {
        const SymbolLoad load = load_symbol_file(programs + "/" + file, *table);
        ASSERT_TRUE(load.ok) << load.message;
        EXPECT_EQ(load.warning, "") << file;
        // A load that parsed nothing would still be ok with no warning, so a positive count is
        // checked too.
        EXPECT_GT(load.symbols, 0) << file;
    }
    // counter.c puts its globals in this order from 0xC000.
    EXPECT_EQ(noi.address_of("_counter"), 0xC000);
    EXPECT_EQ(map.address_of("_counter"), 0xC000);
    EXPECT_EQ(cdb.address_of("counter"), 0xC000);
    // The .noi and .map files carry the linker's underscore names, the .cdb the C names; both must
    // resolve to the same place.
    EXPECT_EQ(noi.address_of("_total"), cdb.address_of("total"));
    EXPECT_EQ(map.address_of("_level"), cdb.address_of("level"));
    EXPECT_EQ(noi.address_of("_start"), 0x4010);
    ASSERT_NE(cdb.c_symbol("level"), nullptr);
    EXPECT_TRUE(cdb.c_symbol("level")->type.is_signed);
    EXPECT_EQ(cdb.c_symbol("total")->type.size, 2);
    // Line 24 is "total += 3;" in bump, after counter++ of line 23 at bump's start.
    EXPECT_EQ(cdb.line_address("counter.c", 23), noi.address_of("_bump"));
    const auto total_line = cdb.line_address("counter.c", 24);
    ASSERT_TRUE(total_line);
    EXPECT_GT(*total_line, *noi.address_of("_bump"));
    // The same line lookup is asked of the .noi table, and it must give the .cdb table's address.
    EXPECT_EQ(noi.line_address("counter.c", 24), total_line) << ".noi carries the line records too";
    // The pasmo file is checked only for names it defines; tick must be present, at whatever
    // address the assembler chose.
    EXPECT_EQ(pasmo.address_of("COUNT"), 0xC000);
    EXPECT_EQ(pasmo.address_of("start"), 0x4010);
    EXPECT_TRUE(pasmo.address_of("tick"));
}

}  // namespace
}  // namespace kelvo
