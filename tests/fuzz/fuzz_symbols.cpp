// Symbol files and conditions from outside: the text is read as a symbol file, then each of its
// lines is taken as a condition and as an address over the symbols it gave, and every parsed
// condition is evaluated. Nothing may read outside memory, overflow the stack or loop; what the
// table answers must agree with itself.
// Input: the symbol file's text, a NUL byte, then condition lines.
#include <cstring>
#include <string_view>

#include "debugger/debugger.h"
#include "fuzz_support.h"

namespace {

using namespace kelvo;
using kelvo_fuzz::require;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool mapped = false;
    if (!mapped) {
        reset_slot_state();
        fill_slot_with_ram(0, ram);
        select_slots(0);
        mapped = true;
    }
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const size_t split = std::min(input.find('\0'), input.size());
    const std::string_view file = input.substr(0, split);
    const std::string_view conditions = split < input.size() ? input.substr(split + 1) : "";

    SymbolTable table;
    const SymbolLoad load = read_symbol_text(file, "fuzz.sym", table);
    require(load.ok, "a symbol text was refused as a file");
    require(load.symbols >= 0, "a negative count of symbols");

    for (const SourceLine& line : table.c_lines()) {
        const auto lowest = table.line_address(line.file, line.line);
        require(lowest.has_value(), "a line record that its own file and line do not find");
        const SourceLine* at = table.c_line_at(line.address);
        require(at == nullptr || at->address <= line.address, "a line found above its address");
    }
    for (uint32_t a = 0; a < 0x10000; a += 0x1111) {
        const std::string name = table.describe(static_cast<uint16_t>(a));
        if (!name.empty() && name.find('+') == std::string::npos)
            require(table.address_of(name) == static_cast<uint16_t>(a),
                    "a name described at an address that names another");
    }

    CpuState cpu{};
    std::memcpy(&cpu, ram, std::min(sizeof(cpu.af) * 8, sizeof(ram)));
    size_t start = 0;
    while (start < conditions.size()) {
        const size_t end = std::min(conditions.find('\n', start), conditions.size());
        const std::string_view text = conditions.substr(start, end - start);
        const ExpressionParse parsed = parse_expression(text, table);
        require(parsed.expression.has_value() != !parsed.error.empty(),
                "a parse with both or neither of a result and an error");
        if (parsed.expression) {
            (void)parsed.expression->evaluate(cpu);
            (void)parsed.expression->is_condition();
        }
        for (int base : {10, 16}) (void)parse_address(text, table, base);
        start = end + 1;
    }
    return 0;
}
