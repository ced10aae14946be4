// Typing text on the MSX keyboard: each character as the key combination the firmware's
// character tables turn into it, held and then released for a key scan of the program each.
#include <algorithm>

#include "host/host.h"
#include "keyboard/keyboard.h"

namespace kelvo {

namespace {

constexpr uint8_t shift_key = 0x60, graph_key = 0x62, code_key = 0x64;
constexpr uint8_t return_key = 0x77, space_key = 0x80;
// A hold or a release lasts a whole key scan of the firmware (every third interrupt) whatever
// the phase; a program that never reads a character's rows does not stop the rest.
constexpr int least_frames = 3, most_frames = 600;

// The MSX character set from 0x80 on (the international one, as C-BIOS and the MSX1 BIOS
// draw it): the letters and marks a host layout may give.
constexpr char32_t high_characters[] = {
    U'Ç', U'ü', U'é', U'â', U'ä', U'à', U'å', U'ç', U'ê', U'ë', U'è', U'ï', U'î', U'ì',
    U'Ä', U'Å', U'É', U'æ', U'Æ', U'ô', U'ö', U'ò', U'û', U'ù', U'ÿ', U'Ö', U'Ü', U'¢',
    U'£', U'¥', U'₧', U'ƒ', U'á', U'í', U'ó', U'ú', U'ñ', U'Ñ', U'ª', U'º', U'¿'};

// The MSX character code of `c`, or -1 outside the set.
int msx_character(char32_t c) {
    if (c >= 0x20 && c < 0x7F) return static_cast<int>(c);
    const auto* found = std::find(std::begin(high_characters), std::end(high_characters), c);
    if (found == std::end(high_characters)) return -1;
    return 0x80 + static_cast<int>(found - std::begin(high_characters));
}

void hold(key_combination& keys, uint8_t code) {
    keys.rows[code >> 4] |= static_cast<uint8_t>(1u << (code & 7));
}

}  // namespace

std::optional<key_combination> keys_for_msx_character(char32_t c) {
    key_combination keys{};
    if (c == U'\n' || c == U'\r') {
        hold(keys, return_key);
        return keys;
    }
    if (c == U' ') {
        hold(keys, space_key);
        return keys;
    }
    const int wanted = msx_character(c);
    if (wanted < 0) return std::nullopt;
    if (const std::optional<size_t> offset = character_tables_offset()) {
        // Normal, Shift, GRAPH, GRAPH+Shift, CODE, CODE+Shift: the first that makes it.
        static constexpr uint8_t modifiers[6][2] = {{0, 0},         {shift_key, 0},
                                                    {graph_key, 0}, {graph_key, shift_key},
                                                    {code_key, 0},  {code_key, shift_key}};
        const uint8_t* tables = main_rom + *offset;
        for (int table = 0; table < 6; ++table)
            for (int entry = 0; entry < static_cast<int>(character_table_size); ++entry)
                if (tables[table * character_table_size + entry] == wanted) {
                    hold(keys, static_cast<uint8_t>(((entry / 8) << 4) | (entry % 8)));
                    for (uint8_t m : modifiers[table])
                        if (m) hold(keys, m);
                    return keys;
                }
        return std::nullopt;
    }
    // A firmware of unknown layout: the keys the built-in map types it with.
    if (wanted >= 0x80) return std::nullopt;
    const std::vector<uint8_t> codes = keys_for_character(static_cast<char>(wanted));
    if (codes.empty()) return std::nullopt;
    for (uint8_t code : codes) keys.rows[dik_row[code] & 0x0F] |= dik_mask[code];
    return keys;
}

std::u32string utf32_of(std::string_view text) {
    std::u32string out;
    for (size_t i = 0; i < text.size();) {
        const auto first = static_cast<unsigned char>(text[i]);
        const int length = first < 0x80 ? 1 : (first >> 5) == 6 ? 2 : (first >> 4) == 14 ? 3 : 4;
        char32_t c = length == 1 ? first : first & (0x3F >> (length - 1));
        for (int k = 1; k < length && i + k < text.size(); ++k)
            c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        out += c;
        i += static_cast<size_t>(length);
    }
    return out;
}

bool TextTyper::type(std::u32string_view text, std::string& error) {
    std::vector<key_combination> added;
    for (char32_t c : text) {
        // A CR LF line end is one RETURN.
        if (c == U'\r') continue;
        const std::optional<key_combination> keys = keys_for_msx_character(c);
        if (!keys) {
            error = describe_character(c);
            return false;
        }
        added.push_back(*keys);
    }
    std::lock_guard lock(mutex_);
    queue_.insert(queue_.end(), added.begin(), added.end());
    return true;
}

void TextTyper::frame(uint8_t rows[16], uint16_t rows_read) {
    std::lock_guard lock(mutex_);
    if (next_ >= queue_.size()) {
        queue_.clear();
        next_ = 0;
        releasing_ = false;
        frames_ = 0;
        seen_ = false;
        return;
    }
    if (frames_ > 0) {
        uint16_t used = 0;
        for (int row = 0; row < 16; ++row)
            if (queue_[next_].rows[row]) used |= static_cast<uint16_t>(1u << row);
        if ((rows_read & used) == used) seen_ = true;
        if ((frames_ >= least_frames && seen_) || frames_ >= most_frames) {
            frames_ = 0;
            seen_ = false;
            if (releasing_) ++next_;
            releasing_ = !releasing_;
            if (next_ >= queue_.size()) return;
        }
    }
    if (!releasing_)
        for (int row = 0; row < 16; ++row) rows[row] |= queue_[next_].rows[row];
    ++frames_;
}

bool TextTyper::busy() const {
    std::lock_guard lock(mutex_);
    return next_ < queue_.size();
}

void TextTyper::clear() {
    std::lock_guard lock(mutex_);
    queue_.clear();
    next_ = 0;
    releasing_ = false;
    frames_ = 0;
    seen_ = false;
}

std::string TextTyper::describe_character(char32_t c) {
    if (c < 0x20 || c == 0x7F) return "character " + std::to_string(static_cast<unsigned>(c));
    std::string utf8;
    if (c < 0x80) {
        utf8 += static_cast<char>(c);
    } else if (c < 0x800) {
        utf8 += static_cast<char>(0xC0 | (c >> 6));
        utf8 += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        utf8 += static_cast<char>(0xE0 | (c >> 12));
        utf8 += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        utf8 += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        utf8 += static_cast<char>(0xF0 | (c >> 18));
        utf8 += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        utf8 += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        utf8 += static_cast<char>(0x80 | (c & 0x3F));
    }
    return "'" + utf8 + "'";
}

}  // namespace kelvo
