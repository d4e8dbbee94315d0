/*
 * Forwards Qt's reachability changes to a handler as a yes or no. Each start makes a Watch shared
 * by the signal connection, the queued first report and the monitor, plus a relay object living on
 * the thread of Qt's network information, where the reports run. The mutex guards only which Watch
 * is current and is not held while the handler is called from deliver. Cancelling detaches the
 * Watch, marks it dead and lets the relay's own thread delete it.
 */
#include "app/offline/NetworkPathMonitor.h"

#include <QMetaObject>
#include <atomic>

#include "app/offline/BackgroundSyncLog.h"

namespace corvane::app::offline {

namespace {

// The loaded backend's reachability information; none when no backend can be loaded.
QNetworkInformation* reachabilityInformation() {
  // An instance that is already loaded is reused; loading is tried only when there is none.
  if (QNetworkInformation::instance() == nullptr &&
      !QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability)) {
    return nullptr;
  }
  QNetworkInformation* information = QNetworkInformation::instance();
  if (information == nullptr || !information->supports(QNetworkInformation::Feature::Reachability)) return nullptr;
  return information;
}

void report(const PathMonitor::Handler& handler, QNetworkInformation::Reachability reachability) {
  // Unknown makes no call at all, so the last state reported stands.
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
  // Reached only by a value outside the enumerators; it counts as unknown.
  return std::nullopt;
}

// One start: the handler while it is live, and the object on the main thread that receives the
// backend's signals.
struct NetworkPathMonitor::Watch {
  PathMonitor::Handler handler;
  // Atomic because cancel may clear it on one thread while deliver reads it on another.
  std::atomic<bool> live{true};
  // Has no parent, so cancel has to delete it.
  QObject* relay = nullptr;

  void deliver(QNetworkInformation::Reachability reachability) const {
    if (live.load()) report(handler, reachability);
  }
};

NetworkPathMonitor::NetworkPathMonitor() = default;
NetworkPathMonitor::~NetworkPathMonitor() { cancel(); }

void NetworkPathMonitor::start(Handler handler) {
  const std::lock_guard lock(mutex_);
  // A second start without a cancel keeps the first handler and drops the new one.
  if (watch_) return;
  QNetworkInformation* information = reachabilityInformation();
  if (information == nullptr) {
    qCInfo(lcBackgroundSync) << "no network information backend: the network path is not watched";
    // watch_ stays empty here, so a later start looks for a backend again.
    return;
  }
  auto watch = std::make_shared<Watch>();
  watch->handler = std::move(handler);
  watch->relay = new QObject();
  // Done before connecting, because the relay's thread decides where the connected function runs.
  watch->relay->moveToThread(information->thread());
  // The relay is the connection's context: deleting it ends the connection and releases the Watch
  // the function holds.
  QObject::connect(information, &QNetworkInformation::reachabilityChanged, watch->relay,
                   [watch](QNetworkInformation::Reachability reachability) { watch->deliver(reachability); });
  // The current state, on the main thread as every later report.
  QMetaObject::invokeMethod(
      watch->relay, [watch, information] { watch->deliver(information->reachability()); }, Qt::QueuedConnection);
  watch_ = std::move(watch);
}

void NetworkPathMonitor::cancel() {
  std::shared_ptr<Watch> watch;
  {
    const std::lock_guard lock(mutex_);
    // Taking the pointer under the lock lets only one of two concurrent cancels go on to delete
    // the relay.
    watch.swap(watch_);
  }
  if (!watch) return;
  // Deletion happens later, in the relay's event loop; until then this flag silences reports
  // already queued.
  watch->live.store(false);
  watch->relay->deleteLater();
}

}  // namespace corvane::app::offline
