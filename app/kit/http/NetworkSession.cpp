/*
 * Runs HTTP requests through one QNetworkAccessManager that lives on a thread of its own. start()
 * numbers a request and posts it there; begin() sends it and enters it in running_, where the
 * signal handlers and abort() find it by id. A request that was sent normally ends in finish(),
 * which removes the entry and completes the caller's Completion. Code that aborts a reply first
 * sets a flag in the entry, because finish() picks the outcome by these flags.
 */
#include "app/kit/http/NetworkSession.h"

#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <climits>
#include <utility>
#include <vector>

#include "app/kit/http/TransportError.h"

namespace corvane::app::kit {

namespace {

// Neither gives nor keeps a cookie.
class NoCookieJar final : public QNetworkCookieJar {
 public:
  using QNetworkCookieJar::QNetworkCookieJar;
  QList<QNetworkCookie> cookiesForUrl(const QUrl&) const override { return {}; }
  bool setCookiesFromUrl(const QList<QNetworkCookie>&, const QUrl&) override { return false; }
};

// At least 1: Qt reads a time-out of 0 as none at all.
int clampedMilliseconds(std::chrono::milliseconds time) {
  // A request time-out of 0.0004 seconds arrives here as 0 ms and becomes 1 ms; one beyond INT_MAX
  // ms is cut to INT_MAX.
  return static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(time.count(), 1, INT_MAX));
}

// The request's own time-out (already checked finite and not negative), or the transport's.
std::chrono::milliseconds transferTimeoutOf(const HTTPRequest& request, std::chrono::milliseconds fallback) {
  if (!request.timeout) return fallback;
  constexpr double longest = 1e9;  // seconds; far below any overflow
  return std::chrono::milliseconds(static_cast<std::int64_t>(std::min(*request.timeout, longest) * 1000.0));
}

bool carriesAuthorization(const HTTPRequest& request) {
  for (const auto& [name, value] : request.headers) {
    if (lowercased(name) == "authorization") return true;
  }
  return false;
}

bool sameOrigin(const QUrl& a, const QUrl& b) {
  // A port left out counts as the scheme's usual one, so an https URL with port 443 and one with
  // no port are the same origin.
  const auto port = [](const QUrl& url) { return url.port(url.scheme() == "https" ? 443 : 80); };
  return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 &&
         a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && port(a) == port(b);
}

// The answer's headers, names as sent; a name given more than once has its values joined by ", ".
HeaderList headersOf(const QNetworkReply& reply) {
  HeaderList headers;
  // Maps each lower-cased name to its place in `headers`. Joining is needed here because
  // HTTPResponse keeps only the last of several equal names: "Vary: A" and "vary: B" become one
  // "Vary" with "A, B".
  std::map<std::string, std::size_t> seen;
  for (const auto& [name, value] : reply.rawHeaderPairs()) {
    const std::string key = lowercased(name.toStdString());
    if (auto found = seen.find(key); found != seen.end()) {
      headers[found->second].second += ", " + value.toStdString();
      continue;
    }
    seen.emplace(key, headers.size());
    headers.emplace_back(name.toStdString(), value.toStdString());
  }
  return headers;
}

// How much Qt reads ahead of us from the connection.
constexpr qint64 kAnswerReadBuffer = 256 * 1024;

// Network-layer and proxy failures: no HTTP answer, even when a status line had arrived before.
bool noAnswer(QNetworkReply::NetworkError error) {
  // HTTP statuses such as 404 also set an error in Qt, but with codes from 201 up (404 is 203), so
  // they still count as answers.
  const int code = static_cast<int>(error);
  return (code > 0 && code < 100) || (code > 100 && code < 200);
}

}  // namespace

NetworkSession::NetworkSession(std::chrono::milliseconds requestTimeout, std::chrono::milliseconds resourceTimeout,
                               QSslConfiguration tls)
    : requestTimeout_(requestTimeout), resourceTimeout_(resourceTimeout), tls_(std::move(tls)), thread_(new QThread()) {
  thread_->setObjectName("network");
  thread_->start();
  executor_ = std::make_unique<async::QtThreadExecutor>(thread_);
  // The manager belongs to the thread that creates it, so it is made by a job on the network
  // thread and not here.
  executor_->post([this] {
    manager_ = new QNetworkAccessManager();
    manager_->setCookieJar(new NoCookieJar(manager_));
    manager_->setAutoDeleteReplies(false);
  });
}

NetworkSession::~NetworkSession() {
  // close() waits for the thread to end. Only then may the executor and the thread object go: jobs
  // hold a bare `this`, and deleting a running QThread is fatal.
  close();
  executor_.reset();
  delete thread_;
}

void NetworkSession::post(async::Job job) {
  if (closed_.load(std::memory_order_acquire)) return;
  executor_->post(std::move(job));
}

