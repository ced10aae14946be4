// The condition language as a table: each case a text, the value it gives on one fixed
// processor state and memory, or the error it must give.
#include <gtest/gtest.h>

#include <string>

#include "debugger/debugger.h"
#include "flat_memory.h"
#include "z80/z80.h"

namespace kelvo {
namespace {

class Conditions : public testing::Test {
protected:
    void SetUp() override {
        use_flat_ram();
        cpu = CpuState{};
        cpu.af = 0x12C5;  // A 12; F: S Z . . . P/V . C  (H and N clear)
        cpu.bc = 0x3456;
        cpu.de = 0x789A;
        cpu.hl = 0xC000;
        cpu.ix = 0xABCD;
        cpu.iy = 0x1122;
        cpu.sp = 0xF380;
        cpu.pc = 0x4017;
        cpu.af_alt = 0x9900;
        cpu.bc_alt = 0x0102;
        cpu.de_alt = 0x0304;
        cpu.hl_alt = 0x0506;
        cpu.i_register = 0x3F;
        cpu.instruction_count = 0x185;  // R's low seven bits: 05
        cpu.r_bit7 = 0x80;
        poke(0xC000, {0x07, 0xFE, 0xFF, 0x34, 0x12});
        const char* cdb =
            "S:G$counter$0_0$0({1}SC:U),E,0,0\nL:G$counter$0_0$0:C000\n"
            "S:G$level$0_0$0({1}SC:S),E,0,0\nL:G$level$0_0$0:C001\n"
            "S:G$total$0_0$0({2}SI:S),E,0,0\nL:G$total$0_0$0:C001\n"
            "S:G$word$0_0$0({2}SI:U),E,0,0\nL:G$word$0_0$0:C003\n"
            "S:G$name$0_0$0({4}DA4d,SC:U),E,0,0\nL:G$name$0_0$0:C001\n"
            "S:G$where$0_0$0({4}STpoint:S),E,0,0\nL:G$where$0_0$0:C010\n";
        ASSERT_TRUE(read_symbol_text(cdb, "test.cdb", symbols).ok);
        ASSERT_TRUE(
            read_symbol_text("DEF _counter 0xC000\nDEF loop 0x4017\n", "t.noi", symbols).ok);
    }
    CpuState cpu;
    SymbolTable symbols;
};

struct ValueCase {
    const char* text;
    int64_t value;
};

TEST_F(Conditions, EachFormGivesItsValue) {
    const ValueCase cases[] = {
        // clang-format off
        // Registers, any case; the alternate set; I and R.
        {"A", 0x12}, {"f", 0xC5}, {"B", 0x34}, {"C", 0x56}, {"D", 0x78}, {"E", 0x9A},
        {"H", 0xC0}, {"L", 0x00}, {"IXH", 0xAB}, {"IXL", 0xCD}, {"IYH", 0x11}, {"IYL", 0x22},
        {"I", 0x3F}, {"R", 0x85}, {"AF", 0x12C5}, {"BC", 0x3456}, {"DE", 0x789A},
        {"HL", 0xC000}, {"IX", 0xABCD}, {"IY", 0x1122}, {"SP", 0xF380}, {"PC", 0x4017},
        {"AF'", 0x9900}, {"A'", 0x99}, {"BC'", 0x0102}, {"C'", 0x02}, {"DE'", 0x0304},
        {"HL'", 0x0506}, {"L'", 0x06},
        // Flags; C and H are registers, their flags CF and HF.
        {"Z", 1}, {"S", 1}, {"P/V", 1}, {"PV", 1}, {"N", 0}, {"CF", 1}, {"HF", 0}, {"ZF", 1},
        // Numbers.
        {"49152", 49152}, {"0xC000", 0xC000}, {"$C000", 0xC000}, {"#c000", 0xC000},
        {"0C000h", 0xC000}, {"10", 10},
        // Memory as the processor sees it.
        {"(HL)", 0x07}, {"(0xC001)", 0xFE}, {"w(0xC003)", 0x1234}, {"W(HL+3)", 0x1234},
        {"(HL + 1) == 0xFE", 1}, {"(_counter)", 0x07}, {"(_counter+1)", 0xFE},
        // C names stand for their typed values, & and linker names for addresses.
        {"counter", 7}, {"level", -2}, {"total", -2}, {"word", 0x1234}, {"&counter", 0xC000},
        {"_counter", 0xC000}, {"_counter+3", 0xC003}, {"loop", 0x4017}, {"name", 0xC001},
        {"&where", 0xC010}, {"level == -2", 1}, {"level < 0", 1}, {"counter == 7", 1},
        // Operators with C's precedence; parentheses around a condition group it.
        {"A == 0x12", 1}, {"A != 0x12", 0}, {"A < 0x12", 0}, {"A <= 0x12", 1}, {"A > 0x11", 1},
        {"A >= 0x13", 0}, {"A & 0x0F", 2}, {"A | 0x01", 0x13}, {"A ^ 0x12", 0}, {"A + 1", 0x13},
        {"A - 0x13", -1}, {"-1", -1}, {"!Z", 0}, {"!(A == 1)", 1}, {"Z && CF", 1},
        {"Z && N", 0}, {"N || CF", 1}, {"1 + 2 == 3", 1}, {"A & 1 == 1", 0},
        {"(A == 1 || B == 0x34) && PC == loop", 1}, {"HL == _counter && (HL) == counter", 1},
        // clang-format on
    };
    for (const ValueCase& c : cases) {
        const ExpressionParse parsed = parse_expression(c.text, symbols);
        ASSERT_TRUE(parsed.expression) << c.text << ": " << parsed.error;
        EXPECT_EQ(parsed.expression->evaluate(cpu), c.value) << c.text;
    }
}

struct ErrorCase {
    const char* text;
    const char* message;  // must appear in the error
};

TEST_F(Conditions, MalformedTextsNameTheirFault) {
    const ErrorCase cases[] = {
        {"", "a value is missing"},
        {"A ==", "a value is missing"},
        {"nothing == 3", "unknown symbol 'nothing'"},
        {"&nothing", "unknown symbol 'nothing'"},
        {"(HL", "missing ')'"},
        {"A == 3)", "unexpected ')'"},
        {"A = 3", "unexpected '= 3'"},
        {"0xZZ", "bad number '0xZZ'"},
        {"where == 1", "'where' has no value"},
        {"A == @", "unknown symbol '@'"},
    };
    for (const ErrorCase& c : cases) {
        const ExpressionParse parsed = parse_expression(c.text, symbols);
        EXPECT_FALSE(parsed.expression) << c.text;
        EXPECT_NE(parsed.error.find(c.message), std::string::npos)
            << c.text << ": " << parsed.error;
        EXPECT_NE(parsed.error.find(std::string("'") + c.text + "'"), std::string::npos)
            << "the message quotes the condition: " << parsed.error;
    }
}

// Texts from the command line, a debug adapter or a control channel may be of any length: the
// parser and the evaluator recurse, so depth and length are bounded instead of the stack.
TEST_F(Conditions, DeepOrLongTextsAreRefusedNotOverflowed) {
    const auto nested = [](int depth, std::string_view unary) {
        std::string text;
        for (int k = 0; k < depth; ++k) text += std::string(unary) + "(";
        text += "A == 0x12";  // a condition: parentheses around it only group
        for (int k = 0; k < depth; ++k) text += ")";
        return text;
    };
    ExpressionParse parsed = parse_expression(nested(60, ""), symbols);
    ASSERT_TRUE(parsed.expression) << parsed.error;
    EXPECT_EQ(parsed.expression->evaluate(cpu), 1);
    parsed = parse_expression(nested(30, "!"), symbols);
    ASSERT_TRUE(parsed.expression) << parsed.error;
    EXPECT_EQ(parsed.expression->evaluate(cpu), 1);
    for (const std::string& deep :
         {nested(100, ""), std::string(200, '!') + "1", std::string(300, '-') + "1"}) {
        parsed = parse_expression(deep, symbols);
        EXPECT_FALSE(parsed.expression) << deep;
        EXPECT_NE(parsed.error.find("nested more than 64 deep"), std::string::npos) << parsed.error;
    }

    std::string chain = "1";
    while (chain.size() + 2 <= longest_expression) chain += "+1";
    parsed = parse_expression(chain, symbols);
    ASSERT_TRUE(parsed.expression) << parsed.error;
    EXPECT_EQ(parsed.expression->evaluate(cpu), static_cast<int64_t>(chain.size() / 2 + 1));
    chain += "+1";
    parsed = parse_expression(chain, symbols);
    EXPECT_FALSE(parsed.expression);
    EXPECT_NE(parsed.error.find("longer than 1024 characters"), std::string::npos) << parsed.error;
    EXPECT_LT(parsed.error.size(), 120u) << "the message quotes only the start";
    EXPECT_FALSE(parse_expression(nested(100000, ""), symbols).expression);
}

TEST_F(Conditions, AddressesTakeSymbolsOffsetsAndNumbers) {
    struct AddressCase {
        const char* text;
        int base;
        int address;  // -1: none
    };
    const AddressCase cases[] = {
        // clang-format off
        {"_counter", 16, 0xC000}, {"counter", 10, 0xC000}, {"loop+3", 10, 0x401A},
        {"loop + 0x10", 10, 0x4027}, {"loop-1", 16, 0x4016}, {"C000", 16, 0xC000},
        {"100", 10, 100}, {"100", 16, 0x100}, {"$FF00", 10, 0xFF00}, {"nothing", 16, -1},
        {"nothing+1", 16, -1}, {"0x10000", 16, -1},
        // clang-format on
    };
    for (const AddressCase& c : cases) {
        const auto address = parse_address(c.text, symbols, c.base);
        if (c.address < 0) EXPECT_FALSE(address) << c.text;
        else EXPECT_EQ(address, std::optional<uint16_t>(c.address)) << c.text;
    }
}

}  // namespace
}  // namespace kelvo
