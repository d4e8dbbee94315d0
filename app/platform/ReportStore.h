#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/async/Task.h"
#include "app/kit/http/KitClock.h"
#include "app/platform/ClientErrorReport.h"
#include "app/platform/ReportSender.h"

namespace corvane::app::platform {

// The folder of report files and the upload loop. Each report is one file named
// "<15-digit millisecond stamp>-<UUID>.json", so name order is saving order. Only ".json" files
// count; file-system failures are never passed on (a report that cannot be written is lost).
// Safe to use from any thread; one upload runs at a time.
class ReportStore {
 public:
  static constexpr std::size_t maxPerRequest = 20;
  static constexpr std::size_t maxStored = 100;
  // Larger files were not written by us: they read as unreadable.
  static constexpr std::size_t maxFileSize = 1 << 20;

  struct Entry {
    std::filesystem::path file;
    ClientErrorReport report;
  };

  ReportStore(std::filesystem::path directory, std::shared_ptr<const kit::KitClock> clock);

  // "CorvaneKit/client-errors" in the user's data folder ($XDG_DATA_HOME or ~/.local/share).
  static std::filesystem::path defaultDirectory();

  const std::filesystem::path& directory() const noexcept { return directory_; }

  // Stores `report.limited()` as a new file, then keeps at most 100 files: unreadable ones go
  // first, then non-fatal reports, then crashes, oldest first within each. True when the report
  // is on disk.
  bool save(const ClientErrorReport& report);

  // The report files, oldest first; an unreadable folder gives none.
  std::vector<std::filesystem::path> reportFiles() const;
  // Every stored report, oldest first; files that cannot be read or decoded are deleted.
  std::vector<Entry> entries();

  // One upload run: batches of 20, oldest first, through `sender` to `path`. Sent reports are
  // deleted; a temporary failure stops the run and keeps every file; a rejected batch is posted
  // again report by report. While a run is going, another returns at once. Gives the number of
  // report files left.
  static async::Task<std::size_t> flush(std::shared_ptr<ReportStore> store, std::shared_ptr<ReportSender> sender,
                                        std::string path);

 private:
  std::vector<std::filesystem::path> reportFilesLocked() const;
  void enforceLimitLocked();

  const std::filesystem::path directory_;
  const std::shared_ptr<const kit::KitClock> clock_;
  mutable std::mutex mutex_;  // the folder's content and lastSaved_
  double lastSaved_ = 0;
  std::atomic<bool> flushing_{false};
};

}  // namespace corvane::app::platform
