#pragma once

#include <filesystem>
#include <string>

namespace corvane::app::platform {

// Writes one small crash file when the process dies of a fault (SIGSEGV, SIGBUS, SIGILL, SIGFPE,
// SIGABRT, SIGTRAP) or an uncaught exception, for CrashReporter to report at the next start.
// Only the first fault of a process writes; the process then dies by the same signal with the
// default action. The handlers use async-signal-safe calls only: everything else (the folder,
// the loaded images, the alternate stack) is prepared by install().
//
// WARNING: signal handlers are process-wide, so this is the one place of the application with
// process-wide state; it is set once, by install(), before other threads start.
class CrashCapture {
 public:
  // "CorvaneKit/crashes" in the user's data folder.
  static std::filesystem::path defaultDirectory();

  // Call at the top of main. Creates `folder` (0700), records the build and system version that
  // crash files name, and installs the handlers and the terminate handler. Later calls do
  // nothing. False when the folder could not be made (nothing is installed then).
  static bool install(const std::filesystem::path& folder, const std::string& build, const std::string& osVersion);
  static bool isInstalled();
  // The folder install() was given, or empty.
  static std::filesystem::path folder();
};

}  // namespace corvane::app::platform
