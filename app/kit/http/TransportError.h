#pragma once

#include <stdexcept>
#include <string>
#include <utility>

namespace corvane::app::kit {

// A send that got no HTTP answer: no network, refused, TLS failure, a deadline. `message` is for
// logs; the sentence a user sees comes from the chat transport.
class TransportError : public std::runtime_error {
 public:
  TransportError(bool timedOut, std::string description)
      : std::runtime_error(description), isTimeout(timedOut), message(std::move(description)) {}

  bool operator==(const TransportError& other) const {
    return isTimeout == other.isTimeout && message == other.message;
  }

  bool isTimeout;
  std::string message;
};

}  // namespace corvane::app::kit