void NetworkSession::start(HTTPRequest request, QUrl url, async::Completion<HTTPResponse> done) {
  const std::uint64_t id = nextId_.fetch_add(1, std::memory_order_relaxed);
  std::weak_ptr<NetworkSession> weak = weak_from_this();
  // Cancelling may happen on another thread, so the abort is posted to the network thread. The
  // weak pointers let a late cancel pass without effect once the session is gone. If the cancel
  // overtakes begin(), abort() finds no entry and begin() itself sees that the request was
  // cancelled.
  done.onCancel([weak, id] {
    if (auto self = weak.lock()) {
      self->post([weak, id] {
        if (auto session = weak.lock()) session->abort(id);
      });
    }
  });
  if (closed_.load(std::memory_order_acquire)) {
    done.fail(TransportError(false, "the transport was closed"));
    return;
  }
  post([weak, id, request = std::move(request), url = std::move(url), done]() mutable {
    if (auto self = weak.lock()) self->begin(id, std::move(request), std::move(url), std::move(done));
  });
}

void NetworkSession::close() {
  // The exchange lets one caller do the closing; further calls return at once.
  if (closed_.exchange(true, std::memory_order_acq_rel)) return;
  if (!thread_->isRunning()) return;
  // Goes to the executor directly, as post() drops jobs from the moment closed_ is set.
  executor_->post([this] {
    // The ids are collected first because abort() can run finish() at once, which erases from
    // running_ and would spoil a loop over it.
    std::vector<std::uint64_t> ids;
    for (auto& [id, running] : running_) {
      running.closing = true;
      ids.push_back(id);
    }
    for (const auto id : ids) {
      if (auto found = running_.find(id); found != running_.end()) found->second.reply->abort();
    }
    // abort() finishes a reply at once; should one not have, it is answered here all the same.
    for (auto& [id, running] : running_) running.done.fail(TransportError(false, "the transport was closed"));
    running_.clear();
    // Must happen on this thread and before its event loop ends.
    delete manager_;  // and the replies with it
    manager_ = nullptr;
    QThread::currentThread()->quit();
  });
  thread_->wait();
}

void NetworkSession::begin(std::uint64_t id, HTTPRequest request, QUrl url, async::Completion<HTTPResponse> done) {
  if (done.isCancelled()) {
    done.fail(async::CancelledError());
    return;
  }
  QNetworkRequest call(url);
  call.setSslConfiguration(tls_);
  for (const auto& [name, value] : request.headers) {
    call.setRawHeader(QByteArray::fromStdString(name), QByteArray::fromStdString(value));
  }
  const std::chrono::milliseconds transferTimeout = transferTimeoutOf(request, requestTimeout_);
  // A request whose own time-out is longer than the limit for the whole transfer raises that
  // limit: with 60 s for the whole, an own time-out of 300 s gives 300 s, while one of 10 s leaves
  // the whole at 60 s.
  const std::chrono::milliseconds wholeTimeout = std::max(resourceTimeout_, transferTimeout);
  // This time-out runs while no data moves, so a slow but steady answer can outlast it; the
  // deadline timer below bounds the total.
  call.setTransferTimeout(clampedMilliseconds(transferTimeout));
  call.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
  call.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
  call.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
  call.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
  const bool authorized = carriesAuthorization(request);
  // Under UserVerifiedRedirectPolicy Qt follows a redirect only after redirectAllowed(), which
  // gives the handler below its say when credentials are sent. Other requests follow any redirect
  // except one from https to http.
  const QNetworkRequest::RedirectPolicy redirects = !request.followRedirects ? QNetworkRequest::ManualRedirectPolicy
                                                    : authorized ? QNetworkRequest::UserVerifiedRedirectPolicy
                                                                 : QNetworkRequest::NoLessSafeRedirectPolicy;
  call.setAttribute(QNetworkRequest::RedirectPolicyAttribute, redirects);

  const QByteArray method = QByteArray::fromStdString(request.method);
  const QByteArray body(reinterpret_cast<const char*>(request.body.data()),
                        static_cast<qsizetype>(request.body.size()));
  QNetworkReply* reply = method == "GET" && body.isEmpty() ? manager_->get(call)
                         : method == "HEAD"                ? manager_->head(call)
                                                           : manager_->sendCustomRequest(call, method, body);
  Running entry{reply,        std::move(done), false,
                false,        false,           false,
                std::nullopt, Bytes(),         request.maxAnswerSize.value_or(HTTPRequest::defaultMaxAnswerSize)};
  // Entered before any handler is connected, since the handlers take a missing entry to mean that
  // the request is over.
  running_.emplace(id, std::move(entry));
  // Qt keeps no more than this ahead of our reading; what we keep is bounded by the limit.
  reply->setReadBufferSize(kAnswerReadBuffer);

  // As a child of the reply, the timer goes with it and can't fire for a request whose reply is
  // deleted.
  auto* deadline = new QTimer(reply);
  deadline->setSingleShot(true);
  QObject::connect(deadline, &QTimer::timeout, reply, [this, id, reply] {
    // Set before abort(), which can run finish() before it returns.
    if (auto found = running_.find(id); found != running_.end()) found->second.deadlinePassed = true;
    reply->abort();
  });
  deadline->start(clampedMilliseconds(wholeTimeout));

  if (authorized) {
    QObject::connect(reply, &QNetworkReply::redirected, reply, [this, id, reply, url](const QUrl& to) {
      // `url` is the address first asked for, so each hop of a chain is compared with the start
      // and not with the hop before.
      if (sameOrigin(url, to)) {
        Q_EMIT reply->redirectAllowed();
        return;
      }
      // Credentials never go to another origin: the caller gets the redirect answer itself, whose
      // body is a few words at most.
      readArrived(id);
      // Looked up again because readArrived may have aborted the reply, and finish() then has
      // removed the entry.
      if (auto found = running_.find(id); found != running_.end() && !found->second.tooLarge) {
        Running& running = found->second;
        if (running.body.size() > HTTPRequest::smallAnswerSize) {
          running.tooLarge = true;
        } else {
          const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
          running.refusedRedirect.emplace(status, headersOf(*reply), std::move(running.body));
        }
      }
      // Stops Qt from waiting for a permission that won't come; finish() then hands over the
      // stored redirect, or the failure if it was too large.
      reply->abort();
    });
  }
  // A stated length over the limit ends the request before its body comes.
  QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [this, id, reply] {
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    bool read = false;
    const qlonglong stated = length.toLongLong(&read);
    auto found = running_.find(id);
    if (!read || found == running_.end() || stated < 0) return;
    // Works on the stated length alone; an answer that states none is still bounded as it arrives,
    // in readArrived.
    if (static_cast<unsigned long long>(stated) > found->second.maxAnswerSize) {
      found->second.tooLarge = true;
      reply->abort();
    }
  });
  QObject::connect(reply, &QIODevice::readyRead, reply, [this, id] { readArrived(id); });
  QObject::connect(reply, &QNetworkReply::finished, reply, [this, id] { finish(id); });
}

