// Reading a file the user named: the one way every loader (cartridge, disk image, firmware,
// keyboard configuration, the files of a mounted directory) takes bytes from the host.
//
// A path is the bytes the user gave; it is never converted. The file is opened without blocking
// (a named pipe or a device with nothing to say must not hang the program), only a regular file
// is read, and never more than the caller can accept plus one byte, so an endless device or a
// huge file costs nothing. Every refusal names the file and the reason in one style.
//
// Use: read_host_file(path, largest, "cartridge"), then judge `bytes` by size. A library that
// reads by itself (libarchive, or a parser handed the bytes) gets its file from open_host_file
// or its bytes from read_host_file, never from the path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kelvo {

enum class file_problem {
    none,
    missing,      // no such file (or a directory on the way is missing)
    not_regular,  // a directory, named pipe, device or socket
    too_large,    // larger than the caller accepts
    unreadable,   // permission denied, an I/O error, ...
};

// What a read gave: the bytes, or why there are none.
struct file_read_result {
    bool ok = false;
    file_problem problem = file_problem::none;
    std::vector<uint8_t> bytes;  // the whole file when ok
    uint64_t size = 0;           // the file's size (as far as known when it is too large)
    std::string message;         // when !ok: `Cannot open the cartridge "PATH": REASON.`
};

// A regular file open for reading; the descriptor is closed when the value goes.
class host_file {
public:
    host_file() = default;
    explicit host_file(int descriptor) : descriptor_(descriptor) {}
    host_file(host_file&& other) noexcept : descriptor_(other.descriptor_) {
        other.descriptor_ = -1;
    }
    host_file& operator=(host_file&& other) noexcept;
    host_file(const host_file&) = delete;
    host_file& operator=(const host_file&) = delete;
    ~host_file();

    // The descriptor, or -1 when none is open.
    int descriptor() const { return descriptor_; }

private:
    int descriptor_ = -1;
};

// What an open gave: a checked regular file, or why there is none.
struct file_open_result {
    bool ok = false;
    file_problem problem = file_problem::none;
    host_file file;       // open, in blocking mode, when ok
    uint64_t size = 0;    // the file's size when it was opened
    std::string message;  // when !ok: `Cannot open the archive "PATH": REASON.`
};

// Opens `path` as read_host_file does (without blocking, a regular file only) and hands over
// the descriptor for a library to read from.
file_open_result open_host_file(const std::string& path, std::string_view what);

// What to do with a file larger than `largest`.
enum class over_size { refuse, read_prefix };

// Reads the regular file at `path`. `what` names the kind of file in the message ("cartridge",
// "disk image", ...). With over_size::read_prefix a longer file gives its first `largest` bytes.
file_read_result read_host_file(const std::string& path, size_t largest, std::string_view what,
                                over_size longer = over_size::refuse);

// The one message style of file problems: `Cannot VERB the WHAT "PATH": REASON.`
std::string file_message(std::string_view verb, std::string_view what, const std::string& path,
                         const std::string& reason);

// `text` from a file, safe to print: control characters, bytes that are not UTF-8 and the
// 8-bit control codes become '?', so a file cannot send an escape sequence to a terminal.
std::string printable_text(std::string_view text);

// How a front end shows a message about a file the user gave: an error box or a warning box.
enum class message_kind { error, warning };

}  // namespace kelvo
