/*
 * Opens a host file by path, checks that it is a regular file, and reads no more than a caller-set
 * number of bytes. open_host_file does the opening and checking and hands the descriptor back in
 * blocking mode inside a host_file that closes it. read_host_file builds on open_host_file and
 * grows its buffer in 64 KiB steps. Every failure becomes a result with ok false, a file_problem
 * and a message built by file_message.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "files/files.h"

namespace kelvo {

namespace {

std::string errno_text(int error) { return std::generic_category().message(error); }

// The reason shown when fstat reports something other than a regular file.
const char* kind_of_special(mode_t mode) {
    if (S_ISDIR(mode)) return "it is a directory, not a file";
    if (S_ISFIFO(mode)) return "it is a named pipe, not a regular file";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "it is a device, not a regular file";
    if (S_ISSOCK(mode)) return "it is a socket, not a regular file";
    return "it is not a regular file";
}

// A failed read result: ok stays false and bytes empty, and callers set size where it is known.
file_read_result refusal(file_problem problem, std::string_view verb, std::string_view what,
                         const std::string& path, const std::string& reason) {
    file_read_result result;
    result.problem = problem;
    result.message = file_message(verb, what, path, reason);
    return result;
}

}  // namespace

std::string file_message(std::string_view verb, std::string_view what, const std::string& path,
                         const std::string& reason) {
    std::string text = "Cannot ";
    text.append(verb).append(" the ").append(what).append(" \"").append(path).append("\": ");
    text.append(reason).append(".");
    return text;
}

// The self-check keeps a = std::move(a) from closing the descriptor it still holds. A descriptor
// held before the move is closed first.
host_file& host_file::operator=(host_file&& other) noexcept {
    if (this != &other) {
        if (descriptor_ >= 0) ::close(descriptor_);
        descriptor_ = other.descriptor_;
        other.descriptor_ = -1;
    }
    return *this;
}

host_file::~host_file() {
    if (descriptor_ >= 0) ::close(descriptor_);
}

file_open_result open_host_file(const std::string& path, std::string_view what) {
    const auto refused = [&](file_problem problem, const std::string& reason) {
        file_open_result result;
        result.problem = problem;
        result.message = file_message("open", what, path, reason);
        return result;
    };
    // Non-blocking, so that opening a named pipe with no writer returns at once.
    host_file file(path.empty() ? -1 : ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (file.descriptor() < 0) {
        // An empty path is never passed to open; it is reported as ENOENT, so it counts as
        // missing.
        const int error = path.empty() ? ENOENT : errno;
        // ENOENT and ENOTDIR mean missing, ENXIO counts as not_regular, and every other errno as
        // unreadable.
        const file_problem problem = error == ENOENT || error == ENOTDIR ? file_problem::missing
                                     // clang-format off
                                     : error == ENXIO                   ? file_problem::not_regular
                                                                        : file_problem::unreadable;
        // clang-format on
        return refused(problem, errno_text(error));
    }
    struct stat info {};
    if (::fstat(file.descriptor(), &info) != 0)
        return refused(file_problem::unreadable, errno_text(errno));
    // A directory, FIFO, device or socket is refused after the open, with kind_of_special naming
    // which.
    if (!S_ISREG(info.st_mode))
        return refused(file_problem::not_regular, kind_of_special(info.st_mode));
    // A regular file never blocks; the libraries handed the descriptor expect blocking reads.
    const int flags = ::fcntl(file.descriptor(), F_GETFL);
    // Only O_NONBLOCK is cleared; the other status flags stay as F_GETFL gave them.
    if (flags < 0 || ::fcntl(file.descriptor(), F_SETFL, flags & ~O_NONBLOCK) != 0)
        return refused(file_problem::unreadable, errno_text(errno));
    file_open_result result;
    result.ok = true;
    result.file = std::move(file);
    // size is st_size as fstat saw it, and the file may still change after that.
    result.size = static_cast<uint64_t>(info.st_size);
    return result;
}

file_read_result read_host_file(const std::string& path, size_t largest, std::string_view what,
                                over_size longer) {
    file_open_result opened = open_host_file(path, what);
    if (!opened.ok) {
        file_read_result refused;
        refused.problem = opened.problem;
        refused.message = std::move(opened.message);
        return refused;
    }
    const host_file& fd = opened.file;
    const uint64_t stated = opened.size;
    // With read_prefix, a file longer than largest is not refused here; the read below stops at
    // largest bytes.
    if (stated > largest && longer == over_size::refuse) {
        file_read_result result = refusal(
            file_problem::too_large, "open", what, path,
            "it is " + std::to_string(stated) + " bytes, more than " + std::to_string(largest));
        result.size = stated;
        return result;
    }
    // One byte more than is accepted tells a file that grew since fstat without reading it all.
    const size_t limit = longer == over_size::refuse ? largest + 1 : largest;
    file_read_result result;
    // The first buffer fits the stated size, capped at limit. With largest 65536, a stated 1000
    // and refuse, limit is 65537 and the buffer 1000; once 1000 bytes are in, it grows to 65537
    // for the read that returns 0.
    result.bytes.resize(static_cast<size_t>(std::min<uint64_t>(stated, limit)));
    size_t total = 0;
    while (total < limit) {
        if (total == result.bytes.size())
            result.bytes.resize(std::min(limit, result.bytes.size() + 65536));
        const ssize_t got =
            ::read(fd.descriptor(), result.bytes.data() + total, result.bytes.size() - total);
        // A read interrupted by a signal is retried.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0)
            return refusal(file_problem::unreadable, "read", what, path, errno_text(errno));
        if (got == 0) break;
        total += static_cast<size_t>(got);
    }
    result.bytes.resize(total);
    result.size = total;
    // This is reached only when more than largest bytes came in, which under refuse means the file
    // grew since fstat. The message says read, not open.
    if (total > largest && longer == over_size::refuse) {
        file_read_result grown = refusal(file_problem::too_large, "read", what, path,
                                         "it is more than " + std::to_string(largest) + " bytes");
        grown.size = total;
        return grown;
    }
    result.ok = true;
    return result;
}

}  // namespace kelvo
