/*
 * Carries an update from the feed request to an unpacked, identified bundle. check fetches and
 * decodes the feed, records the time and lets evaluate judge signature, build and system;
 * checkIfDue wraps it for scheduled use and swallows failures other than cancellation. download
 * takes a feed, verifies it again, and works inside a new private folder in a fixed order: fetch,
 * size, SHA-256, unpack, identity. Nothing is unpacked before the hash matches, and the folder
 * survives only when every step succeeded.
 */
#include "app/platform/Updater.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <cctype>
#include <charconv>
#include <nlohmann/json.hpp>
#include <system_error>

#include "app/platform/ErrorDescription.h"
#include "app/platform/NetworkArchiveDownloader.h"
#include "app/platform/PlatformLog.h"
#include "app/platform/PrivateFiles.h"
#include "app/platform/UpdateArchive.h"

namespace corvane::app::platform {

namespace {

constexpr const char* workPrefix = "corvane-update-";

// Removes the work folder when the download does not get to hand it over.
struct WorkFolder {
  std::filesystem::path path;
  // Set only at the very end of download, so an exception or the destruction of a suspended task
  // still removes the folder.
  bool keep = false;
  ~WorkFolder() {
    if (!keep && !path.empty()) {
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
    }
  }
};

// The bundles in `folder`: its top-level folders that hold "bundle.json".
std::vector<std::filesystem::path> bundlesIn(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> found;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    // is_directory follows links, hence the separate link test; symlink_status likewise refuses a
    // "bundle.json" that is itself a link.
    if (entry.is_directory() && !entry.is_symlink() &&
        std::filesystem::is_regular_file(std::filesystem::symlink_status(entry.path() / AppBundle::settingsFile))) {
      found.push_back(entry.path());
    }
  }
  return found;
}

}  // namespace

