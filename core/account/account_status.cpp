// The Account's status operations: asking the service and the in-memory copy of the answer.
#include <utility>

#include "account/account.h"
#include "account/answers.h"
#include "account/query.h"
#include "account/requests.h"

namespace corvane::account {

async::Task<Result<AccountStatus>> Account::fetch_status() {
  std::string path = "/account?device=" + transport::query(device_);
  Result<Response> response = co_await get(*transport_, std::move(path));
  if (!response) co_return std::unexpected(std::move(response.error()));
  Result<AccountStatus> status = parse_answer<AccountStatus>(*response);
  if (!status) co_return std::unexpected(std::move(status.error()));
  {
    // Held for the copy only; a failed fetch never reaches here, so it leaves the cache as it was.
    const std::lock_guard lock(status_mutex_);
    status_cache_ = *status;
  }
  co_return std::move(*status);
}

async::Task<Result<AccountStatus>> Account::status() {
  // However old the copy is; the lock is not held across the fetch.
  std::optional<AccountStatus> copy = cached();
  if (copy) co_return std::move(*copy);
  co_return co_await fetch_status();
}

std::optional<AccountStatus> Account::cached() const {
  const std::lock_guard lock(status_mutex_);
  return status_cache_;
}

std::string Account::stage() const {
  const std::lock_guard lock(status_mutex_);
  return status_cache_ ? status_cache_->stage : std::string(kFinalStage);
}

}  // namespace corvane::account
