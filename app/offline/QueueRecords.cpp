/*
 * Translates between the database's loosely typed rows and the queue's records, and words the
 * queue's own errors. The column readers check both presence and storage type, so a wrong type
 * looks the same as a missing column. The two decoders build on them: they read the required
 * columns first and give up on the row if one is absent, then fill in optional fields or defaults.
 * Nothing here throws because of a malformed row.
 */
#include "app/offline/QueueRecords.h"

namespace corvane::app::offline {

std::string_view rawValue(QueuedItem::Kind kind) noexcept {
  return kind == QueuedItem::Kind::upload ? "upload" : "request";
}

std::optional<QueuedItem::Kind> queuedKindFromRaw(std::string_view raw) noexcept {
  if (raw == "request") return QueuedItem::Kind::request;
  if (raw == "upload") return QueuedItem::Kind::upload;
  return std::nullopt;
}

// The texts are string literals, so the returned pointer stays valid after the exception is gone.
const char* QueueError::what() const noexcept {
  switch (kind_) {
    case Kind::inFlight:
      return "The operation is being sent right now.";
    case Kind::notARequest:
      return "Only a queued request can be edited.";
    case Kind::keyInUse:
      return "Another account's queued operation holds this idempotency key.";
    case Kind::badFileName:
      return "An upload's key and file name must each be one plain file name.";
  }
  // Reached only if kind_ holds a value outside the enumerators.
  return "The offline queue refused the operation.";
}

// A NULL column holds another alternative of the variant, so get_if misses and the result is
// absent, just as for a missing name. The text is copied, so it may outlive the row.
std::optional<std::string> textColumn(const SQLiteDatabase::Row& row, const std::string& name) {
  const auto found = row.find(name);
  if (found == row.end()) return std::nullopt;
  if (const auto* text = std::get_if<std::string>(&found->second)) return *text;
  return std::nullopt;
}

std::optional<std::int64_t> intColumn(const SQLiteDatabase::Row& row, const std::string& name) {
  const auto found = row.find(name);
  if (found == row.end()) return std::nullopt;
  if (const auto* number = std::get_if<std::int64_t>(&found->second)) return *number;
  return std::nullopt;
}

std::optional<kit::Bytes> blobColumn(const SQLiteDatabase::Row& row, const std::string& name) {
  const auto found = row.find(name);
  if (found == row.end()) return std::nullopt;
  if (const auto* blob = std::get_if<SQLiteDatabase::Blob>(&found->second)) return *blob;
  return std::nullopt;
}

// Accepts both number types because SQLite may hold a whole number of seconds as an integer. A
// stored 90 and a stored 90.0 both become 90 seconds after the start of 1970.
std::optional<kit::Date> dateColumn(const SQLiteDatabase::Row& row, const std::string& name) {
  const auto found = row.find(name);
  if (found == row.end()) return std::nullopt;
  if (const auto* real = std::get_if<double>(&found->second)) return kit::Date(std::chrono::duration<double>(*real));
  if (const auto* number = std::get_if<std::int64_t>(&found->second)) {
    return kit::Date(std::chrono::duration<double>(static_cast<double>(*number)));
  }
  return std::nullopt;
}

SQLiteDatabase::Value textOrNull(const std::optional<std::string>& text) {
  return text ? SQLiteDatabase::Value(*text) : SQLiteDatabase::Value(SQLiteDatabase::Null{});
}

// Keeps the stored type, unlike the typed readers, so a value can be written back to another table
// unchanged.
SQLiteDatabase::Value columnOrNull(const SQLiteDatabase::Row& row, const std::string& name) {
  const auto found = row.find(name);
  return found == row.end() ? SQLiteDatabase::Value(SQLiteDatabase::Null{}) : found->second;
}

std::optional<QueuedItem> decodeQueuedItem(const SQLiteDatabase::Row& row) {
  const auto id = intColumn(row, "id");
  const auto owner = textColumn(row, "owner");
  const auto kind = textColumn(row, "kind");
  const auto method = textColumn(row, "method");
  const auto path = textColumn(row, "path");
  const auto key = textColumn(row, "idempotency_key");
  const auto label = textColumn(row, "label");
  const auto createdAt = dateColumn(row, "created_at");
  // One missing required column rejects the whole row, so callers never see a half-filled item.
  if (!id || !owner || !kind || !method || !path || !key || !label || !createdAt) return std::nullopt;
  QueuedItem item;
  item.id = *id;
  item.owner = *owner;
  item.kind = *kind == "upload" ? QueuedItem::Kind::upload : QueuedItem::Kind::request;
  // Lane and attempts have fallbacks, so their absence does not cost the row; last_error stays
  // absent when it is NULL.
  item.lane = textColumn(row, "lane").value_or("default");
  item.method = *method;
  item.path = *path;
  item.idempotencyKey = *key;
  item.label = *label;
  item.createdAt = *createdAt;
  item.attempts = intColumn(row, "attempts").value_or(0);
  item.lastError = textColumn(row, "last_error");
  return item;
}

// Here the lane is required, with no "default" fallback as for queued items. Code, message and
// body may be absent.
std::optional<RefusedItem> decodeRefusedItem(const SQLiteDatabase::Row& row) {
  const auto id = intColumn(row, "id");
  const auto lane = textColumn(row, "lane");
  const auto label = textColumn(row, "label");
  const auto method = textColumn(row, "method");
  const auto path = textColumn(row, "path");
  const auto key = textColumn(row, "idempotency_key");
  const auto refusedAt = dateColumn(row, "refused_at");
  if (!id || !lane || !label || !method || !path || !key || !refusedAt) return std::nullopt;
  RefusedItem item;
  item.id = *id;
  item.lane = *lane;
  item.label = *label;
  item.code = textColumn(row, "code");
  item.message = textColumn(row, "message");
  item.method = *method;
  item.path = *path;
  // Only a body stored as a blob is read; text in this column would come back as absent.
  item.body = blobColumn(row, "body");
  item.idempotencyKey = *key;
  item.refusedAt = *refusedAt;
  return item;
}

}  // namespace corvane::app::offline