SystemVersion SystemVersion::parse(const std::string& text) {
  std::int64_t pieces[3] = {0, 0, 0};
  int index = 0;
  std::size_t start = 0;
  // For "15.2" the last piece ends at 4, the text's size, so start becomes 5 and the loop stops
  // with 15.2.0. Pieces after the third are ignored.
  while (start <= text.size() && index < 3) {
    const std::size_t end = std::min(text.find('.', start), text.size());
    const std::string_view piece(text.data() + start, end - start);
    if (!piece.empty()) {
      std::int64_t value = 0;
      const auto [stop, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
      // The whole piece must be digits from_chars can use: "4b" counts as 0, not 4.
      pieces[index++] = (error == std::errc() && stop == piece.data() + piece.size()) ? value : 0;
    }
    start = end + 1;
  }
  return SystemVersion{pieces[0], pieces[1], pieces[2]};
}

// setup_ is declared first and so initialised first; the other members read it, not the moved-from
// parameter. value_or evaluates its argument in either case, so the verifier must be set even when
// a schedule is given.
Updater::Updater(Setup setup)
    : setup_(std::move(setup)),
      schedule_(setup_.schedule.value_or(UpdateSchedule(setup_.verifier->product(), UpdateSchedule::oneDay))),
      currentBuild_(buildNumber(setup_.bundle.version)),
      bundleID_(setup_.bundle.identifier.value_or("")),
      teamID_(setup_.bundle.teamIdentifier.value_or("")) {
  if (!setup_.downloader) setup_.downloader = std::make_shared<NetworkArchiveDownloader>();
  if (!setup_.launcher) setup_.launcher = std::make_shared<ProcessLauncher>();
}

std::int64_t Updater::buildNumber(const std::optional<std::string>& version) {
  if (!version || version->empty()) return 0;
  std::string_view text(*version);
  bool negative = false;
  if (text.front() == '+' || text.front() == '-') {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // from_chars accepts a minus sign itself, so without this test "+-5" would pass as -5. A version
  // such as "1.2" gives 0, below any feed build from 1 up.
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return 0;
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return 0;
  return negative ? -value : value;
}

async::Task<std::optional<UpdateCheck>> Updater::checkIfDue() {
  if (!schedule_.isDue(setup_.clock->now())) co_return std::nullopt;
  try {
    co_return co_await check();
  } catch (const async::CancelledError&) {
    throw;
  } catch (...) {
    // A scheduled check that fails offers nothing; the next one tries again.
    qCInfo(lcPlatform) << "the update check failed:" << reportMessage(std::current_exception()).c_str();
  }
  co_return std::nullopt;
}

async::Task<UpdateCheck> Updater::check() {
  kit::HTTPRequest request;
  request.method = "GET";
  request.url = setup_.feedURL;
  request.headers = {{"Cache-Control", "no-cache"}, {"Accept", "application/json"}};
  request.timeout = feedTimeoutSeconds;
  const kit::HTTPResponse response = co_await setup_.transport->send(std::move(request));
  if (response.status != 200) throw UpdateError::downloadFailed("feed HTTP " + std::to_string(response.status));
  const UpdateFeed feed =
      UpdateFeed::decode(std::string_view(reinterpret_cast<const char*>(response.body.data()), response.body.size()));
  // Recorded after decoding but before evaluating: a failed fetch or an unreadable feed leaves the
  // check due, while a bad signature or a system that is too old waits out the interval.
  schedule_.markChecked(setup_.clock->now());
  co_return evaluate(feed, SystemVersion::parse(setup_.osVersion));
}

UpdateCheck Updater::evaluate(const UpdateFeed& feed, const SystemVersion& os) const {
  // Comes first, so no decision rests on fields that have not been verified.
  if (!setup_.verifier->verify(feed)) throw UpdateError::badSignature();
  // With build 42 running, a feed for 42 or less is up to date whatever system it asks for; only a
  // feed for 43 or more can throw needsNewerSystem.
  if (feed.build <= currentBuild_) return UpdateCheck::upToDate();
  if (os < SystemVersion::parse(feed.minimumSystemVersion)) {
    throw UpdateError::needsNewerSystem(feed.minimumSystemVersion);
  }
  return UpdateCheck::offering(feed);
}

std::filesystem::path Updater::temporaryFolder() const {
  if (!setup_.temporaryFolder.empty()) return setup_.temporaryFolder;
  return std::filesystem::path(QDir::tempPath().toStdString());
}

async::Task<std::filesystem::path> Updater::download(UpdateFeed feed) {
  // Verified again because the feed is the caller's argument and need not have passed through
  // evaluate.
  if (!setup_.verifier->verify(feed)) throw UpdateError::badSignature();
  // Cast to unsigned, -1 would become a limit of 18446744073709551615 bytes.
  if (feed.size < 0) throw UpdateError::checksumMismatch();

  WorkFolder work{temporaryFolder() / (std::string(workPrefix) + files::upperCaseUUID())};
  // mkdir fails when the name already exists, even as a link, so success means a new folder that
  // only this user can enter.
  if (::mkdir(work.path.c_str(), 0700) != 0) {
    // Saved first, since later calls may change errno.
    const int error = errno;
    work.path.clear();  // not ours: never remove it
    throw std::system_error(error, std::generic_category(), "cannot make the update folder");
  }
  const std::filesystem::path archive = work.path / "archive";
  // The downloader expects an existing file and opens it by path, so this only creates it,
  // readable and writable by the owner alone, and closes it again.
  const int fd = ::open(archive.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "cannot make the archive file");
  ::close(fd);

  const auto limit = static_cast<std::uint64_t>(feed.size);
  const ArchiveDownloader::Result result = co_await setup_.downloader->download(feed.url, archive, limit);
  if (result.status != 200) throw UpdateError::downloadFailed("archive");
  if (result.overLimit) throw UpdateError::checksumMismatch();

  std::error_code error;
  const auto length = std::filesystem::file_size(archive, error);
  if (error) throw std::system_error(error, "cannot read the archive");
  // Catches a download that ended short, before the cost of hashing it.
  if (length != limit) throw UpdateError::checksumMismatch();
  std::string expected = feed.sha256;
  // sha256Hex gives lower-case digits, while the feed may spell them in upper case.
  for (char& c : expected) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (UpdateArchive::sha256Hex(archive) != expected) throw UpdateError::checksumMismatch();

  const std::filesystem::path unpacked = work.path / "unpacked";
  if (::mkdir(unpacked.c_str(), 0700) != 0) {
    throw std::system_error(errno, std::generic_category(), "cannot make the unpack folder");
  }
  UpdateArchive::extract(archive, unpacked);
  // Frees the space early. A failure does not matter, as the archive lies beside `unpacked` and is
  // not searched for bundles.
  std::filesystem::remove(archive, error);

  const auto bundles = bundlesIn(unpacked);
  if (bundles.size() != 1) throw UpdateError::installFailed("archive must hold one app");
  checkBundleIdentity(bundles.front(), bundleID_, teamID_);
  // From here the folder is the caller's to remove; the returned bundle lies two levels below it,
  // as unpacked/<bundle>.
  work.keep = true;
  co_return bundles.front();
}

void Updater::checkBundleIdentity(const std::filesystem::path& bundle, const std::string& bundleID,
                                  const std::string& team) {
  const auto read = AppBundle::read(bundle);
  if (!read) throw UpdateError::bundleIdentityInvalid("unreadable");
  // The constructor turns a missing id or team into "", so without this test a new bundle with
  // empty names would match ours.
  if (bundleID.empty() || team.empty()) throw UpdateError::bundleIdentityInvalid("requirement");
  // Both fields may be absent in the new bundle; an absent one equals no string and so counts as a
  // mismatch.
  if (read->identifier != bundleID || read->teamIdentifier != team) throw UpdateError::bundleIdentityMismatch();
}

}  // namespace corvane::app::platform
