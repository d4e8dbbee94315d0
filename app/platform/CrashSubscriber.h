#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <vector>

#include "app/platform/CrashDiagnosticInfo.h"

namespace corvane::app::platform {

// Receives the crash files of earlier runs and hands their crashes, all at once, to a handler
// that may be set from any thread. Crashes that arrive while no handler is set are dropped.
class CrashSubscriber {
 public:
  using Handler = std::function<void(std::vector<CrashDiagnosticInfo>)>;

  void setHandler(Handler handler);

  // Reads the claimed crash files in order (unreadable ones give nothing) and calls the handler,
  // outside the lock, with every crash found, when there is at least one.
  void handle(const std::vector<std::filesystem::path>& claimedFiles);
  // The same for crashes already read.
  void deliver(std::vector<CrashDiagnosticInfo> crashes);

 private:
  std::mutex lock_;
  Handler onCrashes_;
};

}  // namespace corvane::app::platform
