/*
 * Keeps error reports as files in one folder and uploads them in batches. save() writes a report
 * under a time-stamped name and then trims the folder; entries() reads the files back in name
 * order; flush() loops over entries(), posts through the sender and deletes what is finished. The
 * mutex is not held while a post is awaited, so reports can be saved during an upload. Methods
 * ending in Locked expect the caller to hold it, and it cannot be locked twice by one thread.
 */
#include "app/platform/ReportStore.h"

#include <unistd.h>

#include <QStandardPaths>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>

#include "app/platform/ErrorDescription.h"
#include "app/platform/PlatformLog.h"
#include "app/platform/PrivateFiles.h"

namespace corvane::app::platform {

namespace {

// The largest stamp that still has 15 digits, so names keep sorting by time.
constexpr double maxStamp = 999999999999999.0;

// Zero-padding makes text order equal number order: 1700000000000 becomes "001700000000000". The
// UUID keeps names apart when two stamps are equal.
std::string fileName(double stamp) {
  char digits[32];
  std::snprintf(digits, sizeof digits, "%015.0f", stamp);
  return std::string(digits) + "-" + files::upperCaseUUID() + ".json";
}

void removeFile(const std::filesystem::path& file) { ::unlink(file.c_str()); }

// Clears the flag however flush() ends, also by an exception or cancellation; otherwise no later
// upload could start.
struct FlushingReset {
  std::atomic<bool>& flag;
  ~FlushingReset() { flag.store(false); }
};

// The parameters are taken by value so that they live in the coroutine's own frame while the post
// is awaited.
async::Task<ReportSendOutcome> sendBatch(std::shared_ptr<ReportSender> sender, std::vector<ClientErrorReport> batch,
                                         std::string path) {
  try {
    co_return co_await sender->send(std::move(batch), std::move(path));
  } catch (const async::CancelledError&) {
    // Cancellation must end the whole run and not count as a temporary failure.
    throw;
  } catch (...) {
    // Kept for the next flush.
    qCInfo(lcPlatform) << "error reports were not sent:" << reportMessage(std::current_exception()).c_str();
  }
  co_return ReportSendOutcome::temporary;
}

}  // namespace

ReportStore::ReportStore(std::filesystem::path directory, std::shared_ptr<const kit::KitClock> clock)
    : directory_(std::move(directory)), clock_(std::move(clock)) {}

std::filesystem::path ReportStore::defaultDirectory() {
  const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  return std::filesystem::path(data.toStdString()) / "CorvaneKit" / "client-errors";
}

bool ReportStore::save(const ClientErrorReport& report) {
  const std::string json = report.limited().json();
  std::lock_guard lock(mutex_);
  files::ensurePrivateFolder(directory_);
  double now = std::floor(clock_->now().time_since_epoch().count() * 1000.0);
  if (!std::isfinite(now)) now = 0;
  // Stamps rise even when the clock stands still or goes back: after 5000, a save at 4990 gets
  // 5001.
  const double stamp = std::min(std::max(now, lastSaved_ + 1), maxStamp);
  lastSaved_ = stamp;
  const bool written = files::writeAtomically(directory_, fileName(stamp), json);
  enforceLimitLocked();
  return written;
}

void ReportStore::enforceLimitLocked() {
  auto list = reportFilesLocked();
  if (list.size() <= maxStored) return;
  // Deletion order: unreadable files, then non-fatal reports, then crashes; oldest first in each.
  std::vector<std::pair<int, std::filesystem::path>> ranked;
  ranked.reserve(list.size());
  for (auto& file : list) {
    int rank = 0;
    if (auto text = files::readSmallFile(file, maxFileSize)) {
      if (auto report = ClientErrorReport::decode(*text)) rank = report->fatal ? 2 : 1;
    }
    ranked.emplace_back(rank, std::move(file));
  }
  // The list arrives oldest first, and a stable sort keeps that order within each rank. With 103
  // files, the first 3 are then removed.
  std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  const std::size_t excess = ranked.size() - maxStored;
  for (std::size_t i = 0; i < excess; ++i) removeFile(ranked[i].second);
}

std::vector<std::filesystem::path> ReportStore::reportFiles() const {
  std::lock_guard lock(mutex_);
  return reportFilesLocked();
}

std::vector<std::filesystem::path> ReportStore::reportFilesLocked() const {
  std::vector<std::filesystem::path> list;
  std::error_code error;
  std::filesystem::directory_iterator it(directory_, error);
  if (error) return list;
  for (const auto& entry : it) {
    const auto& file = entry.path();
    if (file.extension() == ".json" && !file.stem().empty()) list.push_back(file);
  }
  std::sort(list.begin(), list.end(),
            [](const auto& a, const auto& b) { return a.filename().string() < b.filename().string(); });
  return list;
}

std::vector<ReportStore::Entry> ReportStore::entries() {
  std::lock_guard lock(mutex_);
  std::vector<Entry> loaded;
  for (auto& file : reportFilesLocked()) {
    std::optional<ClientErrorReport> report;
    if (auto text = files::readSmallFile(file, maxFileSize)) report = ClientErrorReport::decode(*text);
    if (!report) {
      removeFile(file);
      continue;
    }
    loaded.push_back(Entry{std::move(file), std::move(*report)});
  }
  return loaded;
}

async::Task<std::size_t> ReportStore::flush(std::shared_ptr<ReportStore> store, std::shared_ptr<ReportSender> sender,
                                            std::string path) {
  // exchange() tests and sets in one step, so of two simultaneous calls only one gets past here.
  if (store->flushing_.exchange(true)) co_return store->reportFiles().size();
  FlushingReset reset{store->flushing_};
  // Files done with in this run. The set matters when a delete fails: the file would be listed
  // again, posted again and could keep the loop going without end.
  std::set<std::filesystem::path> finished;
  auto finish = [&](const std::filesystem::path& file) {
    removeFile(file);
    finished.insert(file);
  };
  bool stop = false;
  while (!stop) {
    std::vector<Entry> batch;
    // The folder is read anew each round, so reports saved during the upload are taken too.
    for (auto& entry : store->entries()) {
      if (finished.contains(entry.file)) continue;
      batch.push_back(std::move(entry));
      if (batch.size() == maxPerRequest) break;
    }
    if (batch.empty()) break;
    std::vector<ClientErrorReport> reports;
    for (const auto& entry : batch) reports.push_back(entry.report);
    const ReportSendOutcome outcome = co_await sendBatch(sender, std::move(reports), path);
    if (outcome == ReportSendOutcome::temporary) break;
    // A rejected batch of one is finished at once, since posting it report by report would only
    // repeat the same request.
    if (outcome == ReportSendOutcome::sent || batch.size() == 1) {
      for (const auto& entry : batch) finish(entry.file);
      continue;
    }
    // Rejected as a whole: one bad report must not hold back the others.
    for (const auto& entry : batch) {
      std::vector<ClientErrorReport> single{entry.report};
      const ReportSendOutcome alone = co_await sendBatch(sender, std::move(single), path);
      // Reports already finished stay deleted; this one and those after it wait for a later run.
      if (alone == ReportSendOutcome::temporary) {
        stop = true;
        break;
      }
      finish(entry.file);
    }
  }
  co_return store->reportFiles().size();
}

}  // namespace corvane::app::platform
