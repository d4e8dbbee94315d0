#pragma once

#include <cstdint>
#include <exception>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/kit/http/Bytes.h"
#include "app/kit/secrets/TokenSet.h"
#include "app/offline/SQLiteDatabase.h"

namespace corvane::app::offline {

// One queued operation as the lists show it.
struct QueuedItem {
  enum class Kind { request, upload };

  std::int64_t id = 0;
  std::string owner;
  Kind kind = Kind::request;
  std::string lane;
  std::string method;
  std::string path;
  std::string idempotencyKey;
  std::string label;
  kit::Date createdAt;
  std::int64_t attempts = 0;
  std::optional<std::string> lastError;

  bool operator==(const QueuedItem&) const = default;
};

// "request" or "upload"; any other text is absent.
std::string_view rawValue(QueuedItem::Kind kind) noexcept;
std::optional<QueuedItem::Kind> queuedKindFromRaw(std::string_view raw) noexcept;

// An operation the service refused for good.
struct RefusedItem {
  std::int64_t id = 0;
  std::string lane;
  std::string label;
  std::optional<std::string> code;
  std::optional<std::string> message;
  std::string method;
  std::string path;
  std::optional<kit::Bytes> body;
  std::string idempotencyKey;
  kit::Date refusedAt;

  bool operator==(const RefusedItem&) const = default;
};

// What one flush did: operations delivered, those refused (in the order they were moved), why it
// stopped early (absent when every lane was worked through) and how many of the owner's remain.
struct FlushReport {
  std::int64_t sent = 0;
  std::vector<RefusedItem> refused;
  std::optional<std::string> stoppedBy;
  std::int64_t remaining = 0;

  bool operator==(const FlushReport&) const = default;
};

// A refusal of the queue itself, before anything was written.
class QueueError : public std::exception {
 public:
  enum class Kind {
    inFlight,     // the operation is being sent right now
    notARequest,  // an upload cannot be edited
    keyInUse,     // another owner's operation holds the idempotency key
    badFileName,  // an upload's key or file name is not one plain path component
  };

  explicit QueueError(Kind kind) noexcept : kind_(kind) {}
  Kind kind() const noexcept { return kind_; }
  const char* what() const noexcept override;
  bool operator==(const QueueError& other) const noexcept { return kind_ == other.kind_; }

 private:
  Kind kind_;
};

// A ready-made request handed to the queue from outside (an earlier app's stored operations).
struct ImportedItem {
  kit::Principal owner;
  std::string lane;
  std::map<std::string, std::string> headers;
  std::string method;
  std::string path;
  std::optional<kit::Bytes> body;
  std::string idempotencyKey;
  std::string label;
  kit::Date createdAt;
  std::set<std::string> successCodes;

  bool operator==(const ImportedItem&) const = default;
};

// Readers of stored rows. A row that lacks a required column (or holds it with another type) gives
// nothing; the queue's own writes always provide them.
std::optional<QueuedItem> decodeQueuedItem(const SQLiteDatabase::Row& row);
std::optional<RefusedItem> decodeRefusedItem(const SQLiteDatabase::Row& row);

// Typed reads of one column: absent when missing or of another storage class.
std::optional<std::string> textColumn(const SQLiteDatabase::Row& row, const std::string& name);
std::optional<std::int64_t> intColumn(const SQLiteDatabase::Row& row, const std::string& name);
std::optional<kit::Bytes> blobColumn(const SQLiteDatabase::Row& row, const std::string& name);
// Seconds since 1970 stored as a double or an integer.
std::optional<kit::Date> dateColumn(const SQLiteDatabase::Row& row, const std::string& name);

// The text, or NULL when absent.
SQLiteDatabase::Value textOrNull(const std::optional<std::string>& text);
// A column copied as stored (NULL when missing).
SQLiteDatabase::Value columnOrNull(const SQLiteDatabase::Row& row, const std::string& name);

}  // namespace corvane::app::offline
