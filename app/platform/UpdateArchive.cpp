#include "app/platform/UpdateArchive.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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
  for (const auto& piece : path) {
    if (piece == "..") refuse(std::string("archive entry leaving the folder: ") + name);
  }
  return path.lexically_normal();
}

void makeFolders(const std::filesystem::path& into, const std::filesystem::path& relative, mode_t mode) {
  std::filesystem::path partial = into;
  for (const auto& piece : relative) {
    if (piece.empty() || piece == ".") continue;
    partial /= piece;
    if (::mkdir(partial.c_str(), mode) != 0) {
      struct stat info {};
      if (errno != EEXIST || ::lstat(partial.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        refuse("cannot make folder " + relative.string() + ": " + std::generic_category().message(errno));
      }
    }
  }
}

void writeEntry(archive* reader, const std::filesystem::path& target, const std::string& name, mode_t mode) {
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
    if (status < ARCHIVE_WARN) {
      ok = false;
      why = archive_error_string(reader) ? archive_error_string(reader) : "read error";
      break;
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
  if (ok && ::ftruncate(fd, written) != 0) ok = false;
  ::fchmod(fd, mode);  // the umask must not take bits the archive gave
  ::close(fd);
  if (!ok) refuse("cannot write " + name + ": " + why);
}

}  // namespace

void extract(const std::filesystem::path& archivePath, const std::filesystem::path& into) {
  std::unique_ptr<archive, ReaderFree> reader(archive_read_new());
  if (!reader) refuse("cannot read the archive");
  archive_read_support_filter_all(reader.get());
  archive_read_support_format_all(reader.get());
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
    if (archive_entry_hardlink(entry) != nullptr) refuse("archive entry is a hard link: " + name);
    const mode_t type = archive_entry_filetype(entry);
    const mode_t bits = archive_entry_perm(entry) & 0777;  // never set-id or sticky bits
    if (relative == "." || relative.empty()) continue;
    if (type == AE_IFDIR) {
      makeFolders(into, relative, 0755);
      ::chmod((into / relative).c_str(), bits | 0700);
    } else if (type == AE_IFREG) {
      makeFolders(into, relative.parent_path(), 0755);
      writeEntry(reader.get(), into / relative, name, bits | 0600);
    } else if (type == AE_IFLNK) {
      refuse("archive entry is a symbolic link: " + name);
    } else {
      refuse("archive entry is not a file or folder: " + name);
    }
  }
}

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
    hex += "0123456789abcdef"[digest[i] >> 4];
    hex += "0123456789abcdef"[digest[i] & 0xf];
  }
  return hex;
}

}  // namespace corvane::app::platform::UpdateArchive
