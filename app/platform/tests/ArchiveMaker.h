/*
 * Assembles archives in memory with libarchive from a plain list of entries. bundleEntries gives
 * the list for a whole bundle, which a test can change or extend before makeArchive writes it out
 * in list order. Nothing touches the disk, and the finished archive is returned as a byte string.
 */
#pragma once

#include <archive.h>
#include <archive_entry.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace corvane::app::platform::testing {

// Builds small archives for the updater's tests.
struct ArchiveEntry {
  enum class Type { file, folder, symlink, hardlink };
  std::string name;
  Type type = Type::file;
  std::string content;  // a file's bytes, or a link's target
  // Permission bits only; the file type is set separately from `type`.
  int mode = 0644;
};

inline ArchiveEntry fileEntry(std::string name, std::string content, int mode = 0644) {
  return {std::move(name), ArchiveEntry::Type::file, std::move(content), mode};
}

// A bundle folder `name` with its bundle.json and an executable program "bin/corvane-chat".
inline std::vector<ArchiveEntry> bundleEntries(const std::string& name, const std::string& id = "com.corvane.chat",
                                               const std::string& team = "TEAM000001", int programMode = 0755) {
  // `id` and `team` are pasted into the JSON unescaped, so they must not hold quotes or
  // backslashes. A programMode such as 0644 gives a program that cannot be executed.
  return {{name, ArchiveEntry::Type::folder, "", 0755},
          fileEntry(name + "/bundle.json", R"({"CFBundleIdentifier":")" + id +
                                               R"(","CFBundleVersion":"120","TeamIdentifier":")" + team +
                                               R"(","CFBundleExecutable":"bin/corvane-chat"})"),
          fileEntry(name + "/bin/corvane-chat", "#!/bin/sh\necho new\n", programMode)};
}

// The archive's bytes: zip (the update format), or gzip-compressed pax tar.
inline std::string makeArchive(const std::vector<ArchiveEntry>& entries, bool zip = true) {
  archive* writer = archive_write_new();
  if (zip) {
    archive_write_set_format_zip(writer);
  } else {
    archive_write_set_format_pax_restricted(writer);
    archive_write_add_filter_gzip(writer);
  }
  // The whole archive, headers included, has to fit in these 1,048,576 bytes.
  std::vector<char> buffer(1 << 20);
  size_t used = 0;
  archive_write_open_memory(writer, buffer.data(), buffer.size(), &used);
  for (const auto& item : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, item.name.c_str());
    archive_entry_set_perm(entry, static_cast<mode_t>(item.mode));
    switch (item.type) {
      case ArchiveEntry::Type::file:
        archive_entry_set_filetype(entry, AE_IFREG);
        // The size belongs to the header, so it must be set before the header is written.
        archive_entry_set_size(entry, static_cast<la_int64_t>(item.content.size()));
        break;
      case ArchiveEntry::Type::folder: archive_entry_set_filetype(entry, AE_IFDIR); break;
      case ArchiveEntry::Type::symlink:
        archive_entry_set_filetype(entry, AE_IFLNK);
        archive_entry_set_symlink(entry, item.content.c_str());
        break;
      case ArchiveEntry::Type::hardlink:
        // libarchive has no file type for hard links: the entry is a regular file with a link
        // target.
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_hardlink(entry, item.content.c_str());
        break;
    }
    archive_write_header(writer, entry);
    // For links, `content` has already gone into the entry as the target, so no data follows.
    if (item.type == ArchiveEntry::Type::file) archive_write_data(writer, item.content.data(), item.content.size());
    archive_entry_free(entry);
  }
  // Closing writes the archive's final records, so `used` is complete only after this.
  archive_write_close(writer);
  archive_write_free(writer);
  // The explicit length keeps zero bytes within the archive.
  return std::string(buffer.data(), used);
}

}  // namespace corvane::app::platform::testing
