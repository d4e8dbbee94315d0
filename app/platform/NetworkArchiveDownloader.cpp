#include "app/platform/NetworkArchiveDownloader.h"

#include <fcntl.h>
#include <unistd.h>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QThread>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>

#include "app/async/Callback.h"
#include "app/async/Cancellation.h"
#include "app/async/QtThreadExecutor.h"
#include "app/kit/http/TransportError.h"

namespace corvane::app::platform {

struct NetworkArchiveDownloader::Thread {
  std::chrono::milliseconds transferTimeout{0};
  QThread thread;
  std::unique_ptr<async::QtThreadExecutor> executor;
  QNetworkAccessManager* manager = nullptr;  // on the thread only
};

namespace {

// One transfer, on the network thread.
struct Transfer {
  int fd = -1;
  std::uint64_t limit = 0;
  std::uint64_t received = 0;
  bool overLimit = false;
  bool writeFailed = false;
  bool cancelled = false;
  QNetworkReply* reply = nullptr;  // until it finished
  ~Transfer() {
    if (fd >= 0) ::close(fd);
  }
};

// Failures before any HTTP answer (network and proxy errors), even when a status line had come:
// a transfer cut midway is one of these, not an answer.
bool downloadGotNoAnswer(QNetworkReply::NetworkError error) {
  const int code = static_cast<int>(error);
  return (code > 0 && code < 100) || (code > 100 && code < 200);
}

// Writes what has arrived of the archive to its file, and stops the transfer past the limit or when
// the file cannot be written.
void takeArrived(QNetworkReply* reply, Transfer& transfer) {
  const QByteArray piece = reply->readAll();
  if (piece.isEmpty() || transfer.overLimit || transfer.writeFailed) return;
  transfer.received += static_cast<std::uint64_t>(piece.size());
  if (transfer.received > transfer.limit) {
    transfer.overLimit = true;
    reply->abort();
    return;
  }
  const char* bytes = piece.constData();
  std::size_t left = static_cast<std::size_t>(piece.size());
  while (left > 0) {
    const ssize_t wrote = ::write(transfer.fd, bytes, left);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0) {
      transfer.writeFailed = true;
      reply->abort();
      return;
    }
    bytes += wrote;
    left -= static_cast<std::size_t>(wrote);
  }
}

// Whether fewer bytes arrived than the answer declared. When the server hangs up midway, Qt may
// finish the reply without an error: the transfer was cut all the same, and is no answer. A length
// declared for encoded content counts other bytes than arrive here, so it is not compared.
bool cutShort(const QNetworkReply& reply, const Transfer& transfer) {
  if (reply.hasRawHeader("Content-Encoding")) return false;
  bool known = false;
  const qlonglong declared = reply.header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
  return known && declared > 0 && transfer.received < static_cast<std::uint64_t>(declared);
}

void begin(QNetworkAccessManager* manager, std::chrono::milliseconds transferTimeout, std::string url,
           std::filesystem::path file, std::uint64_t limit, std::shared_ptr<Transfer> transfer,
           async::Completion<ArchiveDownloader::Result> done) {
  if (transfer->cancelled) {
    done.fail(async::CancelledError());
    return;
  }
  transfer->limit = limit;
  transfer->fd = ::open(file.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW);
  if (transfer->fd < 0) {
    done.fail(std::system_error(errno, std::generic_category(), "cannot open the archive file"));
    return;
  }
  QNetworkRequest request(QUrl(QString::fromStdString(url)));
  request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
  request.setTransferTimeout(static_cast<int>(std::clamp<std::int64_t>(transferTimeout.count(), 1, INT_MAX)));
  QNetworkReply* reply = manager->get(request);
  transfer->reply = reply;
  QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, transfer] { takeArrived(reply, *transfer); });
  QObject::connect(reply, &QNetworkReply::finished, reply, [reply, transfer, done] {
    takeArrived(reply, *transfer);
    reply->deleteLater();
    transfer->reply = nullptr;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QNetworkReply::NetworkError error = reply->error();
    ArchiveDownloader::Result result{status.isValid() ? status.toInt() : 0, transfer->overLimit};
    if (transfer->cancelled) {
      done.fail(async::CancelledError());
    } else if (transfer->writeFailed) {
      done.fail(std::system_error(EIO, std::generic_category(), "cannot write the archive file"));
    } else if (transfer->overLimit) {
      done.resolve(result);
    } else if (error == QNetworkReply::TimeoutError || error == QNetworkReply::OperationCanceledError) {
      // Nothing but the transfer time-out aborts a transfer we did not cancel ourselves.
      done.fail(kit::TransportError(true, "The request timed out."));
    } else if (status.isValid() && !downloadGotNoAnswer(error) && !cutShort(*reply, *transfer)) {
      done.resolve(result);
    } else {
      done.fail(kit::TransportError(false, reply->errorString().toStdString()));
    }
  });
}

}  // namespace

NetworkArchiveDownloader::NetworkArchiveDownloader(std::chrono::milliseconds transferTimeout)
    : thread_(std::make_shared<Thread>()) {
  thread_->transferTimeout = transferTimeout;
  thread_->thread.setObjectName("update download");
  thread_->thread.start();
  thread_->executor = std::make_unique<async::QtThreadExecutor>(&thread_->thread);
  Thread* state = thread_.get();
  thread_->executor->post([state] { state->manager = new QNetworkAccessManager(); });
}

NetworkArchiveDownloader::~NetworkArchiveDownloader() {
  Thread* state = thread_.get();
  thread_->executor->post([state] {
    delete state->manager;
    state->manager = nullptr;
    QThread::currentThread()->quit();
  });
  thread_->thread.wait();
  thread_->executor.reset();
}

async::Task<ArchiveDownloader::Result> NetworkArchiveDownloader::download(std::string url, std::filesystem::path file,
                                                                          std::uint64_t limit) {
  std::shared_ptr<Thread> state = thread_;
  auto start = [state, url, file, limit](async::Completion<Result> done) {
    Thread* raw = state.get();
    auto transfer = std::make_shared<Transfer>();
    // The transfer is touched on the network thread only: the cancel is posted there.
    std::weak_ptr<Thread> weakState = state;
    std::weak_ptr<Transfer> weakTransfer = transfer;
    done.onCancel([weakState, weakTransfer] {
      if (auto held = weakState.lock(); held && held->executor) {
        held->executor->post([weakTransfer] {
          if (auto cancelling = weakTransfer.lock()) {
            cancelling->cancelled = true;
            if (cancelling->reply != nullptr) cancelling->reply->abort();
          }
        });
      }
    });
    state->executor->post([raw, url, file, limit, transfer, done] {
      begin(raw->manager, raw->transferTimeout, url, file, limit, transfer, done);
    });
  };
  co_return co_await async::callback<Result>(std::move(start));
}

bool ProcessLauncher::launch(const std::filesystem::path& program, std::int64_t waitForPid) {
  return QProcess::startDetached(QString::fromStdString(program.string()),
                                 {QStringLiteral("--wait-for-pid"), QString::number(waitForPid)});
}

}  // namespace corvane::app::platform
