#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "devservice/logic/http.h"

// Failures a test asks for: the next request to a path is answered with a status (and a code)
// before anything is done or journaled.
namespace corvane::devservice::server {

class InjectedFailures {
 public:
  // `path` under the chat API ("/me/prefs"), without a query.
  void fail_next(std::string path, std::uint16_t status, std::optional<std::string> code);
  // The failure for a request to `path` (its query ignored), taken; none when no test asked.
  std::optional<HttpResponse> take(std::string_view path);

 private:
  struct Failure {
    std::string path;
    std::uint16_t status = 500;
    std::optional<std::string> code;
  };
  std::vector<Failure> pending_;
};

}  // namespace corvane::devservice::server
