#pragma once

#include <QNetworkInformation>
#include <QObject>
#include <memory>
#include <mutex>
#include <optional>

#include "app/offline/PathMonitor.h"

namespace corvane::app::offline {

// What a reachability says of the path: Online and Site are satisfied, Local and Disconnected are
// not, Unknown says nothing.
std::optional<bool> pathSatisfied(QNetworkInformation::Reachability reachability) noexcept;

// The path monitor on Qt's network information (the NetworkManager or GLib backend). Reports come
// on the main thread (whose event loop must run); with no backend nothing is reported. It may be
// started, cancelled and destroyed on any thread; after `cancel` no report begins (one being
// delivered on the main thread at that moment ends first).
class NetworkPathMonitor final : public PathMonitor {
 public:
  NetworkPathMonitor();
  ~NetworkPathMonitor() override;
  NetworkPathMonitor(const NetworkPathMonitor&) = delete;
  NetworkPathMonitor& operator=(const NetworkPathMonitor&) = delete;

  void start(Handler handler) override;
  void cancel() override;

 private:
  struct Watch;
  std::mutex mutex_;
  std::shared_ptr<Watch> watch_;
};

}  // namespace corvane::app::offline
