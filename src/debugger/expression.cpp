// The condition language: a recursive-descent parser with C's precedence, names looked up once,
// and a tree walked at each evaluation.
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "debugger/debugger.h"
#include "debugger/text_numbers.h"
#include "memory/memory.h"

namespace kelvo {

// Leaves are constant, cpu_value and c_value. byte_at, word_at, negate and logical_not use only
// the left child, and every other op takes both children.
enum class Op {
    constant,
    cpu_value,
    byte_at,
    word_at,
    c_value,
    negate,
    logical_not,
    add,
    subtract,
    bit_and,
    bit_or,
    bit_xor,
    logical_and,
    logical_or,
    equal,
    not_equal,
    less,
    less_equal,
    greater,
    greater_equal,
};

using CpuReader = int64_t (*)(const CpuState&);

// One node of the parsed tree; which of its fields matter depends on op.
struct ExpressionNode {
    Op op = Op::constant;
    int64_t value = 0;  // the constant, or the C variable's address
    // Set only for cpu_value nodes: the accessor is chosen from cpu_names at parse time, so
    // evaluation calls it without looking the name up again.
    CpuReader read = nullptr;
    // Used only by c_value nodes: its size and signedness decide how many bytes read_c_value takes
    // and whether it sign-extends them.
    CType type;
    // Each node owns its children, so destroying the root frees the whole tree recursively, one
    // stack frame per level.
    std::unique_ptr<ExpressionNode> left, right;
};

namespace {

// Splits a register pair: for 0x1234, high gives 0x12 and low gives 0x34.
uint8_t high(uint16_t pair) { return static_cast<uint8_t>(pair >> 8); }
uint8_t low(uint16_t pair) { return static_cast<uint8_t>(pair); }

struct CpuName {
    std::string_view name;
    CpuReader read;
};

// Registers and flags by name, in capitals. The carry and half-carry flags take an F because
// C and H name registers.
// clang-format off
constexpr std::array cpu_names{
    CpuName{"A", [](const CpuState& c) -> int64_t { return high(c.af); }},
    CpuName{"F", [](const CpuState& c) -> int64_t { return low(c.af); }},
    CpuName{"B", [](const CpuState& c) -> int64_t { return high(c.bc); }},
    CpuName{"C", [](const CpuState& c) -> int64_t { return low(c.bc); }},
    CpuName{"D", [](const CpuState& c) -> int64_t { return high(c.de); }},
    CpuName{"E", [](const CpuState& c) -> int64_t { return low(c.de); }},
    CpuName{"H", [](const CpuState& c) -> int64_t { return high(c.hl); }},
    CpuName{"L", [](const CpuState& c) -> int64_t { return low(c.hl); }},
    CpuName{"IXH", [](const CpuState& c) -> int64_t { return high(c.ix); }},
    CpuName{"IXL", [](const CpuState& c) -> int64_t { return low(c.ix); }},
    CpuName{"IYH", [](const CpuState& c) -> int64_t { return high(c.iy); }},
    CpuName{"IYL", [](const CpuState& c) -> int64_t { return low(c.iy); }},
    CpuName{"I", [](const CpuState& c) -> int64_t { return c.i_register; }},
    CpuName{"R", [](const CpuState& c) -> int64_t { return (c.instruction_count & 0x7F) | c.r_bit7; }},
    CpuName{"AF", [](const CpuState& c) -> int64_t { return c.af; }},
    CpuName{"BC", [](const CpuState& c) -> int64_t { return c.bc; }},
    CpuName{"DE", [](const CpuState& c) -> int64_t { return c.de; }},
    CpuName{"HL", [](const CpuState& c) -> int64_t { return c.hl; }},
    CpuName{"IX", [](const CpuState& c) -> int64_t { return c.ix; }},
    CpuName{"IY", [](const CpuState& c) -> int64_t { return c.iy; }},
    CpuName{"SP", [](const CpuState& c) -> int64_t { return c.sp; }},
    CpuName{"PC", [](const CpuState& c) -> int64_t { return c.pc; }},
    CpuName{"A'", [](const CpuState& c) -> int64_t { return high(c.af_alt); }},
    CpuName{"F'", [](const CpuState& c) -> int64_t { return low(c.af_alt); }},
    CpuName{"B'", [](const CpuState& c) -> int64_t { return high(c.bc_alt); }},
    CpuName{"C'", [](const CpuState& c) -> int64_t { return low(c.bc_alt); }},
    CpuName{"D'", [](const CpuState& c) -> int64_t { return high(c.de_alt); }},
    CpuName{"E'", [](const CpuState& c) -> int64_t { return low(c.de_alt); }},
    CpuName{"H'", [](const CpuState& c) -> int64_t { return high(c.hl_alt); }},
    CpuName{"L'", [](const CpuState& c) -> int64_t { return low(c.hl_alt); }},
    CpuName{"AF'", [](const CpuState& c) -> int64_t { return c.af_alt; }},
    CpuName{"BC'", [](const CpuState& c) -> int64_t { return c.bc_alt; }},
    CpuName{"DE'", [](const CpuState& c) -> int64_t { return c.de_alt; }},
    CpuName{"HL'", [](const CpuState& c) -> int64_t { return c.hl_alt; }},
    CpuName{"S", [](const CpuState& c) -> int64_t { return (c.af >> 7) & 1; }},
    CpuName{"SF", [](const CpuState& c) -> int64_t { return (c.af >> 7) & 1; }},
    CpuName{"Z", [](const CpuState& c) -> int64_t { return (c.af >> 6) & 1; }},
    CpuName{"ZF", [](const CpuState& c) -> int64_t { return (c.af >> 6) & 1; }},
    CpuName{"HF", [](const CpuState& c) -> int64_t { return (c.af >> 4) & 1; }},
    CpuName{"P/V", [](const CpuState& c) -> int64_t { return (c.af >> 2) & 1; }},
    CpuName{"PV", [](const CpuState& c) -> int64_t { return (c.af >> 2) & 1; }},
    CpuName{"PF", [](const CpuState& c) -> int64_t { return (c.af >> 2) & 1; }},
    CpuName{"VF", [](const CpuState& c) -> int64_t { return (c.af >> 2) & 1; }},
    CpuName{"N", [](const CpuState& c) -> int64_t { return (c.af >> 1) & 1; }},
    CpuName{"NF", [](const CpuState& c) -> int64_t { return (c.af >> 1) & 1; }},
    CpuName{"CF", [](const CpuState& c) -> int64_t { return c.af & 1; }},
};
// clang-format on

CpuReader cpu_reader(std::string_view name) {
    // Only ASCII a-z is raised, so "hl" and "af'" match "HL" and "AF'", while the apostrophe and
    // the slash pass unchanged.
    std::string upper(name);
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    // A linear scan. A null result is how callers learn that the name is no register, and they
    // then go on to the symbols.
    for (const CpuName& entry : cpu_names)
        if (entry.name == upper) return entry.read;
    return nullptr;
}

// These ops always yield 0 or 1. primary uses this to tell grouping parentheses from a memory
// read, and Expression::is_condition uses it to tell a test from a plain value.
bool is_condition_op(Op op) {
    switch (op) {
        case Op::logical_not:
        case Op::logical_and:
        case Op::logical_or:
        case Op::equal:
        case Op::not_equal:
        case Op::less:
        case Op::less_equal:
        case Op::greater:
        case Op::greater_equal: return true;
        default: return false;
    }
}

bool is_name_start(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '.' || c == '@';
}
// Digits, '$' and '?' may follow the first character but cannot start a name, so text such as
// "4010" is scanned as a number instead.
bool is_name_char(char c) {
    return is_name_start(c) || (c >= '0' && c <= '9') || c == '$' || c == '?';
}

using Node = std::unique_ptr<ExpressionNode>;

Node leaf(Op op, int64_t value = 0) {
    auto node = std::make_unique<ExpressionNode>();
    node->op = op;
    node->value = value;
    return node;
}

// With right left null, this builds the one-operand nodes: negate, logical_not, byte_at and
// word_at.
Node join(Op op, Node left, Node right = nullptr) {
    auto node = leaf(op);
    node->left = std::move(left);
    node->right = std::move(right);
    return node;
}

// Parse failures unwind to `parse_expression` as this, carrying the message.
struct ParseError {
    std::string message;
};

class Parser {
public:
    // Keeps only a view of the text and a reference to the table. The nodes it builds hold
    // resolved addresses, accessors and copied types, so neither the text nor the table is
    // consulted after parsing.
    Parser(std::string_view text, const SymbolTable& symbols) : text_(text), symbols_(symbols) {}

