#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "app/platform/PrivateFiles.h"
#include "app/platform/TreeSwap.h"
#include "app/platform/Updater.h"

namespace corvane::app::platform {

namespace {

struct StagedTree {
  std::filesystem::path path;
  ~StagedTree() {
    std::error_code ignored;
    if (!path.empty()) std::filesystem::remove_all(path, ignored);
  }
};

}  // namespace

void Updater::install(const std::filesystem::path& newBundle, const std::filesystem::path& target) {
  // An archive without mode bits must not replace a working install.
  const auto bundle = AppBundle::read(newBundle);
  const auto program = bundle ? bundle->program() : std::nullopt;
  struct stat info {};
  if (!program || ::stat(program->c_str(), &info) != 0 || !S_ISREG(info.st_mode) || (info.st_mode & S_IXUSR) == 0) {
    throw UpdateError::installFailed("the new application's program is missing or not executable");
  }
  const std::filesystem::path relativeProgram = program->lexically_relative(newBundle);

  // Staged beside the target: the temporary folder may lie on another file system.
  StagedTree staged{target.parent_path() / ("." + target.filename().string() + ".update-" + files::upperCaseUUID())};
  std::error_code error;
  std::filesystem::copy(newBundle, staged.path, std::filesystem::copy_options::recursive, error);
  if (error) throw UpdateError::installFailed("cannot stage the new application: " + error.message());
  swapTrees(staged.path, target);
  // `staged` now holds the old tree and goes with it.

  const std::filesystem::path work = newBundle.parent_path().parent_path();
  if (work.parent_path() == temporaryFolder() && work.filename().string().starts_with("corvane-update-")) {
    std::filesystem::remove_all(work, error);
  }

  if (setup_.launcher) setup_.launcher->launch(target / relativeProgram, static_cast<std::int64_t>(::getpid()));
  if (setup_.mainThread != nullptr && setup_.quit) setup_.mainThread->post(setup_.quit);
}

}  // namespace corvane::app::platform
