#pragma once

#include <QSslConfiguration>
#include <QUrl>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>

#include "app/async/Callback.h"
#include "app/async/QtThreadExecutor.h"
#include "app/kit/http/HTTPTransport.h"

class QNetworkAccessManager;
class QNetworkReply;
class QThread;

namespace corvane::app::kit {

// The network thread of one URLSessionTransport and the QNetworkAccessManager on it. Requests
// start, finish and are aborted only by jobs on that thread; the map of running requests is
// touched nowhere else.
class NetworkSession : public std::enable_shared_from_this<NetworkSession> {
 public:
  NetworkSession(std::chrono::milliseconds requestTimeout, std::chrono::milliseconds resourceTimeout,
                 QSslConfiguration tls);
  ~NetworkSession();

  // Starts the request on the network thread; `done` is answered there. Cancelling the awaiting
  // task aborts it.
  void start(HTTPRequest request, QUrl url, async::Completion<HTTPResponse> done);
  // Aborts every running request and stops the thread; later starts fail.
  void close();

 private:
  struct Running {
    QNetworkReply* reply = nullptr;
    async::Completion<HTTPResponse> done;
    bool deadlinePassed = false;
    bool cancelled = false;
    bool closing = false;
    bool tooLarge = false;
    std::optional<HTTPResponse> refusedRedirect;
    Bytes body;  // read as it arrives, so that its size is known before it is all in memory
    std::size_t maxAnswerSize = HTTPRequest::defaultMaxAnswerSize;
  };

  void post(async::Job job);
  void begin(std::uint64_t id, HTTPRequest request, QUrl url, async::Completion<HTTPResponse> done);
  void finish(std::uint64_t id);
  void abort(std::uint64_t id);
  // Moves what the reply has received into the running entry; aborts it past the size limit.
  void readArrived(std::uint64_t id);

  std::chrono::milliseconds requestTimeout_;
  std::chrono::milliseconds resourceTimeout_;
  QSslConfiguration tls_;  // the system's trust and any extra CA file
  QThread* thread_;
  std::unique_ptr<async::QtThreadExecutor> executor_;
  std::atomic<std::uint64_t> nextId_{1};
  std::atomic<bool> closed_{false};
  // On the network thread only.
  QNetworkAccessManager* manager_ = nullptr;
  std::map<std::uint64_t, Running> running_;
};

}  // namespace corvane::app::kit