    // Leftover non-blank text is an error, so "A == 1 )" fails with "unexpected ')'" rather than
    // having its tail ignored.
    Node whole() {
        Node node = logical_or();
        skip_blanks();
        if (at_ < text_.size()) fail("unexpected '" + std::string(text_.substr(at_)) + "'");
        return node;
    }

private:
    [[noreturn]] void fail(const std::string& what) const { throw ParseError{what}; }

    void skip_blanks() {
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t')) ++at_;
    }
    // Takes `token` when the text continues with it (and not with `unless_next` right after).
    bool take(std::string_view token, char unless_next = 0) {
        // Blanks are skipped even when the token is absent; this only moves past spaces that the
        // next match would skip anyway.
        skip_blanks();
        if (text_.substr(at_, token.size()) != token) return false;
        // For example, take("&", '&') on "&&" returns false and consumes nothing, which leaves the
        // pair for the logical_and level.
        if (unless_next && at_ + token.size() < text_.size() &&
            text_[at_ + token.size()] == unless_next)
            return false;
        at_ += token.size();
        return true;
    }

    // The binary operators by C precedence, loosest first; within a level, longer tokens before
    // their prefixes ("<=" before "<"), and "|" or "&" not when doubled.
    struct binary_op {
        std::string_view token;
        char unless_next;
        Op op;
    };
    static constexpr binary_op or_ops[] = {{"||", 0, Op::logical_or}};
    static constexpr binary_op and_ops[] = {{"&&", 0, Op::logical_and}};
    static constexpr binary_op bit_or_ops[] = {{"|", '|', Op::bit_or}};
    static constexpr binary_op bit_xor_ops[] = {{"^", 0, Op::bit_xor}};
    static constexpr binary_op bit_and_ops[] = {{"&", '&', Op::bit_and}};
    static constexpr binary_op equality_ops[] = {{"==", 0, Op::equal}, {"!=", 0, Op::not_equal}};
    static constexpr binary_op relation_ops[] = {{"<=", 0, Op::less_equal},
                                                 {">=", 0, Op::greater_equal},
                                                 {"<", 0, Op::less},
                                                 {">", 0, Op::greater}};
    static constexpr binary_op sum_ops[] = {{"+", 0, Op::add}, {"-", 0, Op::subtract}};
    // Index 0 binds loosest. As in C, the bitwise levels sit above equality, so "F & 1 == 1"
    // parses as F & (1 == 1).
    static constexpr std::span<const binary_op> levels[] = {
        or_ops, and_ops, bit_or_ops, bit_xor_ops, bit_and_ops, equality_ops, relation_ops, sum_ops};

