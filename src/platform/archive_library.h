// libarchive, loaded when it is first needed: arcx convert writes tar, zip and 7z through it, the
// DOS stand-in reads ISO 9660 images through it. Linked into the programs, it and the ten
// libraries it brings would be mapped into every run, and arcx l, t, x and p would carry some two
// megabytes they never use (x is to stay under 8 MB whatever it extracts).
#pragma once

#include <archive.h>
#include <archive_entry.h>

#include <string>

// The functions the programs call, by their own names.
#define KAV_ARCHIVE_FUNCTIONS(X)             \
    X(archive_entry_filetype)                \
    X(archive_entry_hardlink)                \
    X(archive_entry_mtime)                   \
    X(archive_entry_pathname)                \
    X(archive_entry_size)                    \
    X(archive_read_data)                     \
    X(archive_read_free)                     \
    X(archive_read_new)                      \
    X(archive_read_next_header)              \
    X(archive_read_open1)                    \
    X(archive_read_set_callback_data)        \
    X(archive_read_set_format_option)        \
    X(archive_read_set_read_callback)        \
    X(archive_read_set_seek_callback)        \
    X(archive_read_set_skip_callback)        \
    X(archive_read_support_format_iso9660)   \
    X(archive_entry_free)                    \
    X(archive_entry_new)                     \
    X(archive_entry_set_filetype)            \
    X(archive_entry_set_mtime)               \
    X(archive_entry_set_pathname_utf8)       \
    X(archive_entry_set_perm)                \
    X(archive_entry_set_size)                \
    X(archive_entry_xattr_add_entry)         \
    X(archive_error_string)                  \
    X(archive_write_add_filter_gzip)         \
    X(archive_write_add_filter_xz)           \
    X(archive_write_add_filter_zstd)         \
    X(archive_write_close)                   \
    X(archive_write_data)                    \
    X(archive_write_finish_entry)            \
    X(archive_write_free)                    \
    X(archive_write_header)                  \
    X(archive_write_new)                     \
    X(archive_write_open2)                   \
    X(archive_write_set_bytes_in_last_block) \
    X(archive_write_set_format_7zip)         \
    X(archive_write_set_format_option)       \
    X(archive_write_set_format_pax)          \
    X(archive_write_set_format_zip)

struct ArchiveLibrary {
#define KAV_ARCHIVE_POINTER(name) decltype(&::name) name = nullptr;
    KAV_ARCHIVE_FUNCTIONS(KAV_ARCHIVE_POINTER)
#undef KAV_ARCHIVE_POINTER
};

// The library, loaded at the first call (libarchive.so.13, the soname of every libarchive 3);
// null with error set to why, when it or one of its functions cannot be had.
const ArchiveLibrary* LoadArchiveLibrary(std::string& error);
