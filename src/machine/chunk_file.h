// The container of save states and input recordings: a small header, then named,
// length-prefixed chunks compressed as one zstd frame.
//
//   magic        8 bytes, tells the kind of file ("KELVOSTA" for states, "KELVOREC" for recordings)
//   major, minor 2 x u16 little-endian: the format version
//   version      u8 length, then the program version that wrote the file (text)
//   body size    u32: the size of the body once decompressed
//   body         one zstd frame with its content checksum; inside, chunks follow each other:
//                4-byte name, u32 length, that many bytes
//
// A reader skips the chunks it does not know. Within a major version a chunk only ever grows at
// its end, so an older reader stops before the fields it does not know, and a newer one keeps
// the power-on value of a field an older file lacks. A file of a newer major version is refused.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace kelvo {

// The largest body a reader decompresses: the machine plus a mounted folder's image, with room.
constexpr size_t largest_chunk_body = 8 * 1024 * 1024;

struct chunk {
    std::array<char, 4> name;
    std::vector<uint8_t> data;
};

struct chunk_file {
    uint16_t major = 0, minor = 0;
    std::string program_version;
    std::vector<chunk> chunks;

    // The chunk named `name` (four characters), or null.
    const chunk* find(std::string_view name) const;
};

// The bytes of a file of kind `magic` (8 characters) holding `file`'s chunks.
std::vector<uint8_t> write_chunk_file(std::string_view magic, const chunk_file& file);

// Reads a file of kind `magic`. False with `error` set (a sentence without the file's name) when
// the bytes are not such a file, are damaged or truncated, or are of a major version newer
// than `newest_major`.
bool read_chunk_file(std::span<const uint8_t> bytes, std::string_view magic, uint16_t newest_major,
                     chunk_file& file, std::string& error);

// Little-endian fields into a chunk.
class chunk_writer {
public:
    template <class T>
    void put(T value) {
        using U = std::make_unsigned_t<T>;
        const U v = static_cast<U>(value);
        for (size_t i = 0; i < sizeof(T); ++i) data.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    void put_bytes(std::span<const uint8_t> bytes) {
        data.insert(data.end(), bytes.begin(), bytes.end());
    }
    // A u32 length, then the text.
    void put_text(std::string_view text);

    std::vector<uint8_t> data;
};

// Little-endian fields out of a chunk. Reading past the end gives false and leaves the target
// as it was (the field came later than the file's version).
class chunk_reader {
public:
    explicit chunk_reader(std::span<const uint8_t> data) : data_(data) {}
    template <class T>
    bool get(T& value) {
        if (data_.size() - pos_ < sizeof(T)) return false;
        using U = std::make_unsigned_t<T>;
        U v = 0;
        for (size_t i = 0; i < sizeof(T); ++i)
            v = static_cast<U>(v | (U{data_[pos_ + i]} << (8 * i)));
        pos_ += sizeof(T);
        value = static_cast<T>(v);
        return true;
    }
    bool get_bytes(std::span<uint8_t> out);
    // False when the text is missing, longer than `limit` or runs past the chunk.
    bool get_text(std::string& text, size_t limit);
    size_t left() const { return data_.size() - pos_; }

private:
    std::span<const uint8_t> data_;
    size_t pos_ = 0;
};

}  // namespace kelvo