    Node logical_or() { return binary(0); }
    // Each level parses its operands one level tighter and folds repeats to the left. For "9-2-3",
    // the sum level gets 9, takes "-", joins subtract(9, 2), then takes "-" again and joins
    // subtract(that, 3). The result is 4, not 10.
    Node binary(size_t level) {
        if (level == std::size(levels)) return unary();
        Node node = binary(level + 1);
        for (;;) {
            const binary_op* taken = nullptr;
            for (const binary_op& o : levels[level])
                if (take(o.token, o.unless_next)) {
                    taken = &o;
                    break;
                }
            if (!taken) return node;
            node = join(taken->op, std::move(node), binary(level + 1));
        }
    }
    // Nesting costs the parser and the evaluator stack: bounded so that no text can exhaust it.
    struct nested {
        explicit nested(Parser& p) : parser(p) {
            // depth_ counts the unary calls now open. Every '(' and every prefix operator opens
            // one more, and the destructor gives the count back even when a ParseError unwinds.
            if (++parser.depth_ > deepest_nesting)
                parser.fail("nested more than " + std::to_string(deepest_nesting) + " deep");
        }
        ~nested() { --parser.depth_; }
        Parser& parser;
    };

    Node unary() {
        const nested level(*this);
        // The '=' guard leaves "!=" for the equality level. Prefix operators recurse, so "!!A" and
        // "--A" nest.
        if (take("!", '=')) return join(Op::logical_not, unary());
        if (take("-")) return join(Op::negate, unary());
        // '&' followed by a name yields the symbol's address as a constant fixed at parse time;
        // without the '&', a C integer or pointer would be read from memory.
        if (take("&", '&')) {
            skip_blanks();
            // word does not skip blanks itself, hence the skip_blanks call just before it.
            const std::string_view name = word();
            if (name.empty()) fail("'&' wants a symbol");
            const auto address = symbols_.address_of(name);
            if (!address) fail("unknown symbol '" + std::string(name) + "'");
            return leaf(Op::constant, *address);
        }
        return primary();
    }

