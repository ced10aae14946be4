/*
 * Copies text byte by byte, keeping printable ASCII and each whole, well-formed UTF-8 sequence,
 * and writing one '?' per byte of anything else. A broken sequence costs only its lead byte: the
 * scan resumes at the next byte, so its continuation bytes each become '?' too.
 */
#include "files/files.h"

namespace kelvo {

std::string printable_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            out += lead < 0x20 || lead == 0x7F ? '?' : static_cast<char>(lead);
            ++i;
            continue;
        }
        // The length and smallest value of a UTF-8 sequence by its first byte.
        const size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                              : lead >= 0xE0 && lead <= 0xEF ? 3
                              : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                             : 0;
        uint32_t code = length == 2 ? lead & 0x1Fu : length == 3 ? lead & 0x0Fu : lead & 0x07u;
        // A lead byte with no length (0x80 to 0xC1, 0xF5 and up) or a sequence cut off by the end
        // of the text is not whole, and code is then left unused.
        bool whole = length != 0 && i + length <= text.size();
        for (size_t k = 1; whole && k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            whole = (next & 0xC0) == 0x80;
            code = (code << 6) | (next & 0x3Fu);
        }
        const uint32_t smallest = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
        // Requiring at least `smallest` refuses overlong forms: E0 80 80 decodes to 0, below
        // 0x800, so it becomes three '?'. Surrogates and values past U+10FFFF are refused too.
        whole = whole && code >= smallest && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
        // U+0080 to U+009F are the 8-bit control codes, which some terminals obey.
        if (!whole || code < 0xA0) {
            out += '?';
            ++i;
            continue;
        }
        out.append(text.substr(i, length));
        i += length;
    }
    return out;
}

}  // namespace kelvo
