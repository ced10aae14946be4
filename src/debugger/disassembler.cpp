// Z80 disassembler for the debugger's listing. The tables are built once from the opcode's bit
// fields (x = bits 7-6, y = bits 5-3, z = bits 2-0, p = y >> 1, q = y & 1). An entry's text holds
// its operands as placeholders, filled in memory order from the bytes after the opcode:
// {n} an immediate byte, {nn} a little-endian word, {d} an index displacement, {e} a relative jump.
#include <array>
#include <cstdio>
#include <string>
#include <string_view>

#include "debugger/debugger.h"
#include "memory/memory.h"

namespace kelvo {

// Only the low 16 bits of this are used: listing functions cast it to uint16_t before decoding.
int32_t disassembly_start = 0;
int32_t next_line_address = 0;
bool debugger_holds_pause = false;

// This only rewrites the three variables; no `DebugTarget` function is called, so any hold taken
// on the machine is not given back here.
void reset_debugger_state() {
    disassembly_start = 0;
    next_line_address = 0;
    debugger_holds_pause = false;
}

namespace {

// An empty text marks an unknown opcode. `length` counts every byte, prefixes included.
struct Entry {
    // The text holds the operands as placeholders, e.g. "LD (IX+{d}),{n}"; `disassemble_at` fills
    // them in.
    std::string text;
    // Stays 0 for a default (unknown) entry; otherwise `entry` or `indexed_entry` sets it to the
    // prefix, opcode and operand bytes.
    int length = 0;
};
using Table = std::array<Entry, 256>;

// Index 6 is "(HL)", the operand `indexed_entry` later turns into (IX+{d}) or (IY+{d}).
constexpr std::array<const char*, 8> reg8 = {"B", "C", "D", "E", "H", "L", "(HL)", "A"};
constexpr std::array<const char*, 4> reg16 = {"BC", "DE", "HL", "SP"};
// PUSH and POP use this list, where p = 3 names AF instead of SP.
constexpr std::array<const char*, 4> reg16_stack = {"BC", "DE", "HL", "AF"};
// Indexed by y for RET cc, JP cc and CALL cc; JR cc uses only the first four, through y - 4.
constexpr std::array<const char*, 8> condition = {"NZ", "Z", "NC", "C", "PO", "PE", "P", "M"};
// Each name ends in its separator, so the operand is appended directly: 0x80 gives "ADD A,B", 0x90
// gives "SUB B".
constexpr std::array<const char*, 8> alu = {"ADD A,", "ADC A,", "SUB ", "SBC A,",
                                            "AND ",   "XOR ",   "OR ",  "CP "};
constexpr std::array<const char*, 8> rotation = {"RLC", "RRC", "RL",  "RR",
                                                 "SLA", "SRA", "SLL", "SRL"};
constexpr std::array<const char*, 8> accumulator_ops = {"RLCA", "RRCA", "RLA", "RRA",
                                                        "DAA",  "CPL",  "SCF", "CCF"};
// Indexed by y of ED opcodes with x = 1, z = 6. ED 46 (y = 0) gives "IM 0", ED 5E (y = 3) gives
// "IM 2", and the duplicates with y = 4..7 repeat the first four.
constexpr std::array<const char*, 8> interrupt_modes = {"0", "0/1", "1", "2", "0", "0/1", "1", "2"};
// Rows are y - 4 and columns are z. ED B0 (x = 2, y = 6, z = 0) gives "LDIR".
constexpr std::array<std::array<const char*, 4>, 4> block_ops = {{
    {"LDI", "CPI", "INI", "OUTI"},
    {"LDD", "CPD", "IND", "OUTD"},
    {"LDIR", "CPIR", "INIR", "OTIR"},
    {"LDDR", "CPDR", "INDR", "OTDR"},
}};

// Counts 2 bytes for "{nn}" and 1 for any other brace. "LD ({nn}),A" gives 2; "LD (IX+{d}),{n}"
// gives 2.
int operand_bytes(std::string_view text) {
    int bytes = 0;
    for (size_t i = 0; (i = text.find('{', i)) != std::string_view::npos; ++i)
        bytes += text.substr(i, 4) == "{nn}" ? 2 : 1;
    return bytes;
}

// Length is prefix bytes plus the opcode plus the operands. "LD BC,{nn}" with no prefix gives 3; a
// CB entry gives 2.
Entry entry(std::string text, int prefix_bytes) {
    const int length = prefix_bytes + 1 + operand_bytes(text);
    return {std::move(text), length};
}

// Returns an empty text only for CB, DD, ED and FD. Those are handled as prefixes, so every other
// unprefixed opcode has an entry. Example: 0x3E has x = 0, y = 7, z = 6, giving "LD A,{n}".
std::string text_of_unprefixed(int op) {
    const int x = op >> 6, y = (op >> 3) & 7, z = op & 7, p = y >> 1, q = y & 1;
    const std::string r_y = reg8[y], r_z = reg8[z], rp = reg16[p];
    switch (x) {
        case 0:
            switch (z) {
                case 0:
                    if (y == 0) return "NOP";
                    if (y == 1) return "EX AF,AF'";
                    if (y == 2) return "DJNZ {e}";
                    if (y == 3) return "JR {e}";
                    // y = 4..7 maps to NZ, Z, NC, C: 0x20 gives "JR NZ,{e}".
                    return std::string("JR ") + condition[y - 4] + ",{e}";
                case 1: return q == 0 ? "LD " + rp + ",{nn}" : "ADD HL," + rp;
                case 2: {
                    static constexpr std::array<const char*, 8> indirect = {
                        "LD (BC),A",    "LD A,(BC)",    "LD (DE),A",   "LD A,(DE)",
                        "LD ({nn}),HL", "LD HL,({nn})", "LD ({nn}),A", "LD A,({nn})"};
                    // p * 2 + q equals y, so 0x32 (y = 6) gives "LD ({nn}),A".
                    return indirect[p * 2 + q];
                }
                case 3: return (q == 0 ? "INC " : "DEC ") + rp;
                case 4: return "INC " + r_y;
                case 5: return "DEC " + r_y;
                case 6: return "LD " + r_y + ",{n}";
                default: return accumulator_ops[y];
            }
        // 0x76 falls in the LD r,r block as (HL),(HL) but is HALT.
        case 1: return op == 0x76 ? "HALT" : "LD " + r_y + "," + r_z;
        case 2: return alu[y] + r_z;
        default:
            switch (z) {
                case 0: return std::string("RET ") + condition[y];
                case 1: {
                    static constexpr std::array<const char*, 4> others = {"RET", "EXX", "JP (HL)",
                                                                          "LD SP,HL"};
                    return q == 0 ? std::string("POP ") + reg16_stack[p] : others[p];
                }
                case 2: return std::string("JP ") + condition[y] + ",{nn}";
                case 3: {
                    static constexpr std::array<const char*, 8> others = {
                        "JP {nn}",    "",         "OUT ({n}),A", "IN A,({n})",
                        "EX (SP),HL", "EX DE,HL", "DI",          "EI"};
                    return others[y];  // CB is a prefix
                }
                case 4: return std::string("CALL ") + condition[y] + ",{nn}";
                case 5:
                    if (q == 0) return std::string("PUSH ") + reg16_stack[p];
                    return p == 0 ? "CALL {nn}" : "";  // DD, ED, FD are prefixes
                case 6: return alu[y] + std::string("{n}");
                default: {
                    if (y == 0) return "RST 0";
                    char text[8];
                    // Eight bytes fit the longest text, "RST 38", with its terminator. 0xFF (y =
                    // 7) gives RST 38.
                    std::snprintf(text, sizeof(text), "RST %02X", y * 8);
                    return text;
                }
            }
    }
}

// Every CB opcode gets a text. x = 0 is a rotation; x = 1..3 is BIT, RES or SET with y as the bit
// number, so bit_ops[0] is never reached. CB 7E gives "BIT 7,(HL)".
std::string text_of_cb(int op) {
    const int x = op >> 6, y = (op >> 3) & 7, z = op & 7;
    if (x == 0) return std::string(rotation[y]) + " " + reg8[z];
    static constexpr std::array<const char*, 4> bit_ops = {"", "BIT", "RES", "SET"};
    return std::string(bit_ops[x]) + " " + std::to_string(y) + "," + reg8[z];
}

std::string text_of_ed(int op) {
    const int x = op >> 6, y = (op >> 3) & 7, z = op & 7, p = y >> 1, q = y & 1;
    const std::string r_y = reg8[y], rp = reg16[p];
    // The only ED opcode outside x = 1 and the block instructions that has a text.
    if (op == 0xFF) return "PATCH";
    if (x == 2 && y >= 4 && z <= 3) return block_ops[y - 4][z];
    // An empty text leaves the ED entry unknown, so the line shows "NULL ED".
    if (x != 1) return "";
    switch (z) {
        // y = 6 (ED 70) has no register operand.
        case 0: return y == 6 ? "IN (C)" : "IN " + r_y + ",(C)";
        case 1: return y == 6 ? "OUT (C),0" : "OUT (C)," + r_y;
        case 2: return (q == 0 ? "SBC HL," : "ADC HL,") + rp;
        case 3: return q == 0 ? "LD ({nn})," + rp : "LD " + rp + ",({nn})";
        // Every y gives NEG, which covers the ED duplicates.
        case 4: return "NEG";
        // Only ED 4D is RETI; the seven other z = 5 opcodes all read RETN.
        case 5: return y == 1 ? "RETI" : "RETN";
        case 6: return std::string("IM ") + interrupt_modes[y];
        default: {
            static constexpr std::array<const char*, 8> others = {
                "LD I,A", "LD R,A", "LD A,I", "LD A,R", "RRD", "RLD", "", ""};
            // ED 77 and ED 7F (y = 6, 7) stay unknown.
            return others[y];
        }
    }
}

// The DD/FD entry derived from the unprefixed one: the entries naming H, L, HL or (HL), with
// (HL) turned into (IX+dd), or else HL, H and L turned into IX, IXh and IXl.
Entry indexed_entry(int op, const Entry& plain, std::string_view index) {
    // EX DE,HL names HL but gets no indexed form, and opcodes unknown unprefixed stay unknown. DD
    // CB therefore comes out empty.
    if (op == 0xEB || plain.text.empty()) return {};
    // The text "(HL)" here is no memory operand with a displacement, so the entry is built
    // directly: two bytes, no {d}.
    if (op == 0xE9) return {"JP (" + std::string(index) + ")", 2};
    const std::string& text = plain.text;
    const size_t space = text.find(' ');
    // Operand-less entries such as NOP or EXX have no indexed form.
    if (space == std::string::npos) return {};

    std::string operands[2];
    int count = 0;
    // Splits up to two comma-separated operands. "LD H,(HL)" gives {"H", "(HL)"}; "SUB H" gives
    // {"H"}. When no comma remains, comma - start is huge and substr takes the rest.
    for (size_t start = space + 1; count < 2;) {
        const size_t comma = text.find(',', start);
        operands[count++] = text.substr(start, comma - start);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    bool names_memory = false, names_h_or_l = false;
    for (int i = 0; i < count; ++i) {
        names_memory |= operands[i] == "(HL)";
        names_h_or_l |= operands[i] == "H" || operands[i] == "L" || operands[i] == "HL";
    }
    // An entry touching neither H/L nor memory stays empty, giving "NULL DD" or "NULL FD".
    if (!names_memory && !names_h_or_l) return {};

    std::string result = text.substr(0, space + 1);
    for (int i = 0; i < count; ++i) {
        std::string operand = operands[i];
        if (names_memory) {
            // The H or L beside an (IX+dd) operand is the real H or L.
            if (operand == "(HL)") operand = "(" + std::string(index) + "+{d})";
        } else if (operand == "HL") {
            operand = index;
        } else if (operand == "H" || operand == "L") {
            operand = std::string(index) + (operand == "H" ? "h" : "l");
        }
        result += (i > 0 ? "," : "") + operand;
    }
    // The prefix adds 1 byte and a displacement 1 more. DD 36: "LD (HL),{n}" (2 bytes) becomes "LD
    // (IX+{d}),{n}" (4 bytes), with {d} before {n} as in memory. DD 21: "LD HL,{nn}" (3 bytes)
    // becomes "LD IX,{nn}" (4 bytes).
    return {result, plain.length + 1 + (names_memory ? 1 : 0)};
}

struct Tables {
    Table unprefixed, cb, ed, ix, iy;
};

// The CB table is filled for every opcode. The IX and IY tables are derived only after the
// unprefixed table is complete, each from the unprefixed entry of the same opcode.
Tables build_tables() {
    Tables t;
    for (int op = 0; op < 256; ++op) {
        std::string plain = text_of_unprefixed(op);
        if (!plain.empty()) t.unprefixed[op] = entry(std::move(plain), 0);
        t.cb[op] = entry(text_of_cb(op), 1);
        std::string extended = text_of_ed(op);
        if (!extended.empty()) t.ed[op] = entry(std::move(extended), 1);
    }
    for (int op = 0; op < 256; ++op) {
        t.ix[op] = indexed_entry(op, t.unprefixed[op], "IX");
        t.iy[op] = indexed_entry(op, t.unprefixed[op], "IY");
    }
    return t;
}

const Tables& tables() {
    // A function-local static: built on the first call, and C++ initializes it once even with
    // concurrent callers.
    static const Tables built = build_tables();
    return built;
}

void append_hex(std::string& out, unsigned value, int digits) {
    static constexpr char hex[] = "0123456789ABCDEF";
    // Writes exactly `digits` digits, high nibble first: 0x4A with 4 gives "004A".
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += hex[(value >> shift) & 0xF];
}

// The name a label gives exactly this address; empty when none does.
std::string exact_label(const SymbolTable* symbols, uint16_t address) {
    if (!symbols) return {};
    std::string name = symbols->describe(address);
    // `describe` adds "+0x.." for an offset, so a name without it labels this very address. A null
    // table yields empty.
    return name.find("+0x") == std::string::npos ? name : std::string();
}

void append_word(std::string& out, uint16_t value, const SymbolTable* symbols) {
    // An area's start (s__DATA) is where the linker put it, not what the operand means.
    const std::string name = exact_label(symbols, value);
    if (name.empty() || name.starts_with("s__")) append_hex(out, value, 4);
    else out += name;
}

}  // namespace

DisassembledLine disassemble_at(uint32_t address) { return disassemble_at(address, nullptr); }

DisassembledLine disassemble_at(uint32_t address, const SymbolTable* symbols) {
    const uint16_t at = static_cast<uint16_t>(address);
    const uint8_t b0 = peek_byte(at);
    const Tables& t = tables();
    const Entry* e = &t.unprefixed[b0];
    int operand_offset = 1;
    // Only one prefix byte is examined. DD CB therefore looks up ix[0xCB], which is empty, and
    // returns a NULL line whose next address is its own.
    if (b0 == 0xCB || b0 == 0xED || b0 == 0xDD || b0 == 0xFD) {
        const uint8_t b1 = peek_byte(at + 1u);
        const Table& table = b0 == 0xCB ? t.cb : b0 == 0xED ? t.ed : b0 == 0xDD ? t.ix : t.iy;
        e = &table[b1];
        operand_offset = 2;
        if (e->text.empty()) {
            std::string text = "NULL ";
            append_hex(text, b0, 2);
            return {std::move(text), at};
        }
    }

    std::string line;
    line.reserve(40);
    append_hex(line, at, 4);
    line += "  ";
    for (int i = 0; i < e->length; ++i) {
        if (i > 0) line += ' ';
        append_hex(line, peek_byte(at + static_cast<uint32_t>(i)), 2);
    }
    // The byte column is length * 3 - 1 characters wide, padded to 11, the width of four bytes.
    // "ED B0" (5 characters) gets 6 spaces.
    line.append(11 - (e->length * 3 - 1), ' ');
    line += "  ";

    // Operands start after the opcode, and after the prefix when there is one.
    uint32_t operand = at + static_cast<uint32_t>(operand_offset);
    const std::string& text = e->text;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '{') {
            line += text[i];
            continue;
        }
        const size_t close = text.find('}', i);
        const std::string_view kind = std::string_view(text).substr(i + 1, close - i - 1);
        if (kind == "nn") {
            append_word(line,
                        static_cast<uint16_t>(peek_byte(operand) | (peek_byte(operand + 1) << 8)),
                        symbols);
            operand += 2;
        } else if (kind == "e") {
            const int8_t displacement = static_cast<int8_t>(peek_byte(operand++));
            // The target is relative to the end of the two-byte JR or DJNZ instruction. At 0x4000
            // a displacement of 0xFE (-2) gives 0x4000; the cast wraps at 0xFFFF.
            append_word(line, static_cast<uint16_t>(at + 2 + displacement), symbols);
        } else {
            // {n} and {d} both print as two unsigned hex digits, so displacement 0xFF shows as
            // "+FF".
            append_hex(line, peek_byte(operand++), 2);
        }
        // Skips to the closing brace; the loop's ++i steps past it.
        i = close;
    }
    return {std::move(line), static_cast<uint16_t>(at + e->length)};
}

