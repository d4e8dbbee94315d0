#pragma once
// The composers' drafts, kept sealed in the signed-in owner's device store under their "draft:"
// keys, so that they go with the store when it is erased. Writes leave the main thread: they are
// queued, a later text of a key replacing an earlier one not yet written, and go to the pool one
// batch at a time, in order. A read sees the queued texts first, then asks the store on the pool.
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "app/async/Executor.h"
#include "app/async/Task.h"
#include "app/bridge/HostInterfaces.h"

namespace corvane::app::model {

class DraftStore {
 public:
  DraftStore(async::Executor* main, async::Executor* pool);

  // The open session's store; none (at a reset) keeps nothing more, and finds nothing.
  void attach(std::shared_ptr<bridge::NativeStore> store);

  // The text kept under `key`; none when nothing is kept, without a store, or when the store
  // closed meanwhile. Throws std::invalid_argument for a key that is not a draft key.
  async::Task<std::optional<std::string>> draft(std::string key);
  // Keeps the text (none removes it); nothing without a store. Throws std::invalid_argument as above.
  void setDraft(const std::string& key, const std::optional<std::string>& text);

  // True while queued texts are on their way to the store.
  bool writing() const { return state_->writing; }

  struct Batch {
    std::shared_ptr<bridge::NativeStore> store;
    std::map<std::string, std::optional<std::string>> texts;
  };
  struct State {
    std::shared_ptr<bridge::NativeStore> store;
    // Oldest first; while `writing`, the front is on its way to its store.
    std::deque<Batch> queue;
    bool writing = false;
  };

 private:
  async::Executor* main_;
  async::Executor* pool_;
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

// Throws std::invalid_argument unless the key starts with "draft:" and holds no "/" or "\\" (its
// pieces were percent-encoded), so that no other record of the store can be reached through it.
void checkDraftKey(const std::string& key);

}  // namespace corvane::app::model
