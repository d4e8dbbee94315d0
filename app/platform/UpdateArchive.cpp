/*
 * Unpacks a zip archive into a folder under strict rules and computes a file's SHA-256. extract()
 * takes the entries one after another: the path is checked, the entry is counted, then a folder is
 * made or writeEntry() streams the data out, with one UnpackBudget for the whole archive. An entry
 * outside the rules ends the run with UpdateError::installFailed and leaves in `into` what was
 * already unpacked. `into` itself must exist, because only folders below it are created.
 */
#include "app/platform/UpdateArchive.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <system_error>

#include "app/platform/UpdateError.h"

namespace corvane::app::platform::UpdateArchive {

namespace {

struct ReaderFree {
  void operator()(archive* reader) const { archive_read_free(reader); }
};

[[noreturn]] void refuse(const std::string& why) { throw UpdateError::installFailed(why); }

// The entry's path, checked: relative, without "." or ".." tricks that leave the folder.
std::filesystem::path checkedPath(const char* name) {
  if (name == nullptr || name[0] == '\0') refuse("archive entry without a name");
  const std::filesystem::path path(name);
  if (path.is_absolute()) refuse(std::string("archive entry with an absolute path: ") + name);
  // A ".." is refused even in "a/../b", which would stay inside. lexically_normal() then only
  // tidies: "./a//b" becomes "a/b".
  for (const auto& piece : path) {
    if (piece == "..") refuse(std::string("archive entry leaving the folder: ") + name);
  }
  return path.lexically_normal();
}

void makeFolders(const std::filesystem::path& into, const std::filesystem::path& relative, mode_t mode) {
  std::filesystem::path partial = into;
  for (const auto& piece : relative) {
    // A folder name such as "lib/" ends in an empty piece.
    if (piece.empty() || piece == ".") continue;
    partial /= piece;
    if (::mkdir(partial.c_str(), mode) != 0) {
      struct stat info {};
      // An existing folder is fine, but lstat does not follow links, so a symbolic link in its
      // place is refused and nothing is written through it.
      if (errno != EEXIST || ::lstat(partial.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        refuse("cannot make folder " + relative.string() + ": " + std::generic_category().message(errno));
      }
    }
  }
}

// Counts what the archive unpacks against its limits.
struct UnpackBudget {
  ExtractLimits limits;
  std::uint64_t bytes = 0;
  std::uint64_t entries = 0;

  void takeEntry(const std::string& name) {
    if (++entries > limits.entries)
      refuse("archive holds too many entries (more than " + std::to_string(limits.entries) + "), at " + name);
  }
  void takeBytes(std::uint64_t count, const std::string& name) {
    // Written as a subtraction because `bytes + count` could overflow; `bytes` never exceeds the
    // total, so the difference cannot wrap. With a limit of 1000 and 900 used, 100 more pass and
    // 101 do not.
    if (count > limits.totalBytes - bytes) {
      refuse("archive unpacks to more than " + std::to_string(limits.totalBytes) + " bytes, at " + name);
    }
    bytes += count;
  }
};

void writeEntry(archive* reader, const std::filesystem::path& target, const std::string& name, mode_t mode,
                UnpackBudget& budget) {
  // O_EXCL refuses a second entry with the same path instead of overwriting the first.
  const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
  if (fd < 0) refuse("cannot write " + name + ": " + std::generic_category().message(errno));
  const void* block = nullptr;
  size_t size = 0;
  la_int64_t offset = 0;
  std::int64_t written = 0;
  bool ok = true;
  std::string why;
  while (ok) {
    const int status = archive_read_data_block(reader, &block, &size, &offset);
    if (status == ARCHIVE_EOF) break;
    // Warning and retry codes are not below ARCHIVE_WARN and let the entry go on; failed and fatal
    // ones are.
    if (status < ARCHIVE_WARN) {
      ok = false;
      why = archive_error_string(reader) ? archive_error_string(reader) : "read error";
      break;
    }
    // Holes count too: they take room once the tree is copied into place.
    if (offset < written) {
      ok = false;
      why = "blocks out of order";
      break;
    }
    // takeBytes() throws past the close further down, so the descriptor is closed here.
    try {
      // With 4096 bytes written, a 512-byte block at offset 8192 costs 4096 + 512 = 4608, taken
      // before the block is written.
      budget.takeBytes(static_cast<std::uint64_t>(offset - written) + size, name);
    } catch (...) {
      ::close(fd);
      throw;
    }
    // Sparse entries leave holes: seek past them.
    if (offset > written && ::lseek(fd, offset, SEEK_SET) < 0) {
      ok = false;
      why = std::generic_category().message(errno);
      break;
    }
    const char* bytes = static_cast<const char*>(block);
    std::size_t left = size;
    while (left > 0) {
      const ssize_t wrote = ::write(fd, bytes, left);
      if (wrote < 0 && errno == EINTR) continue;
      if (wrote < 0) {
        ok = false;
        why = std::generic_category().message(errno);
        break;
      }
      bytes += wrote;
      left -= static_cast<std::size_t>(wrote);
    }
    written = offset + static_cast<std::int64_t>(size);
  }
  // Seeking alone does not lengthen a file, so a hole at the end gets its size here.
  if (ok && ::ftruncate(fd, written) != 0) ok = false;
  ::fchmod(fd, mode);  // exactly the narrowed bits, whatever open() made of them
  ::close(fd);
  if (!ok) refuse("cannot write " + name + ": " + why);
}

}  // namespace

mode_t currentUmask() {
  // Linux 4.7 and later report it here; umask() itself cannot be read without setting it.
  std::FILE* status = std::fopen("/proc/self/status", "re");
  // Without an answer the strict mask 077 is assumed, which leaves access to the owner alone.
  if (status == nullptr) return 077;
  char line[256];
  mode_t mask = 077;
  while (std::fgets(line, sizeof line, status) != nullptr) {
    unsigned int value = 0;
    // The space in the format also matches a tab after the colon; "0022" is read as octal 022.
    if (std::sscanf(line, "Umask: %o", &value) == 1) {
      mask = static_cast<mode_t>(value & 0777);
      break;
    }
  }
  std::fclose(status);
  return mask;
}

void extract(const std::filesystem::path& archivePath, const std::filesystem::path& into, ExtractLimits limits) {
  std::unique_ptr<archive, ReaderFree> reader(archive_read_new());
  if (!reader) refuse("cannot read the archive");
  // Zip alone: the update format. Every other reader libarchive has is code that would run on
  // a download for nothing.
  archive_read_support_format_zip(reader.get());
  // What the install may keep: the umask's narrowing, and never writable by group or others
  // (the installed program must not be changeable by other local accounts).
  const mode_t allowed = 0777 & ~currentUmask() & ~mode_t{022};
  UnpackBudget budget{limits};
  if (archive_read_open_filename(reader.get(), archivePath.c_str(), 64 * 1024) != ARCHIVE_OK) {
    const char* why = archive_error_string(reader.get());
    refuse(std::string("cannot read the archive: ") + (why ? why : "unknown format"));
  }
  archive_entry* entry = nullptr;
  while (true) {
    const int status = archive_read_next_header(reader.get(), &entry);
    if (status == ARCHIVE_EOF) break;
    if (status < ARCHIVE_WARN) {
      const char* why = archive_error_string(reader.get());
      refuse(std::string("cannot read the archive: ") + (why ? why : "damaged"));
    }
    const char* rawName = archive_entry_pathname(entry);
    const std::filesystem::path relative = checkedPath(rawName);
    const std::string name = rawName;
    // Checked apart from the type, since such an entry can also report itself as a regular file.
    if (archive_entry_hardlink(entry) != nullptr) refuse("archive entry is a hard link: " + name);
    const mode_t type = archive_entry_filetype(entry);
    const mode_t bits = archive_entry_perm(entry) & 0777;  // never set-id or sticky bits
    // This entry is the target folder itself, such as "./"; it keeps its mode and costs no budget.
    if (relative == "." || relative.empty()) continue;
    budget.takeEntry(name);
    const mode_t folderMode = 0755 & allowed;
    if (type == AE_IFDIR) {
      // Owner access is forced so that later entries can be written inside, whatever modes the
      // archive or the umask gives.
      makeFolders(into, relative, folderMode | 0700);
      ::chmod((into / relative).c_str(), (bits | 0700) & (allowed | 0700));
    } else if (type == AE_IFREG) {
      makeFolders(into, relative.parent_path(), folderMode | 0700);
      // With umask 022, bits 0664 become 0644; with umask 077 they become 0600.
      writeEntry(reader.get(), into / relative, name, (bits | 0600) & (allowed | 0600), budget);
    } else if (type == AE_IFLNK) {
      refuse("archive entry is a symbolic link: " + name);
    } else {
      refuse("archive entry is not a file or folder: " + name);
    }
  }
}

// The file is hashed in 64 KiB pieces, so memory use does not grow with its size. Open and read
// failures are thrown as std::system_error, not as the UpdateError that extract() uses.
std::string sha256Hex(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), file.string());
  std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr);
  char buffer[64 * 1024];
  while (true) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      // Kept because close() may overwrite errno.
      const int error = errno;
      ::close(fd);
      throw std::system_error(error, std::generic_category(), file.string());
    }
    if (got == 0) break;
    EVP_DigestUpdate(context.get(), buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  unsigned char digest[32];
  unsigned int length = 0;
  EVP_DigestFinal_ex(context.get(), digest, &length);
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    // One digit per half byte, high half first: 0xa7 gives "a7".
    hex += "0123456789abcdef"[digest[i] >> 4];
    hex += "0123456789abcdef"[digest[i] & 0xf];
  }
  return hex;
}

}  // namespace corvane::app::platform::UpdateArchive