Listing disassembly_listing() {
    Listing lines;
    uint32_t address = static_cast<uint16_t>(disassembly_start);
    for (int k = 0; k < listing_line_count; ++k) {
        if (k == 1) next_line_address = static_cast<int32_t>(address);
        DisassembledLine decoded = disassemble_at(address);
        lines[k] = std::move(decoded.text);
        // An unknown prefixed opcode returns its own address, so every later line repeats it.
        address = decoded.next_address;
    }
    return lines;
}

}  // namespace kelvo

namespace kelvo {

AnnotatedListing annotated_listing(const SymbolTable& symbols) {
    AnnotatedListing rows;
    uint32_t address = static_cast<uint16_t>(disassembly_start);
    int instructions = 0;
    for (int k = 0; k < listing_line_count;) {
        const auto at = static_cast<uint16_t>(address);
        // Recorded before this instruction's source and label rows, so it is the instruction's own
        // address.
        if (instructions == 1) next_line_address = static_cast<int32_t>(address);
        // The C line and the label above the first instruction of theirs; an instruction
        // always takes the row they would push it out of.
        const SourceLine* source = symbols.c_line_at(at);
        // The C-line row appears only where its record starts exactly here, and never in the last
        // row, which always goes to an instruction. Each instruction takes at most three rows.
        if (source && source->address == at && k < listing_line_count - 1)
            rows[k++] = {ListingRow::Kind::source, {}, at, source};
        const std::string label = exact_label(&symbols, at);
        if (!label.empty() && k < listing_line_count - 1)
            rows[k++] = {ListingRow::Kind::label, label + ":", at, nullptr};
        DisassembledLine decoded = disassemble_at(address, &symbols);
        rows[k++] = {ListingRow::Kind::instruction, std::move(decoded.text), at, nullptr};
        ++instructions;
        address = decoded.next_address;
    }
    // Fewer than two instructions fit: the next line is the one after the only one.
    if (instructions == 1) next_line_address = static_cast<int32_t>(address);
    return rows;
}

}  // namespace kelvo
