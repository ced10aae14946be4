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

const char* kind_of_special(mode_t mode) {
    if (S_ISDIR(mode)) return "it is a directory, not a file";
    if (S_ISFIFO(mode)) return "it is a named pipe, not a regular file";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "it is a device, not a regular file";
    if (S_ISSOCK(mode)) return "it is a socket, not a regular file";
    return "it is not a regular file";
}

file_read_result refusal(file_problem problem, std::string_view verb, std::string_view what,
                         const std::string& path, const std::string& reason) {
    file_read_result result;
    result.problem = problem;
    result.message = file_message(verb, what, path, reason);
    return result;
}

class descriptor {
public:
    explicit descriptor(int fd) : fd_(fd) {}
    ~descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    descriptor(const descriptor&) = delete;
    descriptor& operator=(const descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

}  // namespace

std::string file_message(std::string_view verb, std::string_view what, const std::string& path,
                         const std::string& reason) {
    std::string text = "Cannot ";
    text.append(verb).append(" the ").append(what).append(" \"").append(path).append("\": ");
    text.append(reason).append(".");
    return text;
}

file_read_result read_host_file(const std::string& path, size_t largest, std::string_view what,
                                over_size longer) {
    // Non-blocking, so that opening a named pipe with no writer returns at once.
    const descriptor fd(path.empty() ? -1
                                     : ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0) {
        const int error = path.empty() ? ENOENT : errno;
        const file_problem problem = error == ENOENT || error == ENOTDIR ? file_problem::missing
                                     // clang-format off
                                     : error == ENXIO                   ? file_problem::not_regular
                                                                        : file_problem::unreadable;
        // clang-format on
        return refusal(problem, "open", what, path, errno_text(error));
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0)
        return refusal(file_problem::unreadable, "open", what, path, errno_text(errno));
    if (!S_ISREG(info.st_mode))
        return refusal(file_problem::not_regular, "open", what, path,
                       kind_of_special(info.st_mode));

    const uint64_t stated = static_cast<uint64_t>(info.st_size);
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
    result.bytes.resize(static_cast<size_t>(std::min<uint64_t>(stated, limit)));
    size_t total = 0;
    while (total < limit) {
        if (total == result.bytes.size())
            result.bytes.resize(std::min(limit, result.bytes.size() + 65536));
        const ssize_t got =
            ::read(fd.get(), result.bytes.data() + total, result.bytes.size() - total);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0)
            return refusal(file_problem::unreadable, "read", what, path, errno_text(errno));
        if (got == 0) break;
        total += static_cast<size_t>(got);
    }
    result.bytes.resize(total);
    result.size = total;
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
