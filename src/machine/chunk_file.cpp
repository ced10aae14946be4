// Writing and checking the chunk container; zstd does the compression and the checksum.
#include "machine/chunk_file.h"

#include <cstring>

#include <zstd.h>

#include "files/files.h"

namespace kelvo {

namespace {

constexpr size_t magic_size = 8;
// Magic, two version words, the version text's length byte and the body size.
constexpr size_t smallest_header = magic_size + 2 + 2 + 1 + 4;

void put_u16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void put_u32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// `p[3]` is widened before its shift so that a top byte of 0x80 or more cannot overflow a signed
// int.
uint32_t get_u32(const uint8_t* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace

// A name that is not four characters never matches. If two chunks share a name, the first one is
// returned.
const chunk* chunk_file::find(std::string_view name) const {
    for (const chunk& c : chunks)
        if (name.size() == 4 && std::memcmp(c.name.data(), name.data(), 4) == 0) return &c;
    return nullptr;
}

// The length goes in as four little-endian bytes, then the text, with no terminator.
void chunk_writer::put_text(std::string_view text) {
    put(static_cast<uint32_t>(text.size()));
    data.insert(data.end(), text.begin(), text.end());
}

bool chunk_reader::get_bytes(std::span<uint8_t> out) {
    // All or nothing: when too few bytes are left, nothing is consumed.
    if (left() < out.size()) return false;
    // An empty span may have no storage at all.
    if (out.empty()) return true;
    std::memcpy(out.data(), data_.data() + pos_, out.size());
    pos_ += out.size();
    return true;
}

bool chunk_reader::get_text(std::string& text, size_t limit) {
    uint32_t size = 0;
    // A length that fails either test has already been consumed when false is returned.
    if (!get(size) || size > limit || size > left()) return false;
    text.assign(reinterpret_cast<const char*>(data_.data() + pos_), size);
    pos_ += size;
    return true;
}

std::vector<uint8_t> write_chunk_file(std::string_view magic, const chunk_file& file) {
    // The body is built first so that its size can go into the header. For example, one chunk of
    // 10 bytes makes an 18-byte body.
    std::vector<uint8_t> body;
    for (const chunk& c : file.chunks) {
        body.insert(body.end(), c.name.begin(), c.name.end());
        put_u32(body, static_cast<uint32_t>(c.data.size()));
        body.insert(body.end(), c.data.begin(), c.data.end());
    }

    std::vector<uint8_t> out(magic.begin(), magic.end());
    // Pads the magic with spaces to 8 bytes, or cuts it to 8.
    out.resize(magic_size, ' ');
    put_u16(out, file.major);
    put_u16(out, file.minor);
    // Capped at 255 bytes to fit the length byte. With an empty version the header is 17 bytes,
    // which is `smallest_header`.
    const std::string_view version = std::string_view(file.program_version).substr(0, 255);
    out.push_back(static_cast<uint8_t>(version.size()));
    out.insert(out.end(), version.begin(), version.end());
    put_u32(out, static_cast<uint32_t>(body.size()));

    ZSTD_CCtx* context = ZSTD_createCCtx();
    ZSTD_CCtx_setParameter(context, ZSTD_c_compressionLevel, 9);
    // The content checksum lets decompression reject a damaged frame.
    ZSTD_CCtx_setParameter(context, ZSTD_c_checksumFlag, 1);
    const size_t header = out.size();
    // Grows the buffer to zstd's bound so the frame can be written right after the header; it is
    // shrunk to the real size below.
    out.resize(header + ZSTD_compressBound(body.size()));
    const size_t packed =
        ZSTD_compress2(context, out.data() + header, out.size() - header, body.data(), body.size());
    ZSTD_freeCCtx(context);
    // Compressing into a buffer of the library's own bound cannot fail but for memory.
    if (ZSTD_isError(packed)) throw std::bad_alloc();
    out.resize(header + packed);
    return out;
}

bool read_chunk_file(std::span<const uint8_t> bytes, std::string_view magic, uint16_t newest_major,
                     chunk_file& file, std::string& error) {
    // Compares 8 bytes of `magic`, so it must be at least that long.
    if (bytes.size() < magic_size || std::memcmp(bytes.data(), magic.data(), magic_size) != 0) {
        error = "it is not a file of this kind";
        return false;
    }
    if (bytes.size() < smallest_header) {
        error = "the file is truncated";
        return false;
    }
    const uint8_t* p = bytes.data() + magic_size;
    file.major = static_cast<uint16_t>(p[0] | (p[1] << 8));
    file.minor = static_cast<uint16_t>(p[2] | (p[3] << 8));
    const size_t version_size = p[4];
    // The version's length is known only now, so the file's size is checked a second time.
    if (bytes.size() < smallest_header + version_size) {
        error = "the file is truncated";
        return false;
    }
    file.program_version.assign(reinterpret_cast<const char*>(p + 5), version_size);
    // Format version 0 is refused too. The minor version is not checked. A refused file still
    // leaves its header fields in `file`.
    if (file.major > newest_major || file.major == 0) {
        error = "it was made by Kelvo " + printable_text(file.program_version) +
                " in format version " + std::to_string(file.major) + "." +
                std::to_string(file.minor) + ", which this version of Kelvo cannot read";
        return false;
    }
    // The body size sits at offset 13 + the version's length, and the frame starts 4 bytes later.
    const size_t body_size = get_u32(p + 5 + version_size);
    const std::span<const uint8_t> packed = bytes.subspan(smallest_header + version_size);
    // The cap is checked before anything is allocated.
    if (body_size > largest_chunk_body) {
        error =
            "the file is damaged (its contents would be " + std::to_string(body_size) + " bytes)";
        return false;
    }
    // The frame must be exactly the rest of the file and say the size the header gives.
    const unsigned long long content = ZSTD_getFrameContentSize(packed.data(), packed.size());
    const size_t frame = ZSTD_findFrameCompressedSize(packed.data(), packed.size());
    // A frame shorter than the rest of the file means trailing bytes or a second frame, which are
    // refused.
    if (content != body_size || ZSTD_isError(frame) || frame != packed.size()) {
        error = "the file is damaged or truncated";
        return false;
    }
    std::vector<uint8_t> body(body_size);
    const size_t got = ZSTD_decompress(body.data(), body.size(), packed.data(), packed.size());
    if (ZSTD_isError(got) || got != body_size) {
        error = "the file is damaged (" +
                std::string(ZSTD_isError(got) ? ZSTD_getErrorName(got) : "short") + ")";
        return false;
    }

    // The chunks are replaced only once the whole body has decompressed.
    file.chunks.clear();
    size_t at = 0;
    while (at < body.size()) {
        // Written as subtractions so the test cannot overflow. For example, with 20 bytes left, a
        // length of 12 fits and 13 does not.
        if (body.size() - at < 8 || get_u32(&body[at + 4]) > body.size() - at - 8) {
            error = "the file is damaged (a chunk runs past its end)";
            return false;
        }
        chunk c;
        std::memcpy(c.name.data(), &body[at], 4);
        const size_t size = get_u32(&body[at + 4]);
        c.data.assign(body.begin() + static_cast<ptrdiff_t>(at + 8),
                      body.begin() + static_cast<ptrdiff_t>(at + 8 + size));
        file.chunks.push_back(std::move(c));
        at += 8 + size;
    }
    return true;
}

}  // namespace kelvo
