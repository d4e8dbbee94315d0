#include "app/offline/NetworkPathMonitor.h"

#include <QMetaObject>

#include "app/offline/BackgroundSyncLog.h"

namespace corvane::app::offline {

namespace {

// The loaded backend's reachability information; none when no backend can be loaded.
QNetworkInformation* reachabilityInformation() {
  if (QNetworkInformation::instance() == nullptr &&
      !QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability)) {
    return nullptr;
  }
  QNetworkInformation* information = QNetworkInformation::instance();
  if (information == nullptr || !information->supports(QNetworkInformation::Feature::Reachability)) return nullptr;
  return information;
}

void report(const PathMonitor::Handler& handler, QNetworkInformation::Reachability reachability) {
  if (const auto satisfied = pathSatisfied(reachability)) handler(*satisfied);
}

}  // namespace

std::optional<bool> pathSatisfied(QNetworkInformation::Reachability reachability) noexcept {
  switch (reachability) {
    case QNetworkInformation::Reachability::Online:
    case QNetworkInformation::Reachability::Site:
      return true;
    case QNetworkInformation::Reachability::Local:
    case QNetworkInformation::Reachability::Disconnected:
      return false;
    case QNetworkInformation::Reachability::Unknown:
      return std::nullopt;
  }
  return std::nullopt;
}

NetworkPathMonitor::NetworkPathMonitor() = default;
NetworkPathMonitor::~NetworkPathMonitor() = default;

void NetworkPathMonitor::start(Handler handler) {
  if (relay_) return;
  QNetworkInformation* information = reachabilityInformation();
  if (information == nullptr) {
    qCInfo(lcBackgroundSync) << "no network information backend: the network path is not watched";
    return;
  }
  relay_ = std::make_unique<QObject>();
  QObject::connect(information, &QNetworkInformation::reachabilityChanged, relay_.get(),
                   [handler](QNetworkInformation::Reachability reachability) { report(handler, reachability); });
  // The current state after the caller's own start has returned, as every later report comes.
  QMetaObject::invokeMethod(
      relay_.get(), [handler, information] { report(handler, information->reachability()); }, Qt::QueuedConnection);
}

void NetworkPathMonitor::cancel() { relay_.reset(); }

}  // namespace corvane::app::offline
