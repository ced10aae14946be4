// The symbol table and the reader of symbol files: SDCC's .noi, .map and .cdb, equate lists and
// address-name lists, told apart by what the text holds.
#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "debugger/debugger.h"
#include "debugger/text_numbers.h"
#include "files/files.h"

namespace kelvo {

namespace {

using text_numbers::assembler_number;
using text_numbers::digits;

// Symbol files of real programs are well below this; a larger file is not one.
constexpr size_t largest_symbol_file = 64u << 20;

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f'; }

std::string_view trim(std::string_view text) {
    while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
    return text;
}

std::string_view next_word(std::string_view& text) {
    text = trim(text);
    size_t end = 0;
    while (end < text.size() && !is_blank(text[end])) ++end;
    const std::string_view word = text.substr(0, end);
    text.remove_prefix(end);
    text = trim(text);
    return word;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return (x | 0x20) == (y | 0x20);
           });
}

bool is_name_start(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '.' || c == '@';
}
bool is_name_char(char c) {
    return is_name_start(c) || (c >= '0' && c <= '9') || c == '$' || c == '?' || c == '#';
}
bool is_name(std::string_view text) {
    return !text.empty() && is_name_start(text.front()) &&
           std::all_of(text.begin(), text.end(), is_name_char);
}

// One part of a `$`-separated SDCC record name.
std::vector<std::string_view> dollar_parts(std::string_view name) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (;;) {
        const size_t at = name.find('$', start);
        parts.push_back(name.substr(start, at - start));
        if (at == std::string_view::npos) return parts;
        start = at + 1;
    }
}

// The type chain of an S record, "({2}SI:S)" or "({6}DA6d,SC:U)".
std::optional<CType> c_type(std::string_view chain) {
    if (chain.size() < 5 || chain[0] != '(' || chain[1] != '{') return std::nullopt;
    const size_t close = chain.find('}');
    if (close == std::string_view::npos) return std::nullopt;
    const auto size = digits(chain.substr(2, close - 2), 10);
    if (!size) return std::nullopt;
    const std::string_view rest = chain.substr(close + 1);
    if (rest.empty()) return std::nullopt;
    CType type;
    type.size = static_cast<uint8_t>(std::min<uint64_t>(*size, 255));
    const size_t colon = rest.rfind(':');
    type.is_signed = colon != std::string_view::npos && rest.substr(colon + 1, 1) == "S";
    const std::string_view first = rest.substr(0, 2);
    if (first == "DA") type.kind = CType::Kind::array;
    else if (first == "DF") type.kind = CType::Kind::function;
    else if (first.front() == 'D') type.kind = CType::Kind::pointer;
    else if (first == "ST") type.kind = CType::Kind::structure;
    else if (first == "SF") type.kind = CType::Kind::floating;
    else if (first.front() == 'S') type.kind = CType::Kind::integer;
    else return std::nullopt;
    if (type.kind == CType::Kind::pointer) type.is_signed = false;
    return type;
}

// The C name of an SDCC global-scope record name: "G$counter$0_0$0" and the file-static
// "Fprog$hidden$0_0$0" give "counter" and "hidden"; locals and others give nothing.
std::optional<std::string_view> c_global_name(std::string_view key) {
    const auto parts = dollar_parts(key);
    if (parts.size() < 2) return std::nullopt;
    if (parts[0] == "G" || (parts[0].size() > 1 && parts[0][0] == 'F')) return parts[1];
    return std::nullopt;
}

class Reader {
public:
    Reader(SymbolTable& table, SymbolLoad& load) : table_(table), load_(load) {}

    // A linker name with its address as .noi, .map and .cdb L records give it. The compiler's
    // record names carry line records and function edges; C globals come from .cdb S records,
    // so their G$ and F names here only name functions' edges.
    void linker_name(std::string_view name, uint16_t address, bool from_cdb) {
        const auto parts = dollar_parts(name);
        if (parts.size() == 1) {
            table_.add_label(name, address);
            ++load_.symbols;
            return;
        }
        const std::string_view kind = parts[0];
        if ((kind == "C" || kind == "A") && parts.size() >= 3) {
            const auto line = digits(parts[2], 10);
            if (!line) return;
            table_.add_line(kind == "C", parts[1], static_cast<int>(*line), address);
            ++load_.symbols;
        } else if (kind == "XG" && parts.size() >= 2) {
            table_.add_function_edge(parts[1], true, address);
        } else if (kind == "G" && parts.size() == 4 && parts[2] == "0") {
            // "G$main$0$0" (level without a block) marks a function's first instruction.
            table_.add_function_edge(parts[1], false, address);
            if (from_cdb) add_c_symbol(name, address);
        } else if (from_cdb) {
            add_c_symbol(name, address);
        }
    }

