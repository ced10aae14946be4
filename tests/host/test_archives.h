// Archives written for tests with libarchive's writer: deflated zips and gzip streams.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace kelvo::testing {

struct archive_file {
    std::string name;
    std::vector<uint8_t> bytes;
    size_t zeros = 0;  // zero bytes after `bytes`: a member that inflates far beyond its size
};

// A zip of `files`, each deflated; false if it cannot be written.
bool write_zip(const std::filesystem::path& path, const std::vector<archive_file>& files);
// A gzip stream of one file's bytes (its name is not stored).
bool write_gz(const std::filesystem::path& path, const archive_file& file);

}  // namespace kelvo::testing
