#include "app/kit/secrets/SecretServiceKeychain.h"

#include <future>

#include <qt6keychain/keychain.h>
#include <QByteArray>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QMap>
#include <QThread>

#include "app/async/SignalStack.h"
#include "app/kit/secrets/SharedBytesWipe.h"

namespace corvane::app::kit {

namespace {

using Attributes = QMap<QString, QString>;

// What the Secret Service itself says about the item qtkeychain stores for (service, account).
enum class Presence { absent, unlocked, locked, serviceMissing };

// qtkeychain's libsecret backend stores its items with the attributes "server" (the service) and
// "user" (the key, our account).
Presence searchSecretService(const QString& service, const QString& account) {
  static const QMetaType registered = qDBusRegisterMetaType<Attributes>();
  (void)registered;
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return Presence::serviceMissing;
  QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.secrets", "/org/freedesktop/secrets",
                                                     "org.freedesktop.Secret.Service", "SearchItems");
  const Attributes attributes{{"server", service}, {"user", account}};
  call << QVariant::fromValue(attributes);
  const QDBusMessage reply = bus.call(call, QDBus::Block, 25000);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2) {
    return Presence::serviceMissing;
  }
  const auto locked = qdbus_cast<QList<QDBusObjectPath>>(reply.arguments().at(1));
  if (!locked.isEmpty()) return Presence::locked;
  const auto unlocked = qdbus_cast<QList<QDBusObjectPath>>(reply.arguments().at(0));
  return unlocked.isEmpty() ? Presence::absent : Presence::unlocked;
}

KeychainFailure failureOf(QKeychain::Error error) {
  switch (error) {
    case QKeychain::EntryNotFound: return KeychainFailure::notFound;
    case QKeychain::AccessDeniedByUser: return KeychainFailure::dismissed;
    case QKeychain::AccessDenied: return KeychainFailure::locked;
    case QKeychain::NoBackendAvailable:
    case QKeychain::NotImplemented: return KeychainFailure::noService;
    default: return KeychainFailure::other;
  }
}

struct JobOutcome {
  QKeychain::Error error = QKeychain::NoError;
  QByteArray data;
  // When the job failed or found nothing: the Secret Service's own view of the item.
  Presence presence = Presence::absent;
};

}  // namespace

// Lives on the keychain thread; every job and every D-Bus search runs there.
class SecretServiceKeychain::Worker {
 public:
  Worker() {
    thread_.setObjectName("keychain");
    context_.moveToThread(&thread_);
    thread_.start();
    QMetaObject::invokeMethod(
        &context_, [] { async::giveThreadSignalStack(); }, Qt::QueuedConnection);
  }
  ~Worker() {
    thread_.quit();
    thread_.wait();
  }

  enum class Kind { read, write, remove };

  JobOutcome run(Kind kind, const QString& service, const QString& account, QByteArray value) {
    auto promise = std::make_shared<std::promise<JobOutcome>>();
    auto answer = promise->get_future();
    QMetaObject::invokeMethod(
        &context_,
        [kind, service, account, value, promise]() mutable {
          start(kind, service, account, std::move(value), promise);
        },
        Qt::QueuedConnection);
    return answer.get();
  }

 private:
  static void start(Kind kind, const QString& service, const QString& account, QByteArray value,
                    const std::shared_ptr<std::promise<JobOutcome>>& promise) {
    QKeychain::Job* job = nullptr;
    if (kind == Kind::read) {
      job = new QKeychain::ReadPasswordJob(service);
    } else if (kind == Kind::write) {
      auto* writing = new QKeychain::WritePasswordJob(service);
      writing->setBinaryData(value);
      job = writing;
    } else {
      job = new QKeychain::DeletePasswordJob(service);
    }
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->setKey(account);
    // The job shares `value`'s buffer (Qt's copies are shallow): it is wiped in place, through
    // `value`, once the job has finished with it.
    QObject::connect(job, &QKeychain::Job::finished,
                     [kind, service, account, promise, value = std::move(value)](QKeychain::Job* done) mutable {
                       wipeSharedBytes(value);
                       JobOutcome outcome;
                       outcome.error = done->error();
                       if (outcome.error == QKeychain::NoError && kind == Kind::read) {
                         outcome.data = static_cast<QKeychain::ReadPasswordJob*>(done)->binaryData();
                       }
                       if (outcome.error != QKeychain::NoError)
                         outcome.presence = searchSecretService(service, account);
                       promise->set_value(std::move(outcome));
                     });
    job->start();
  }

  QThread thread_;
  QObject context_;
};

namespace {

// The failure a job's outcome stands for, after hearing the Secret Service itself.
KeychainFailure confirmedFailure(const JobOutcome& outcome) {
  if (outcome.presence == Presence::locked) return KeychainFailure::locked;
  if (outcome.presence == Presence::serviceMissing) return KeychainFailure::noService;
  const KeychainFailure reported = failureOf(outcome.error);
  // Not found, yet the service holds an unlocked match: something else went wrong.
  if (reported == KeychainFailure::notFound && outcome.presence == Presence::unlocked) {
    return KeychainFailure::other;
  }
  return reported;
}

}  // namespace

// qtkeychain queues every job on an executor object of its own, created once per process on the
// thread of the first job and bound to it for good: all jobs must run on that one thread, for the
// life of the process, whichever keychain object asks.
SecretServiceKeychain::Worker& SecretServiceKeychain::worker() {
  static Worker shared;
  return shared;
}

SecretServiceKeychain::SecretServiceKeychain() = default;

SecretServiceKeychain::~SecretServiceKeychain() = default;

std::optional<secure::SecretBuffer> SecretServiceKeychain::read(const std::string& service,
                                                                const std::string& account) {
  JobOutcome outcome =
      worker().run(Worker::Kind::read, QString::fromStdString(service), QString::fromStdString(account), {});
  if (outcome.error == QKeychain::NoError) {
    secure::SecretBuffer value(std::span(reinterpret_cast<const std::uint8_t*>(outcome.data.constData()),
                                         static_cast<std::size_t>(outcome.data.size())));
    wipeSharedBytes(outcome.data);
    return value;
  }
  const KeychainFailure failure = confirmedFailure(outcome);
  if (failure == KeychainFailure::notFound) return std::nullopt;
  throw KeychainError(keychainStatus(failure));
}

void SecretServiceKeychain::write(const std::string& service, const std::string& account,
                                  std::span<const std::uint8_t> value) {
  QByteArray bytes(reinterpret_cast<const char*>(value.data()), static_cast<qsizetype>(value.size()));
  const JobOutcome outcome =
      worker().run(Worker::Kind::write, QString::fromStdString(service), QString::fromStdString(account), bytes);
  // Wiped again here in case the job never took the buffer (a queue that was already stopping).
  wipeSharedBytes(bytes);
  if (outcome.error == QKeychain::NoError) return;
  KeychainFailure failure = confirmedFailure(outcome);
  if (failure == KeychainFailure::notFound) failure = KeychainFailure::other;
  throw KeychainError(keychainStatus(failure));
}

void SecretServiceKeychain::remove(const std::string& service, const std::string& account) {
  const JobOutcome outcome =
      worker().run(Worker::Kind::remove, QString::fromStdString(service), QString::fromStdString(account), {});
  if (outcome.error == QKeychain::NoError) return;
  const KeychainFailure failure = confirmedFailure(outcome);
  // Removing what is not there succeeds.
  if (failure == KeychainFailure::notFound) return;
  throw KeychainError(keychainStatus(failure));
}

}  // namespace corvane::app::kit
