/*
 * Reads claimed crash files, removes those that cannot be read, and passes the rest to the current
 * handler as one batch.
 */
#include "app/platform/CrashSubscriber.h"

#include "app/platform/CrashFile.h"

namespace corvane::app::platform {

void CrashSubscriber::setHandler(Handler handler) {
  std::lock_guard guard(lock_);
  onCrashes_ = std::move(handler);
}

void CrashSubscriber::handle(const std::vector<std::filesystem::path>& claimedFiles) {
  std::vector<CrashDiagnosticInfo> crashes;
  for (const auto& file : claimedFiles) {
    if (auto crash = CrashFile::read(file)) {
      crashes.push_back(std::move(*crash));
    } else {
      CrashFile::remove(file);  // nothing in it can be reported, now or later
    }
  }
  deliver(std::move(crashes));
}

void CrashSubscriber::deliver(std::vector<CrashDiagnosticInfo> crashes) {
  if (crashes.empty()) return;
  Handler handler;
  {
    // The handler is copied under the lock and called outside it, so it may call setHandler itself
    // without deadlock.
    std::lock_guard guard(lock_);
    handler = onCrashes_;
  }
  if (handler) handler(std::move(crashes));
}

}  // namespace corvane::app::platform