    // S record: "G$total$0_0$0({2}SI:S),E,0,0".
    bool type_record(std::string_view body) {
        const size_t paren = body.find('(');
        if (paren == std::string_view::npos) return false;
        const std::string_view key = body.substr(0, paren);
        const auto type = c_type(body.substr(paren));
        if (!type) return false;
        if (const auto name = c_global_name(key)) {
            types_[std::string(*name)] = *type;
            const auto known = addresses_.find(*name);
            if (known != addresses_.end()) add(*name, known->second, *type);
        }
        return true;
    }

private:
    void add_c_symbol(std::string_view key, uint16_t address) {
        const auto name = c_global_name(key);
        if (!name) return;
        addresses_[std::string(*name)] = address;
        const auto type = types_.find(*name);
        if (type != types_.end()) add(*name, address, type->second);
    }
    void add(std::string_view name, uint16_t address, const CType& type) {
        table_.add_c_symbol(name, {address, type});
        ++load_.symbols;
    }

    SymbolTable& table_;
    SymbolLoad& load_;
    std::map<std::string, CType, std::less<>> types_;
    std::map<std::string, uint16_t, std::less<>> addresses_;
};

enum class Format { cdb, noi, map, list };

Format detect(std::string_view text) {
    size_t start = 0;
    int looked = 0;
    while (start < text.size() && looked < 50) {
        const size_t end = std::min(text.find('\n', start), text.size());
        const std::string_view line = trim(text.substr(start, end - start));
        start = end + 1;
        if (line.empty()) continue;
        ++looked;
        if (line.starts_with("ASxxxx Linker")) return Format::map;
        if (line.starts_with("DEF ")) return Format::noi;
        if (line.size() > 2 && line[1] == ':' &&
            std::string_view("MFSLT").find(line[0]) != std::string_view::npos &&
            line.find('$') != std::string_view::npos)
            return Format::cdb;
    }
    return Format::list;
}

std::optional<uint16_t> address_value(std::optional<uint64_t> value) {
    if (!value || *value > 0xFFFF) return std::nullopt;
    return static_cast<uint16_t>(*value);
}

// One line of an equate or address list; false when it is neither.
bool list_line(std::string_view line, Reader& reader) {
    const size_t comment = line.find(';');
    line = trim(line.substr(0, comment));
    if (line.empty()) return true;
    std::string_view rest = line;
    std::string_view first = next_word(rest);
    // "NAME: equ $4010", "NAME: EQU 0x00004010", "NAME:=value"
    if (first.size() > 1 && first.back() == ':' && is_name(first.substr(0, first.size() - 1)))
        first.remove_suffix(1);
    if (rest.empty() && first.find('=') != std::string_view::npos) {
        // "NAME=VALUE" without blanks.
        const size_t equals = first.find('=');
        rest = first.substr(equals);
        first = first.substr(0, equals);
    }
    if (is_name(first) && !rest.empty()) {
        std::string_view value_text;
        if (rest.front() == '=') {
            value_text = trim(rest.substr(1));
        } else {
            std::string_view after = rest;
            const std::string_view word = next_word(after);
            if (equals_ignoring_case(word, "equ") || equals_ignoring_case(word, "defl"))
                value_text = after;
        }
        if (!value_text.empty()) {
            const auto address = address_value(assembler_number(next_word(value_text), 10));
            if (!address || !value_text.empty()) return false;
            reader.linker_name(first, *address, false);
            return true;
        }
    }
    // "4010 start", "$4010 start", "0x4010 start"
    rest = line;
    const auto address = address_value(assembler_number(next_word(rest), 16));
    const std::string_view name = next_word(rest);
    if (!address || !is_name(name) || !rest.empty()) return false;
    reader.linker_name(name, *address, false);
    return true;
}

// One line of a file of `format`; false when it is not understood. Lines that are the layout
// of a listing (headings, rules, area lines of a .map) count as understood.
bool read_line(Format format, std::string_view line, Reader& reader) {
    line = trim(line);
    if (line.empty()) return true;
    switch (format) {
        case Format::noi: {
            std::string_view rest = line;
            const std::string_view word = next_word(rest);
            if (word == "LOAD") return true;
            const std::string_view name = next_word(rest);
            const auto address = address_value(assembler_number(next_word(rest), 16));
            if (word != "DEF" || name.empty() || !address || !rest.empty()) return false;
            reader.linker_name(name, *address, false);
            return true;
        }
        case Format::map: {
            std::string_view rest = line;
            const auto address = address_value(digits(next_word(rest), 16));
            const std::string_view name = next_word(rest);
            // Symbol rows: "0000C000  _counter  module"; everything else is layout.
            if (address && !name.empty() && name != "=") reader.linker_name(name, *address, false);
            return true;
        }
        case Format::cdb: {
            if (line.size() < 2 || line[1] != ':') return false;
            const std::string_view body = line.substr(2);
            switch (line[0]) {
                case 'M':
                case 'T': return true;
                // A function defined after its first use has its type only here, with no S
                // record; one whose F record does not parse still has its S record.
                case 'F': reader.type_record(body); return true;
                case 'S': return reader.type_record(body);
                case 'L': {
                    const size_t colon = body.rfind(':');
                    if (colon == std::string_view::npos) return false;
                    const auto address = address_value(digits(body.substr(colon + 1), 16));
                    if (!address) return false;
                    reader.linker_name(body.substr(0, colon), *address, true);
                    return true;
                }
                default: return false;
            }
        }
        case Format::list: return list_line(line, reader);
    }
    return false;
}

}  // namespace

