// Unpacking an update archive: only zip, modes narrowed, and bounded in size and entries.
#include "app/platform/UpdateArchive.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <fstream>
#include <initializer_list>
#include <string>
#include <utility>

#include "app/platform/UpdateError.h"
#include "app/platform/tests/ArchiveMaker.h"
#include "app/platform/tests/PlatformFixture.h"

namespace corvane::app::platform {
namespace {

using testing::ArchiveEntry;
using testing::fileEntry;

class UpdateArchiveTest : public ::testing::Test {
 protected:
  // Writes the archive's bytes and unpacks them into a new folder; the error text, or "".
  std::string unpack(const std::string& bytes, UpdateArchive::ExtractLimits limits = {}) {
    const std::filesystem::path file = temp.path() / "archive.zip";
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
    std::filesystem::remove_all(into());
    std::filesystem::create_directory(into());
    try {
      UpdateArchive::extract(file, into(), limits);
    } catch (const UpdateError& error) {
      return error.what();
    }
    return "";
  }
  std::filesystem::path into() const { return temp.path() / "unpacked"; }
  unsigned modeOf(const std::string& relative) const {
    struct stat info {};
    if (::lstat((into() / relative).c_str(), &info) != 0) return 0xffff;
    return info.st_mode & 07777;
  }

  testing::TempFolder temp;
};

// Sets the process's umask for the life of the object.
class UpdateArchiveUmask {
 public:
  explicit UpdateArchiveUmask(mode_t mask) : old_(::umask(mask)) {}
  ~UpdateArchiveUmask() { ::umask(old_); }
  UpdateArchiveUmask(const UpdateArchiveUmask&) = delete;
  UpdateArchiveUmask& operator=(const UpdateArchiveUmask&) = delete;

 private:
  mode_t old_;
};

TEST_F(UpdateArchiveTest, ModesAreNarrowedByTheUmaskAndNeverWritableByOthers) {
  const std::string archive = testing::makeArchive({
      {"App", ArchiveEntry::Type::folder, "", 0777},
      fileEntry("App/open", "x", 0777),
      fileEntry("App/group-writable", "x", 0664),
      fileEntry("App/private", "x", 0600),
      fileEntry("App/setuid", "x", 04755),
      fileEntry("App/inner/file", "x", 0644),
  });
  struct Case {
    const char* path;
    unsigned under022;
    unsigned under027;
  };
  const Case cases[] = {
      {"App", 0755, 0750},
      {"App/open", 0755, 0750},
      {"App/group-writable", 0644, 0640},
      {"App/private", 0600, 0600},
      {"App/setuid", 0755, 0750},
      {"App/inner", 0755, 0750},
      {"App/inner/file", 0644, 0640},
  };
  for (const mode_t mask : {mode_t{022}, mode_t{027}}) {
    const UpdateArchiveUmask scoped(mask);
    EXPECT_EQ(UpdateArchive::currentUmask(), mask);
    ASSERT_EQ(unpack(archive), "");
    for (const Case& c : cases) {
      EXPECT_EQ(modeOf(c.path), mask == 022 ? c.under022 : c.under027) << c.path << " umask " << std::oct << mask;
    }
  }
  // Even a process that lets everyone write keeps group and others out.
  const UpdateArchiveUmask open(0);
  ASSERT_EQ(unpack(archive), "");
  EXPECT_EQ(modeOf("App/open"), 0755u);
  EXPECT_EQ(modeOf("App"), 0755u);
}

// A stored zip of one file written by a system without Unix modes ("version made by" MS-DOS,
// external attributes 0), as some zip tools make them.
std::string zipWithoutUnixModes(const std::string& name, const std::string& content) {
  std::uint32_t crc = 0xffffffffu;
  for (const char c : content) {
    crc ^= static_cast<unsigned char>(c);
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
  }
  crc = ~crc;
  std::string out;
  // Little-endian fields: each value with its width in bytes.
  const auto put = [&out](std::initializer_list<std::pair<std::uint32_t, int>> fields) {
    for (const auto& [value, width] : fields) {
      for (int i = 0; i < width; ++i) out += static_cast<char>((value >> (8 * i)) & 0xff);
    }
  };
  const auto size = static_cast<std::uint32_t>(content.size());
  const auto nameSize = static_cast<std::uint32_t>(name.size());
  // Local file header: signature, version needed, flags, method (stored), time, date, CRC, sizes,
  // name length, extra length.
  put({{0x04034b50, 4},
       {10, 2},
       {0, 2},
       {0, 2},
       {0, 2},
       {0x21, 2},
       {crc, 4},
       {size, 4},
       {size, 4},
       {nameSize, 2},
       {0, 2}});
  out += name + content;
  const auto directory = static_cast<std::uint32_t>(out.size());
  // Central directory: made by MS-DOS (version 2.0, host 0), ..., external attributes 0.
  put({{0x02014b50, 4},
       {20, 2},
       {10, 2},
       {0, 2},
       {0, 2},
       {0, 2},
       {0x21, 2},
       {crc, 4},
       {size, 4},
       {size, 4},
       {nameSize, 2},
       {0, 2},
       {0, 2},
       {0, 2},
       {0, 2},
       {0, 4},
       {0, 4}});
  out += name;
  const auto directorySize = static_cast<std::uint32_t>(out.size()) - directory;
  put({{0x06054b50, 4}, {0, 2}, {0, 2}, {1, 2}, {1, 2}, {directorySize, 4}, {directory, 4}, {0, 2}});
  return out;
}

TEST_F(UpdateArchiveTest, AnEntryWithoutUnixModesGetsTheUmasksDefault) {
  for (const mode_t mask : {mode_t{022}, mode_t{027}, mode_t{0}}) {
    const UpdateArchiveUmask scoped(mask);
    ASSERT_EQ(unpack(zipWithoutUnixModes("plain.txt", "hello")), "");
    EXPECT_EQ(modeOf("plain.txt"), mask == 027 ? 0640u : 0644u) << std::oct << mask;
  }
}

TEST_F(UpdateArchiveTest, OnlyZipIsRead) {
  const std::vector<ArchiveEntry> entries{fileEntry("App/file", "x")};
  EXPECT_EQ(unpack(testing::makeArchive(entries, true)), "");
  const std::string tar = unpack(testing::makeArchive(entries, false));
  EXPECT_EQ(tar.rfind("installFailed(\"cannot read the archive", 0), 0u) << tar;
  EXPECT_FALSE(std::filesystem::exists(into() / "App"));
}

TEST_F(UpdateArchiveTest, ABombStopsAtTheLimits) {
  std::vector<ArchiveEntry> many;
  for (int i = 0; i < 6; ++i) many.push_back(fileEntry("App/f" + std::to_string(i), "x"));
  const std::string entries = unpack(testing::makeArchive(many), {1 << 20, 5});
  EXPECT_EQ(entries, "installFailed(\"archive holds too many entries (more than 5), at App/f5\")");
  EXPECT_EQ(unpack(testing::makeArchive(many), {1 << 20, 6}), "");

  // Highly compressible: a small archive that unpacks large.
  const std::string zeros(300'000, '\0');
  const std::string bomb = testing::makeArchive({fileEntry("App/a", zeros), fileEntry("App/b", zeros)});
  EXPECT_LT(bomb.size(), std::size_t{10'000});
  EXPECT_EQ(unpack(bomb, {500'000, 100}), "installFailed(\"archive unpacks to more than 500000 bytes, at App/b\")");
  EXPECT_EQ(unpack(bomb, {600'000, 100}), "");
}

}  // namespace
}  // namespace corvane::app::platform
