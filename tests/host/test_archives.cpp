/*
 * Writes archives for tests through libarchive's writer: either a zip with each entry deflated, or
 * a raw-format gzip stream holding one file's data. write_archive does the work for both modes,
 * and write_zip and write_gz only choose the mode. For each file, its bytes are written first,
 * then its zeros are streamed from a one-mebibyte buffer. Any failed step makes the result false,
 * but the writer is still closed and freed.
 */
#include "test_archives.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>

namespace kelvo::testing {

namespace {

bool write_archive(const std::filesystem::path& path, const std::vector<archive_file>& files,
                   bool gzip) {
    archive* writer = archive_write_new();
    bool ok = true;
    if (gzip) {
        ok = archive_write_add_filter_gzip(writer) == ARCHIVE_OK &&
             archive_write_set_format_raw(writer) == ARCHIVE_OK;
    } else {
        ok = archive_write_set_format_zip(writer) == ARCHIVE_OK &&
             archive_write_set_options(writer, "zip:compression=deflate") == ARCHIVE_OK;
    }
    ok = ok && archive_write_open_filename(writer, path.c_str()) == ARCHIVE_OK;
    const std::vector<uint8_t> zeros(1 << 20, 0);
    for (const archive_file& file : files) {
        if (!ok) break;
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, file.name.c_str());
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_perm(entry, 0644);
        // Only a zip entry is given a size, which is its bytes plus its zeros; the gzip path sets
        // none.
        if (!gzip)
            archive_entry_set_size(entry, static_cast<la_int64_t>(file.bytes.size() + file.zeros));
        ok = archive_write_header(writer, entry) == ARCHIVE_OK;
        archive_entry_free(entry);
        if (ok && !file.bytes.empty())
            ok = archive_write_data(writer, file.bytes.data(), file.bytes.size()) ==
                 static_cast<la_ssize_t>(file.bytes.size());
        // Zeros go out in parts no larger than the buffer: 2,500,000 zeros are written as
        // 1,048,576, then 1,048,576, then 402,848.
        for (size_t done = 0; ok && done < file.zeros; done += zeros.size()) {
            const size_t part = std::min(zeros.size(), file.zeros - done);
            ok = archive_write_data(writer, zeros.data(), part) == static_cast<la_ssize_t>(part);
        }
    }
    // The writer is closed before ok is tested, so it is finished even after a failed step, and a
    // failing close also makes the result false.
    ok = archive_write_close(writer) == ARCHIVE_OK && ok;
    archive_write_free(writer);
    return ok;
}

}  // namespace

bool write_zip(const std::filesystem::path& path, const std::vector<archive_file>& files) {
    return write_archive(path, files, false);
}

bool write_gz(const std::filesystem::path& path, const archive_file& file) {
    return write_archive(path, {file}, true);
}

}  // namespace kelvo::testing
