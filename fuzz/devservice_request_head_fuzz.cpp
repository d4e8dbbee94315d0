// Feeds arbitrary bytes to the local service's request-head judge, which reads what any local
// process sends before Qt does. It must never fail; what it lets through must be within the
// target's limit and never negative, and an upgrade carries no body.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "devservice/server/request_head.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using corvane::devservice::server::judge_request_head;
  const std::string_view head(reinterpret_cast<const char*>(data), size);
  const auto verdict = judge_request_head(head);
  if (verdict.body < 0) std::abort();
  if (verdict.refusal == 0 && verdict.body > corvane::devservice::server::kMaxChatBody) std::abort();
  if (verdict.upgrade && verdict.body != 0) std::abort();
  if (verdict.refusal != 0 && verdict.refusal != 400 && verdict.refusal != 411 && verdict.refusal != 413) {
    std::abort();
  }
  return 0;
}