void SymbolTable::add_label(std::string_view name, uint16_t address) {
    const auto old = labels_.find(name);
    if (old != labels_.end()) unplace(name, old->second);
    labels_[std::string(name)] = address;
    // Area lengths (l__DATA) and the linker's own names are no places in the program.
    if (!name.starts_with("l__") && !name.starts_with(".")) place(name, address);
}

void SymbolTable::add_c_symbol(std::string_view name, const CSymbol& symbol) {
    const auto old = c_symbols_.find(name);
    if (old != c_symbols_.end()) unplace(name, old->second.address);
    c_symbols_[std::string(name)] = symbol;
    place(name, symbol.address);
}

void SymbolTable::place(std::string_view name, uint16_t address) {
    const auto [first, last] = by_address_.equal_range(address);
    for (auto at = first; at != last; ++at)
        if (at->second == name) return;
    by_address_.emplace(address, name);
}

// A name given again (a second file, symbols loaded anew after a rebuild) has moved: its old
// place no longer carries it.
void SymbolTable::unplace(std::string_view name, uint16_t address) {
    const auto [first, last] = by_address_.equal_range(address);
    for (auto at = first; at != last; ++at)
        if (at->second == name) {
            by_address_.erase(at);
            return;
        }
}

void SymbolTable::add_line(bool c_line, std::string_view file, int line, uint16_t address) {
    auto& lines = c_line ? c_lines_ : assembly_lines_;
    lines.push_back({std::string(file), line, address});
}

void SymbolTable::add_function_edge(std::string_view name, bool end, uint16_t address) {
    FunctionRange& range = functions_[std::string(name)];
    range.name = name;
    (end ? range.end : range.begin) = address;
}

std::optional<uint16_t> SymbolTable::address_of(std::string_view name) const {
    if (const auto label = labels_.find(name); label != labels_.end()) return label->second;
    if (const auto c = c_symbols_.find(name); c != c_symbols_.end()) return c->second.address;
    return std::nullopt;
}

const CSymbol* SymbolTable::c_symbol(std::string_view name) const {
    const auto c = c_symbols_.find(name);
    return c == c_symbols_.end() ? nullptr : &c->second;
}

std::string SymbolTable::describe(uint16_t address) const {
    auto at = by_address_.upper_bound(address);
    if (at == by_address_.begin()) return {};
    --at;
    // Of several names at one address the first loaded wins, an area's start (s__CODE) only
    // when nothing else names it.
    const uint16_t base = at->first;
    const auto [first, last] = by_address_.equal_range(base);
    std::string text = first->second;
    for (auto name = first; name != last; ++name)
        if (!name->second.starts_with("s__")) {
            text = name->second;
            break;
        }
    if (address != base) {
        char offset[16];
        std::snprintf(offset, sizeof offset, "+0x%X", address - base);
        text += offset;
    }
    return text;
}

const SourceLine* SymbolTable::c_line_at(uint16_t address) const {
    const SourceLine* best = nullptr;
    for (const SourceLine& line : c_lines_)
        if (line.address <= address && (!best || line.address >= best->address)) best = &line;
    if (!best) return nullptr;
    // Of records at one address the last is the line whose code starts there (a line before it,
    // such as a closing brace, made none).
    // Past the end of the function that holds the line, the address is not that line's code.
    for (const auto& [name, range] : functions_)
        if (range.begin <= best->address && best->address < range.end && address >= range.end)
            return nullptr;
    return best;
}

std::optional<uint16_t> SymbolTable::line_address(std::string_view file, int line) const {
    const auto base_name = [](std::string_view path) {
        const size_t slash = path.find_last_of("/\\");
        return slash == std::string_view::npos ? path : path.substr(slash + 1);
    };
    std::optional<uint16_t> lowest;
    for (const SourceLine& record : c_lines_)
        if (record.line == line &&
            (record.file == file || base_name(record.file) == base_name(file)))
            if (!lowest || record.address < *lowest) lowest = record.address;
    return lowest;
}

SymbolLoad read_symbol_text(std::string_view text, std::string_view name, SymbolTable& table) {
    SymbolLoad load;
    Reader reader(table, load);
    const Format format = detect(text);
    int skipped = 0;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = std::min(text.find('\n', start), text.size());
        if (!read_line(format, text.substr(start, end - start), reader)) ++skipped;
        start = end + 1;
    }
    load.ok = true;
    if (skipped > 0)
        load.warning = std::string(name) + ": " + std::to_string(skipped) +
                       (skipped == 1 ? " line" : " lines") + " not understood, skipped.";
    return load;
}

SymbolLoad load_symbol_file(const std::string& path, SymbolTable& table) {
    const file_read_result file = read_host_file(path, largest_symbol_file, "symbol file");
    if (!file.ok) {
        SymbolLoad load;
        load.message = file.message;
        return load;
    }
    const std::string_view text(reinterpret_cast<const char*>(file.bytes.data()),
                                file.bytes.size());
    return read_symbol_text(text, path, table);
}

}  // namespace kelvo
