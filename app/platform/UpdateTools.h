#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "app/async/Task.h"

namespace corvane::app::platform {

// Fetches an archive into an existing file (opened for writing, never following links), stopping
// as soon as more than `limit` bytes have arrived. Throws kit::TransportError when no answer came.
class ArchiveDownloader {
 public:
  struct Result {
    int status = 0;          // the HTTP status, 0 when the answer was not HTTP
    bool overLimit = false;  // stopped: more than `limit` bytes
  };
  virtual ~ArchiveDownloader() = default;
  virtual async::Task<Result> download(std::string url, std::filesystem::path file, std::uint64_t limit) = 0;
};

// Starts the installed application as a new process, which waits for `waitForPid` to end before
// it takes over. False when it could not be started.
class AppLauncher {
 public:
  virtual ~AppLauncher() = default;
  virtual bool launch(const std::filesystem::path& program, std::int64_t waitForPid) = 0;
};

}  // namespace corvane::app::platform
