/*
 * Keeps drafts through a queue of batches, each tied to the store that was attached when its texts
 * were set. `setDraft` changes the queue and starts `writeQueue` if none is running; that one
 * writer sends the front batch to the pool, waits, drops it and goes on until the queue is empty.
 * `draft` looks in the queue before and after its own read on the pool, so a text still on its way
 * is found. The queue and the flag live in a shared `State`, which the coroutines hold themselves
 * and which can therefore outlive the `DraftStore`.
 */
#include "app/model/DraftStore.h"

#include <stdexcept>

#include "app/async/Run.h"
#include "app/model/ModelLog.h"
#include "app/model/PoolWork.h"

namespace corvane::app::model {

namespace {

// The newest queued text of the key for `store`, when one is queued.
std::optional<std::optional<std::string>> queuedText(const DraftStore::State& state,
                                                     const std::shared_ptr<bridge::NativeStore>& store,
                                                     const std::string& key) {
  // Searched from the back, because a key can stand in several batches and the last one holds its
  // newest text.
  for (auto batch = state.queue.rbegin(); batch != state.queue.rend(); ++batch) {
    if (batch->store != store) continue;
    const auto found = batch->texts.find(key);
    // The inner optional may be empty: that is a queued removal, and differs from the nullopt
    // below, which says that nothing is queued and the store must be asked.
    if (found != batch->texts.end()) return found->second;
  }
  return std::nullopt;
}

// A call that throws ends the batch there, and the keys after it in map order are not written.
void writeBatch(const DraftStore::Batch& batch) {
  for (const auto& [key, text] : batch.texts) {
    if (text) {
      batch.store->put(key, bridge::Bytes(text->begin(), text->end()));
    } else {
      batch.store->deleteKey(key);
    }
  }
}

async::Task<void> writeQueue(std::shared_ptr<DraftStore::State> state, async::Executor* pool) {
  while (!state->queue.empty()) {
    // The job gets its own copy of the batch, so the pool thread does not touch the queue, while
    // the front stays in place for `draft` to find during the write.
    std::function<void()> write = [batch = state->queue.front()] { writeBatch(batch); };
    std::exception_ptr failure;
    try {
      co_await onPool(pool, std::move(write));
    } catch (...) {
      // A store closed by an erase, or a full disk: the draft stays in the composer only.
      failure = std::current_exception();
    }
    if (failure) qCDebug(lcModel, "a draft was not kept");
    // Dropped after a failure too, so one failing batch cannot hold up those behind it. The front
    // is still the batch just written, since `setDraft` only appends at the back.
    state->queue.pop_front();
  }
  state->writing = false;
}

}  // namespace

void checkDraftKey(const std::string& key) {
  const bool valid = key.starts_with("draft:") && key.find_first_of("/\\") == std::string::npos;
  if (!valid) throw std::invalid_argument("a draft key starts with \"draft:\" and holds no \"/\" or \"\\\"");
}

DraftStore::DraftStore(async::Executor* main, async::Executor* pool) : main_(main), pool_(pool) {}

// Batches already queued keep the store they were made for and are still written there.
void DraftStore::attach(std::shared_ptr<bridge::NativeStore> store) { state_->store = std::move(store); }

async::Task<std::optional<std::string>> DraftStore::draft(std::string key) {
  checkDraftKey(key);
  const std::shared_ptr<State> state = state_;
  const std::shared_ptr<bridge::NativeStore> store = state->store;
  if (!store) co_return std::nullopt;
  // An empty inner value is returned as none at once: a removal not yet written must hide the text
  // the store still has.
  if (auto queued = queuedText(*state, store, key)) co_return *queued;
  std::function<std::optional<bridge::Bytes>()> read = [store, key] { return store->get(key); };
  const std::optional<bridge::Bytes> bytes = co_await onPool(pool_, std::move(read));
  // Another session's store now, or none: what was read is not this session's.
  if (state->store != store) co_return std::nullopt;
  // Written meanwhile: the newer text wins.
  if (auto queued = queuedText(*state, store, key)) co_return *queued;
  if (!bytes) co_return std::nullopt;
  co_return std::string(bytes->begin(), bytes->end());
}

void DraftStore::setDraft(const std::string& key, const std::optional<std::string>& text) {
  checkDraftKey(key);
  State& state = *state_;
  if (!state.store) return;
  // A lone batch during a write is the one being written, and its copy is already taken, so a new
  // text needs a new batch. With two queued, the last still waits and takes the text: "a", "ab"
  // and "abc" set for one key during a write leave one batch with "abc".
  const bool joinsLast = !state.queue.empty() && state.queue.back().store == state.store &&
                         !(state.writing && state.queue.size() == 1);
  if (!joinsLast) state.queue.push_back(Batch{state.store, {}});
  state.queue.back().texts[key] = text;
  if (state.writing) return;
  // Set before the writer starts, so that a later call finds it and does not start a second one.
  state.writing = true;
  async::spawnDetached(*main_, writeQueue(state_, pool_));
}

}  // namespace corvane::app::model
