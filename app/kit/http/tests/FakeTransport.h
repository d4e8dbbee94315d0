/*
 * Stands in for the network in tests: a test queues answers and failures first, then runs the code
 * that sends. Each send records its request and takes the oldest queued entry, so entries must be
 * queued in the order of the expected sends. One mutex guards both the queue and the record.
 */
#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "app/kit/http/HTTPTransport.h"
#include "app/kit/http/TransportError.h"

namespace corvane::app::kit::testing {

// Answers requests from a queue of canned responses (or failures) and records every request.
class FakeTransport : public HTTPTransport {
 public:
  void answer(int status, std::string body, HeaderList headers = {}) {
    std::lock_guard lock(mutex_);
    answers_.push_back(HTTPResponse(status, headers, Bytes(body.begin(), body.end())));
  }
  void fail(std::string message = "offline") {
    std::lock_guard lock(mutex_);
    answers_.push_back(TransportError(false, std::move(message)));
  }

  std::vector<HTTPRequest> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

  async::Task<HTTPResponse> send(HTTPRequest request) override {
    std::variant<HTTPResponse, TransportError> next = take(std::move(request));
    // A queued failure is thrown inside the coroutine, so it reaches whoever awaits the task.
    if (auto* failure = std::get_if<TransportError>(&next)) throw *failure;
    co_return std::get<HTTPResponse>(std::move(next));
  }

 private:
  // Recording and taking share one lock, so with concurrent sends the n-th recorded request still
  // gets the n-th entry.
  std::variant<HTTPResponse, TransportError> take(HTTPRequest request) {
    std::lock_guard lock(mutex_);
    requests_.push_back(std::move(request));
    // The request has been recorded by now, so an unexpected send still shows up in `requests`.
    if (answers_.empty()) return TransportError(false, "no answer queued");
    auto next = std::move(answers_.front());
    answers_.pop_front();
    return next;
  }

  mutable std::mutex mutex_;
  std::deque<std::variant<HTTPResponse, TransportError>> answers_;
  std::vector<HTTPRequest> requests_;
};

// The body of a request as text.
inline std::string bodyText(const HTTPRequest& request) {
  return std::string(request.body.begin(), request.body.end());
}

}  // namespace corvane::app::kit::testing
