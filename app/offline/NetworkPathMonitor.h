#pragma once

#include <QNetworkInformation>
#include <QObject>
#include <memory>
#include <optional>

#include "app/offline/PathMonitor.h"

namespace corvane::app::offline {

// What a reachability says of the path: Online and Site are satisfied, Local and Disconnected are
// not, Unknown says nothing.
std::optional<bool> pathSatisfied(QNetworkInformation::Reachability reachability) noexcept;

// The path monitor on Qt's network information (the NetworkManager or GLib backend). Reports come
// on the main thread; with no backend nothing is reported. Start, cancel and destroy it on the
// main thread.
class NetworkPathMonitor final : public PathMonitor {
 public:
  NetworkPathMonitor();
  ~NetworkPathMonitor() override;
  NetworkPathMonitor(const NetworkPathMonitor&) = delete;
  NetworkPathMonitor& operator=(const NetworkPathMonitor&) = delete;

  void start(Handler handler) override;
  void cancel() override;

 private:
  // Receives the backend's signals while started; deleting it drops them and any queued report.
  std::unique_ptr<QObject> relay_;
};

}  // namespace corvane::app::offline
