/*
 * Declares the queue's coroutines and the bundles of values that the two enqueues take. Each
 * coroutine receives the shared state by value, which keeps it alive while the coroutine is
 * suspended.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/async/Task.h"
#include "app/offline/OfflineQueueState.h"

// The queue's operations other than the flush, run on its serial executor.
namespace corvane::app::offline {

// What enqueueOn stores as one row.
struct EnqueueRequest {
  kit::APIRequest request;
  std::string label;
  std::string lane;
  // When set, it takes precedence over the key inside the request.
  std::optional<std::string> idempotencyKey;
  std::set<std::string> successCodes;
  // Stored in the requires column; while a row has any, clearReferencesOn keeps the owner's
  // references.
  std::vector<std::string> requiredNames;
};

// What enqueueUploadOn stores; the key, if any, is inside the upload itself.
struct EnqueueUpload {
  kit::UploadRequest upload;
  std::optional<std::string> produces;
  std::string label;
  std::string lane;
};

using StatePtr = std::shared_ptr<OfflineQueue::State>;

async::Task<QueuedItem> enqueueOn(StatePtr state, EnqueueRequest work);
async::Task<QueuedItem> enqueueUploadOn(StatePtr state, EnqueueUpload work);
async::Task<std::vector<QueuedItem>> pendingOn(StatePtr state);
async::Task<std::int64_t> pendingCountOn(StatePtr state);
async::Task<std::vector<RefusedItem>> refusedItemsOn(StatePtr state);
async::Task<void> discardRefusedOn(StatePtr state, std::vector<std::int64_t> ids);
async::Task<bool> cancelPendingOn(StatePtr state, std::int64_t id);
// An absent label keeps the stored one.
async::Task<std::optional<QueuedItem>> replacePendingOn(StatePtr state, std::int64_t id, kit::Bytes body,
                                                        std::optional<std::string> label);
// Without a body the item returns under its old key, with one it gets a new key.
async::Task<std::optional<QueuedItem>> resubmitRefusedOn(StatePtr state, std::int64_t id,
                                                         std::optional<kit::Bytes> body);
async::Task<void> clearReferencesOn(StatePtr state);
async::Task<std::int64_t> importItemsOn(StatePtr state, std::vector<ImportedItem> items);
async::Task<QueueChanges> changesOn(StatePtr state);

}  // namespace corvane::app::offline
