#pragma once

#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/async/Executor.h"
#include "app/async/Task.h"
#include "app/kit/http/ClientIdentity.h"
#include "app/kit/http/KitClock.h"
#include "app/platform/APIErrorMessage.h"
#include "app/platform/ErrorDescription.h"
#include "app/platform/ReportSender.h"
#include "app/platform/ReportStore.h"

namespace corvane::app::platform {

struct CrashDiagnosticInfo;
class CrashSubscriber;

// The application's error reports: non-fatal errors and messages, and the crashes of earlier runs,
// kept as files and posted in batches. Never fails towards its caller and never blocks it: saving
// and uploading run as detached tasks on the given executor. Fields never change after creation.
class CrashReporter : public std::enable_shared_from_this<CrashReporter> {
 public:
  static constexpr std::size_t maxPerRequest = ReportStore::maxPerRequest;
  static constexpr std::size_t maxStored = ReportStore::maxStored;

  struct Setup {
    // The application's: an APIReportSender over a client without a sign-in session.
    std::shared_ptr<ReportSender> api;
    std::string path = "/public/client-errors";
    // Absent: ReportStore::defaultDirectory() and CrashCapture::defaultDirectory().
    std::optional<std::filesystem::path> directory;
    std::optional<std::filesystem::path> crashDirectory;
    kit::ClientIdentity identity;
    std::shared_ptr<const kit::KitClock> clock = std::make_shared<kit::SystemClock>();
    // Describes the errors of layers below before the general rule: the API client's by default.
    ErrorDescriber describer = describeAPIError;
  };

  // Touches no file and starts nothing. `executor` must outlive every task the reporter starts.
  static std::shared_ptr<CrashReporter> create(Setup setup, async::Executor& executor);
  ~CrashReporter();

  // Once, after start-up: makes sure the crash capture is installed, hands the crash files of
  // earlier runs over as crash reports (each file is deleted once its report is stored) and
  // starts one upload.
  void install();

  // Reports an error: its message (reportMessage), with the calling thread's stack when
  // `includeStack` is set.
  void report(const std::exception_ptr& error, const std::optional<std::string>& route, bool includeStack);
  // Reports a text as a non-fatal report of now; saves and uploads in the background.
  void report(const std::string& message, const std::optional<std::string>& stack,
              const std::optional<std::string>& route);

  // One upload; gives the number of report files left.
  async::Task<std::size_t> flush();
  // The stored reports, oldest first (unreadable files are deleted on the way).
  std::vector<ReportStore::Entry> pending();

  // Saves one fatal report per crash, then runs one upload.
  static async::Task<void> recordCrashes(std::shared_ptr<CrashReporter> reporter,
                                         std::vector<CrashDiagnosticInfo> crashes);

  const std::shared_ptr<ReportStore>& store() const noexcept { return store_; }
  const kit::ClientIdentity& identity() const noexcept { return setup_.identity; }
  CrashSubscriber& subscriber() noexcept { return *subscriber_; }

 private:
  CrashReporter(Setup setup, async::Executor& executor);

  const Setup setup_;
  async::Executor& executor_;
  const std::shared_ptr<ReportStore> store_;
  const std::unique_ptr<CrashSubscriber> subscriber_;
};

}  // namespace corvane::app::platform