void NetworkSession::abort(std::uint64_t id) {
  if (auto found = running_.find(id); found != running_.end()) {
    // Tells finish() to report a cancel; without the flag the aborted reply would pass for a
    // time-out.
    found->second.cancelled = true;
    found->second.reply->abort();
  }
}

void NetworkSession::readArrived(std::uint64_t id) {
  auto found = running_.find(id);
  if (found == running_.end() || found->second.tooLarge) return;
  Running& running = found->second;
  const qint64 available = running.reply->bytesAvailable();
  if (available <= 0) return;
  // The subtraction can't wrap, as the body never grows past the limit. With a limit of 8192 and
  // 8000 bytes held, 192 more fit and 193 end the request.
  if (static_cast<std::uint64_t>(available) > running.maxAnswerSize - running.body.size()) {
    // The flag goes up before abort(), so that the readArrived call in finish() returns at once.
    // After abort() the entry may be erased and `running` must not be touched.
    running.tooLarge = true;
    running.body = Bytes();
    running.reply->abort();
    return;
  }
  const QByteArray piece = running.reply->read(available);
  running.body.insert(running.body.end(), piece.begin(), piece.end());
}

void NetworkSession::finish(std::uint64_t id) {
  // Takes the bytes that came with the end of the answer. This may find the answer too large and
  // abort, so the entry is looked up only afterwards.
  readArrived(id);
  auto found = running_.find(id);
  if (found == running_.end()) return;
  // The entry is taken out before the Completion is answered, so a repeated finish() finds nothing
  // and no request is answered twice.
  Running running = std::move(found->second);
  running_.erase(found);
  QNetworkReply& reply = *running.reply;
  // Deletion waits for the event loop: this runs inside the reply's own signal, and the reply is
  // still read below.
  reply.deleteLater();

  // The session's own flags are tested before the reply's error, since every abort leaves
  // OperationCanceledError behind, which further down means a time-out.
  if (running.closing) {
    running.done.fail(TransportError(false, "the transport was closed"));
  } else if (running.cancelled) {
    running.done.fail(async::CancelledError());
  } else if (running.tooLarge) {
    running.done.fail(TransportError(false, "The answer is too large."));
  } else if (running.refusedRedirect) {
    running.done.resolve(std::move(*running.refusedRedirect));
  } else if (running.deadlinePassed || reply.error() == QNetworkReply::TimeoutError ||
             reply.error() == QNetworkReply::OperationCanceledError) {
    // Nothing but the transfer time-out cancels a request that we did not abort ourselves.
    running.done.fail(TransportError(true, "The request timed out."));
  } else if (const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
             status.isValid() && !noAnswer(reply.error())) {
    running.done.resolve(HTTPResponse(status.toInt(), headersOf(reply), std::move(running.body)));
  } else if (reply.error() == QNetworkReply::NoError) {
    // The transfer succeeded but carried no HTTP status, so there is no answer to give.
    running.done.fail(TransportError(false, "Not an HTTP response"));
  } else {
    running.done.fail(TransportError(false, reply.errorString().toStdString()));
  }
}

}  // namespace corvane::app::kit
