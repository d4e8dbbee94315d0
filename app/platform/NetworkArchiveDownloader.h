#pragma once

#include <memory>

#include "app/platform/UpdateTools.h"

namespace corvane::app::platform {

// Downloads over QNetworkAccessManager on a network thread of its own, writing each piece to the
// file as it arrives.
class NetworkArchiveDownloader final : public ArchiveDownloader {
 public:
  NetworkArchiveDownloader();
  ~NetworkArchiveDownloader() override;

  async::Task<Result> download(std::string url, std::filesystem::path file, std::uint64_t limit) override;

  struct Thread;

 private:
  std::shared_ptr<Thread> thread_;
};

// Starts the program with QProcess::startDetached and "--wait-for-pid <pid>".
class ProcessLauncher final : public AppLauncher {
 public:
  bool launch(const std::filesystem::path& program, std::int64_t waitForPid) override;
};

}  // namespace corvane::app::platform
