#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/async/Callback.h"
#include "app/kit/http/Base64URL.h"
#include "app/kit/http/HTTPTransport.h"
#include "app/kit/http/JSONValue.h"
#include "app/kit/http/KitClock.h"
#include "app/kit/http/TransportError.h"

// Fixtures of the sign-in tests: a clock the test moves, a transport whose answers the test gives
// while the sender waits, and unsigned JWTs.
namespace corvane::app::kit::testing {

class FakeClock final : public KitClock {
 public:
  Date now() const override {
    std::lock_guard lock(mutex);
    return current;
  }
  void advance(double seconds) {
    std::lock_guard lock(mutex);
    current += std::chrono::duration<double>(seconds);
  }
  mutable std::mutex mutex;
  Date current{std::chrono::duration<double>(1700000000)};
};

// Every send waits until the test answers it (by its index, in order of arrival) or the sender is
// cancelled (then it fails with async::CancelledError, as the real transport does), unless
// `ignoreCancellation` keeps it waiting for the answer all the same.
class HeldTransport final : public HTTPTransport {
 public:
  explicit HeldTransport(bool ignoreCancellation = false) : inner_(std::make_shared<Inner>()) {
    inner_->ignoreCancellation = ignoreCancellation;
  }

  async::Task<HTTPResponse> send(HTTPRequest request) override { return hold(inner_, std::move(request)); }

  // Waits in real time until `count` requests have arrived. The default bound only stops a hang: a
  // loaded machine can take seconds for what takes a millisecond alone.
  bool waitForRequests(std::size_t count, std::chrono::milliseconds limit = std::chrono::minutes(2)) {
    std::unique_lock lock(inner_->mutex);
    return inner_->changed.wait_for(lock, limit, [&] { return inner_->sends.size() >= count; });
  }
  std::vector<HTTPRequest> requests() const {
    std::lock_guard lock(inner_->mutex);
    std::vector<HTTPRequest> out;
    for (const auto& send : inner_->sends) out.push_back(send.request);
    return out;
  }
  bool answer(std::size_t index, int status, std::string body, HeaderList headers = {}) {
    return completion(index).resolve(HTTPResponse(status, headers, Bytes(body.begin(), body.end())));
  }
  bool fail(std::size_t index, std::string message = "offline") {
    return completion(index).fail(TransportError(false, std::move(message)));
  }
  bool wasCancelled(std::size_t index) const {
    std::lock_guard lock(inner_->mutex);
    return inner_->sends.at(index).cancelled;
  }
  // Waits (in real time) until the sender of a request was cancelled.
  bool waitForCancellation(std::size_t index, std::chrono::milliseconds limit = std::chrono::minutes(2)) {
    std::unique_lock lock(inner_->mutex);
    return inner_->changed.wait_for(lock, limit, [&] { return inner_->sends.at(index).cancelled; });
  }

 private:
  struct Send {
    HTTPRequest request;
    async::Completion<HTTPResponse> done;
    bool cancelled = false;
  };
  struct Inner {
    mutable std::mutex mutex;
    std::condition_variable changed;
    std::vector<Send> sends;
    bool ignoreCancellation = false;
  };

  static async::Task<HTTPResponse> hold(std::shared_ptr<Inner> inner, HTTPRequest request) {
    auto start = [inner, request = std::move(request)](async::Completion<HTTPResponse> done) mutable {
      std::size_t index = 0;
      {
        std::lock_guard lock(inner->mutex);
        index = inner->sends.size();
        inner->sends.push_back(Send{std::move(request), done, false});
      }
      inner->changed.notify_all();
      std::weak_ptr<Inner> weak = inner;
      done.onCancel([weak, index, done] {
        auto alive = weak.lock();
        if (!alive) return;
        bool ignore = false;
        {
          std::lock_guard lock(alive->mutex);
          alive->sends[index].cancelled = true;
          ignore = alive->ignoreCancellation;
        }
        alive->changed.notify_all();
        if (!ignore) done.fail(async::CancelledError());
      });
    };
    co_return co_await async::callback<HTTPResponse>(std::move(start));
  }

  async::Completion<HTTPResponse> completion(std::size_t index) {
    std::lock_guard lock(inner_->mutex);
    return inner_->sends.at(index).done;
  }

  std::shared_ptr<Inner> inner_;
};

// A compact JWT with these claims and no valid signature (the claims are all that is read).
inline std::string jwt(const JSONValue::Object& claims) {
  const std::string payload = JSONValue(claims).dump();
  return "eyJhbGciOiJub25lIn0." +
         Base64URL::encode(std::span(reinterpret_cast<const std::uint8_t*>(payload.data()), payload.size())) + ".sig";
}

}  // namespace corvane::app::kit::testing
