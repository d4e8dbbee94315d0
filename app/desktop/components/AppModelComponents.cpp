/*
 * Answers the shared components' requests from the application model and turns failed picture and
 * GIF loads into an absent value. Each load wraps the model's task in a coroutine that awaits it,
 * logs an ordinary exception under a short operation name and returns none. Cancellation passes
 * through unchanged, so the awaiting side can still tell it from a failure.
 */
#include "app/desktop/components/AppModelComponents.h"

#include <exception>

#include "app/async/Cancellation.h"
#include "app/desktop/components/DesktopLog.h"

namespace corvane::app::desktop {

namespace {

// A load that fails comes back as none, logged as `operation`: the components show their placeholder.
template <class T>
async::Task<std::optional<T>> noneOnFailure(const char* operation, async::Task<std::optional<T>> load) {
  // `operation` is held as a bare pointer until the load ends, so it must outlive the task, as the
  // string literals passed below do.
  std::optional<T> value;
  try {
    value = co_await std::move(load);
  } catch (const async::CancelledError&) {
    // Caught ahead of the general clause so that a cancelled load is neither logged nor reported
    // as none.
    throw;
  } catch (const std::exception&) {
    logFailure(operation, std::current_exception());
    value.reset();
  }
  co_return value;
}

async::Task<std::optional<QByteArray>> gifBytes(async::Task<std::optional<kit::Bytes>> load) {
  std::optional<kit::Bytes> bytes;
  try {
    bytes = co_await std::move(load);
  } catch (const async::CancelledError&) {
    throw;
  } catch (const std::exception&) {
    logFailure("GIF load", std::current_exception());
    bytes.reset();
  }
  if (!bytes) co_return std::nullopt;
  // This constructor copies the bytes, so the result does not depend on `bytes`, which dies with
  // the coroutine.
  co_return QByteArray(reinterpret_cast<const char*>(bytes->data()), static_cast<qsizetype>(bytes->size()));
}

}  // namespace

const model::RoomLog* AppModelComponents::roomLog(const std::string& room) const {
  const auto& logs = model_->logs();
  const auto found = logs.find(room);
  // Points at the log itself rather than a copy; null means the model has none for this room.
  return found == logs.end() ? nullptr : &found->second;
}

async::Task<std::optional<QImage>> AppModelComponents::avatarImage(std::string user) {
  return noneOnFailure("avatar load", model_->pictures().avatarImage(std::move(user)));
}

async::Task<std::optional<QImage>> AppModelComponents::image(std::string room, model::FileRef file) {
  return noneOnFailure("picture load", model_->pictures().image(std::move(room), std::move(file)));
}

async::Task<std::optional<QByteArray>> AppModelComponents::gifData(std::string url) {
  return gifBytes(model_->gifs().data(std::move(url)));
}

}  // namespace corvane::app::desktop