    std::string_view word() {
        // The name is extended past a quote or a slash only when the longer text names a register,
        // so "AF'" and "P/V" are taken whole. Otherwise the quote or slash is left for the caller.
        const size_t start = at_;
        while (at_ < text_.size() && is_name_char(text_[at_])) ++at_;
        // Alternate registers (AF', A') and P/V.
        if (at_ < text_.size() && text_[at_] == '\'' &&
            cpu_reader(text_.substr(start, at_ - start + 1)))
            ++at_;
        else if (at_ + 1 < text_.size() && text_[at_] == '/' &&
                 cpu_reader(text_.substr(start, at_ - start + 2)))
            at_ += 2;
        return text_.substr(start, at_ - start);
    }

    Node inside_parentheses() {
        Node node = logical_or();
        if (!take(")")) fail("missing ')'");
        return node;
    }

    Node primary() {
        skip_blanks();
        if (at_ >= text_.size()) fail("a value is missing at the end");
        const char c = text_[at_];
        if (c == '(') {
            ++at_;
            Node inner = inside_parentheses();
            // Around an address, parentheses read memory, as in Z80 assembly.
            return is_condition_op(inner->op) ? std::move(inner)
                                              : join(Op::byte_at, std::move(inner));
        }
        if ((c >= '0' && c <= '9') || c == '$' || c == '#') {
            // at_++ consumes the first character, so a leading '$' or '#' is kept, while the loop
            // stops at any later '$'.
            const size_t start = at_++;
            while (at_ < text_.size() && (is_name_char(text_[at_]) && text_[at_] != '$')) ++at_;
            const std::string_view number = text_.substr(start, at_ - start);
            const auto value = text_numbers::assembler_number(number, 10);
            // Values above 0xFFFFFFFF are refused, which keeps every constant within 32 unsigned
            // bits.
            if (!value || *value > 0xFFFFFFFF) fail("bad number '" + std::string(number) + "'");
            return leaf(Op::constant, static_cast<int64_t>(*value));
        }
        if (!is_name_start(c)) fail("unexpected '" + std::string(text_.substr(at_)) + "'");
        const std::string_view name = word();
        // take skips blanks, so "W (HL)" also reads the 16-bit word. A W not followed by '(' falls
        // through to the lookups below.
        if ((name == "w" || name == "W") && take("("))
            return join(Op::word_at, inside_parentheses());
        // Registers are tried before symbols, so a symbol named like a register, such as HL, can
        // be reached only as "&HL".
        if (const CpuReader read = cpu_reader(name)) {
            Node node = leaf(Op::cpu_value);
            node->read = read;
            return node;
        }
        if (const CSymbol* symbol = symbols_.c_symbol(name)) {
            switch (symbol->type.kind) {
                case CType::Kind::integer:
                case CType::Kind::pointer: {
                    // value holds the variable's address; the type copied here lets each
                    // evaluation read the variable's current contents.
                    Node node = leaf(Op::c_value, symbol->address);
                    node->type = symbol->type;
                    return node;
                }
                // An array or a function stands for its address, as in C.
                case CType::Kind::array:
                case CType::Kind::function: return leaf(Op::constant, symbol->address);
                // Structures, floats and any other kind have no single integer value, so the bare
                // name is refused.
                default:
                    fail("'" + std::string(name) + "' has no value to compare; use &" +
                         std::string(name));
            }
        }
        // A plain label stands for its address: "start" is a number, and "(start)" is the byte
        // stored there.
        if (const auto address = symbols_.address_of(name)) return leaf(Op::constant, *address);
        fail("unknown symbol '" + std::string(name) + "'");
    }

