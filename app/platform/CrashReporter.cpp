/*
 * Turns errors of this run and crash files of earlier runs into stored reports and has them
 * uploaded. A crash passes from the claimed file through the subscriber to a detached task, which
 * runs recordCrashes; an error is made into a report on the calling thread and saved in a task.
 * Each of these paths ends in ReportStore::flush, which also takes up reports left from before.
 * The tasks share the store and sender by shared pointer, so they do not need the reporter itself
 * to stay alive, apart from recordCrashes, which holds it.
 */
#include "app/platform/CrashReporter.h"

#include "app/async/Run.h"
#include "app/platform/CrashCapture.h"
#include "app/platform/CrashDiagnosticInfo.h"
#include "app/platform/CrashFile.h"
#include "app/platform/CrashSubscriber.h"

namespace corvane::app::platform {

namespace {

// Parameters are taken by value because the task may run after the caller has returned; references
// would dangle.
async::Task<void> saveAndFlush(std::shared_ptr<ReportStore> store, std::shared_ptr<ReportSender> sender,
                               std::string path, ClientErrorReport report) {
  store->save(report);
  (void)co_await ReportStore::flush(std::move(store), std::move(sender), std::move(path));
}

async::Task<void> flushOnce(std::shared_ptr<ReportStore> store, std::shared_ptr<ReportSender> sender,
                            std::string path) {
  (void)co_await ReportStore::flush(std::move(store), std::move(sender), std::move(path));
}

async::Task<void> recordWhileAlive(std::weak_ptr<CrashReporter> weak, std::vector<CrashDiagnosticInfo> crashes) {
  // Locking keeps the reporter alive for the whole task. If it is already gone, the files stay
  // claimed under this pid, and a start after this process has ended frees them.
  auto reporter = weak.lock();
  if (!reporter) co_return;
  co_await CrashReporter::recordCrashes(std::move(reporter), std::move(crashes));
}

}  // namespace

// The store is built from setup_, not from the moved-from parameter, so setup_ must stay declared
// before store_.
CrashReporter::CrashReporter(Setup setup, async::Executor& executor)
    : setup_(std::move(setup)),
      executor_(executor),
      store_(std::make_shared<ReportStore>(setup_.directory.value_or(ReportStore::defaultDirectory()), setup_.clock)),
      subscriber_(std::make_unique<CrashSubscriber>()) {}

// Defined here because the header only declares CrashSubscriber, and unique_ptr needs the full
// type to delete it.
CrashReporter::~CrashReporter() = default;

std::shared_ptr<CrashReporter> CrashReporter::create(Setup setup, async::Executor& executor) {
  // The constructor is private, which rules out make_shared. Shared ownership is required, as
  // install() relies on weak_from_this.
  return std::shared_ptr<CrashReporter>(new CrashReporter(std::move(setup), executor));
}

void CrashReporter::install() {
  // The reporter owns the subscriber, so a shared pointer in the handler would form a cycle and
  // neither would be freed.
  std::weak_ptr<CrashReporter> weak = weak_from_this();
  async::Executor* executor = &executor_;
  subscriber_->setHandler([weak, executor](std::vector<CrashDiagnosticInfo> crashes) {
    if (weak.expired()) return;
    async::spawnDetached(*executor, recordWhileAlive(weak, std::move(crashes)));
  });
  const auto crashFolder = setup_.crashDirectory.value_or(CrashCapture::defaultDirectory());
  // Does nothing if capture was installed earlier, so crashDirectory must name the folder given
  // then for the claim below to find its files.
  CrashCapture::install(crashFolder, setup_.identity.build, setup_.identity.osVersion);
  // Has to follow setHandler, since crashes delivered without a handler are dropped. The files are
  // read on the calling thread; only saving and uploading are detached.
  subscriber_->handle(CrashFile::claimAll(crashFolder));
  async::spawnDetached(executor_, flushOnce(store_, setup_.api, setup_.path));
}

void CrashReporter::report(const std::exception_ptr& error, const std::optional<std::string>& route,
                           bool includeStack) {
  std::optional<std::string> stack;
  // Taken before any task starts, because the task would have a stack of its own.
  if (includeStack) stack = currentStack(1);
  report(reportMessage(error, setup_.describer), stack, route);
}

void CrashReporter::report(const std::string& message, const std::optional<std::string>& stack,
                           const std::optional<std::string>& route) {
  ClientErrorReport entry;
  entry.platform = setup_.identity.platform;
  entry.appVersion = setup_.identity.appVersion;
  entry.buildNumber = setup_.identity.build;
  entry.osVersion = setup_.identity.osVersion;
  entry.message = message;
  entry.stack = stack;
  entry.fatal = false;
  entry.route = route;
  // Stamped now, so a delay on the executor does not shift the reported time.
  entry.occurredAt = ClientErrorReport::timestamp(setup_.clock->now());
  async::spawnDetached(executor_, saveAndFlush(store_, setup_.api, setup_.path, std::move(entry)));
}

async::Task<std::size_t> CrashReporter::flush() { return ReportStore::flush(store_, setup_.api, setup_.path); }

std::vector<ReportStore::Entry> CrashReporter::pending() { return store_->entries(); }

async::Task<void> CrashReporter::recordCrashes(std::shared_ptr<CrashReporter> reporter,
                                               std::vector<CrashDiagnosticInfo> crashes) {
  const kit::ClientIdentity& identity = reporter->setup_.identity;
  for (const auto& crash : crashes) {
    ClientErrorReport entry;
    entry.platform = identity.platform;
    entry.appVersion = identity.appVersion;
    // The application may have been updated since the crash: a file naming build 412 is reported
    // as 412 even when build 415 is running.
    entry.buildNumber = crash.buildNumber.value_or(identity.build);
    entry.osVersion = crash.osVersion.value_or(identity.osVersion);
    entry.message = crash.summary();
    entry.stack = crash.callStackJSON;
    entry.fatal = true;
    entry.occurredAt = ClientErrorReport::timestamp(crash.occurredAt);
    const bool stored = reporter->store_->save(entry);
    if (crash.sourceFile) {
      // The crash file goes only once its report is on disk; otherwise the next start tries again.
      if (stored) {
        CrashFile::remove(*crash.sourceFile);
      } else {
        // Giving the name back now lets another start claim the file without waiting for this
        // process to end.
        CrashFile::release(*crash.sourceFile);
      }
    }
  }
  (void)co_await ReportStore::flush(reporter->store_, reporter->setup_.api, reporter->setup_.path);
}

}  // namespace corvane::app::platform
