// The lock on the stores' folder: one holder at a time (another open of the file in this process
// counts as another holder, as another process would), released with its holder, made private and
// never through a link.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <system_error>

#include "app/kit/secrets/StoreFolderLock.h"
#include "app/kit/secrets/tests/StoreFixture.h"

namespace corvane::app::kit {
namespace {

unsigned modeBits(const std::filesystem::path& path) {
  struct stat status {};
  EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
  return status.st_mode & 07777;
}

TEST(StoreFolderLock, OneHolderAtATimeUntilItGoes) {
  testing::StoreFixture fixture;
  const auto folder = fixture.root / "Corvane Chat" / "chat";
  std::optional<StoreFolderLock> first = StoreFolderLock::take(folder);
  ASSERT_TRUE(first);
  EXPECT_EQ(modeBits(folder), 0700u);
  EXPECT_EQ(modeBits(folder / StoreFolderLock::fileName), 0600u);
  EXPECT_FALSE(StoreFolderLock::take(folder)) << "held";

  // Moved, it still holds; gone, the next holder takes it.
  StoreFolderLock moved = std::move(*first);
  first.reset();
  EXPECT_FALSE(StoreFolderLock::take(folder));
  { const StoreFolderLock ending = std::move(moved); }
  EXPECT_TRUE(StoreFolderLock::take(folder));
}

TEST(StoreFolderLock, ALinkInThePlaceOfTheLockFileIsRefused) {
  testing::StoreFixture fixture;
  const auto folder = fixture.root / "chat";
  std::filesystem::create_directories(folder);
  const auto elsewhere = fixture.root / "elsewhere";
  std::filesystem::create_symlink(elsewhere, folder / StoreFolderLock::fileName);
  EXPECT_THROW((void)StoreFolderLock::take(folder), std::system_error);
  EXPECT_FALSE(std::filesystem::exists(elsewhere));
}

}  // namespace
}  // namespace corvane::app::kit
