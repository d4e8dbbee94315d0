#pragma once

#include <chrono>
#include <memory>

#include "app/platform/UpdateTools.h"

namespace corvane::app::platform {

// Downloads over QNetworkAccessManager on a network thread of its own, writing each piece to the
// file as it arrives. A transfer that stalls for `transferTimeout` fails as timed out, one that is
// cut before its end fails as a transport failure (kit::TransportError), never as an answer; a
// cancelled download is aborted and fails with async::CancelledError.
class NetworkArchiveDownloader final : public ArchiveDownloader {
 public:
  static constexpr std::chrono::milliseconds defaultTransferTimeout{60'000};

  explicit NetworkArchiveDownloader(std::chrono::milliseconds transferTimeout = defaultTransferTimeout);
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