    std::string_view text_;
    const SymbolTable& symbols_;
    size_t at_ = 0;
    int depth_ = 0;
};

int64_t read_c_value(const ExpressionNode& node) {
    // Bytes are gathered little-endian from the highest address down, at most 8 of them. For
    // example, a signed 2-byte variable holding FE FF gives 0xFFFE; bit 15 is set, so the upper
    // bits fill with ones and the result is -2. Unsigned, the same bytes give 65534. A size of 0
    // yields 0.
    const int size = std::min<int>(node.type.size, 8);
    uint64_t bits = 0;
    for (int k = size - 1; k >= 0; --k)
        bits = bits << 8 | peek_byte(static_cast<uint16_t>(node.value + k));
    if (node.type.is_signed && size < 8 && size > 0 && ((bits >> (size * 8 - 1)) & 1))
        bits |= ~uint64_t{0} << (size * 8);
    return static_cast<int64_t>(bits);
}

int64_t evaluate_node(const ExpressionNode& n, const CpuState& cpu) {
    // The operands are lambdas, evaluated only when called, so && and || short-circuit as in C: in
    // "A == 0 && (HL) == 1", the byte at HL is not read when A is non-zero.
    const auto left = [&] { return evaluate_node(*n.left, cpu); };
    const auto right = [&] { return evaluate_node(*n.right, cpu); };
    switch (n.op) {
        case Op::constant: return n.value;
        case Op::cpu_value: return n.read(cpu);
        // Arithmetic runs in int64_t, and only the final address is cut to 16 bits, so
        // "(HL+65536)" reads the same byte as "(HL)".
        case Op::byte_at: return peek_byte(static_cast<uint16_t>(left()));
        case Op::word_at: {
            const auto address = static_cast<uint16_t>(left());
            // The low byte comes from address and the high byte from address+1; at 0xFFFF, the
            // high byte comes from 0x0000.
            return peek_byte(address) | peek_byte(static_cast<uint16_t>(address + 1)) << 8;
        }
        case Op::c_value: return read_c_value(n);
        case Op::negate: return -left();
        case Op::logical_not: return !left();
        case Op::add: return left() + right();
        case Op::subtract: return left() - right();
        case Op::bit_and: return left() & right();
        case Op::bit_or: return left() | right();
        case Op::bit_xor: return left() ^ right();
        case Op::logical_and: return left() && right();
        case Op::logical_or: return left() || right();
        case Op::equal: return left() == right();
        case Op::not_equal: return left() != right();
        case Op::less: return left() < right();
        case Op::less_equal: return left() <= right();
        case Op::greater: return left() > right();
        case Op::greater_equal: return left() >= right();
    }
    // Reached only with an op value outside the enumerators.
    return 0;
}

}  // namespace

int64_t Expression::evaluate(const CpuState& cpu) const {
    // An expression without a tree, as after a failed parse, evaluates to 0, and is_condition
    // reports false for it.
    return root_ ? evaluate_node(*root_, cpu) : 0;
}

bool Expression::is_condition() const { return root_ && is_condition_op(root_->op); }

ExpressionParse parse_expression(std::string_view text, const SymbolTable& symbols) {
    ExpressionParse result;
    // A chain of operators is as deep as it is long; the bound keeps evaluation and the tree's
    // release within any thread's stack.
    if (text.size() > longest_expression) {
        result.error = "bad condition '" + std::string(text.substr(0, 40)) + "...': longer than " +
                       std::to_string(longest_expression) + " characters";
        return result;
    }
    try {
        Parser parser(text, symbols);
        // The tree moves into shared ownership, so copies of the Expression share one tree that is
        // never modified.
        result.expression = Expression(std::shared_ptr<const ExpressionNode>(parser.whole()));
    } catch (const ParseError& error) {
        // Only ParseError is caught here; any other exception leaves this function.
        result.error = "bad condition '" + std::string(text) + "': " + error.message;
    }
    return result;
}

// Trims spaces, then tries the whole text as a symbol, then as a name plus or minus an offset,
// then as a plain number in bare_base. Each path yields a 16-bit address or nothing.
std::optional<uint16_t> parse_address(std::string_view text, const SymbolTable& symbols,
                                      int bare_base) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    if (const auto address = symbols.address_of(text)) return address;
    const size_t sign = text.find_last_of("+-");
    // The last sign splits the text, and sign > 0 keeps a leading '-' from producing an empty
    // name. For example, "buffer + 4" with buffer at 0xC000 gives 0xC004.
    if (sign != std::string_view::npos && sign > 0) {
        std::string_view name = text.substr(0, sign);
        while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
        std::string_view offset_text = text.substr(sign + 1);
        while (!offset_text.empty() && offset_text.front() == ' ') offset_text.remove_prefix(1);
        const auto base = symbols.address_of(name);
        const auto offset = text_numbers::assembler_number(offset_text, bare_base);
        if (base && offset && *offset <= 0xFFFF)
            return static_cast<uint16_t>(text[sign] == '+' ? *base + *offset : *base - *offset);
    }
    // When the split fails, through an unknown name or a bad offset, the whole text is read as a
    // number, and values above 0xFFFF are refused.
    const auto value = text_numbers::assembler_number(text, bare_base);
    if (!value || *value > 0xFFFF) return std::nullopt;
    return static_cast<uint16_t>(*value);
}

}  // namespace kelvo
