#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/secret_bytes.h"

struct sqlite3;

// What the service keeps on disk, in one SQLite file: the keys it made on its first start, the
// journal of every request and frame that may change the chat state (replayed in order at start,
// so a restart finds its rooms and records again), and the sign-in service's refresh tokens.
namespace corvane::devservice::server {

// One step of the journal.
struct JournalEntry {
  // Help: a help desk request (`user`, `method`, `text` the path, `body`, `connection` 1 for an
  // administrator) or, with the method "SUPPORT", support's answer (`text` the request, `user` the
  // status, `body` the text). Rules: the service's admins from here on (`text`, one user id a
  // line), written when a start names others than were in force.
  enum class Kind { Request, Connect, Frame, Close, Help, Rules };
  Kind kind = Kind::Request;
  std::int64_t at_ms = 0;           // the service's clock when it happened
  std::string user;                 // Request: the signed-in user, empty for none
  std::string method;               // Request
  std::string text;                 // Request: the path; Connect: the query; Frame: the frame
  std::optional<std::string> body;  // Request
  std::uint64_t connection = 0;     // Connect, Frame, Close: the connection as first numbered
  // Request: the "Idempotency-Key" it carried, so that a replay knows its answer again.
  std::optional<std::string> idempotency_key = std::nullopt;
};

struct RefreshGrant {
  std::string user;
  std::string client_id;
  std::string nonce;
  bool revoked = false;
};

class StateStore {
 public:
  // Opens or creates the file; an error text when it cannot.
  static std::expected<std::unique_ptr<StateStore>, std::string> open(const std::filesystem::path& file);
  StateStore(const StateStore&) = delete;
  StateStore& operator=(const StateStore&) = delete;
  ~StateStore();

  // The secret of `name`: the one kept, or `size` fresh random bytes kept from now on. A kept one of
  // another size is an error (the file was edited).
  std::expected<crypto::SecretBytes, std::string> secret(std::string_view name, std::size_t size);

  // The entry's place in the journal, for `forget`.
  std::expected<std::int64_t, std::string> append(const JournalEntry& entry);
  // Takes back an entry that turned out to change nothing (a request for no route).
  void forget(std::int64_t entry);
  // Makes request entry `entry` the one that keeps its document: its body becomes `body`, and the
  // earlier requests of the same method and path (of the same user when `same_user`) go. All or
  // nothing: on an error the journal is as it was.
  std::expected<void, std::string> supersede(std::int64_t entry, const std::optional<std::string>& body,
                                             bool same_user);
  // Every entry, oldest first; stops at the first the visitor refuses or that does not read.
  std::expected<std::size_t, std::string> replay(const std::function<void(const JournalEntry&)>& visit) const;

  // Refresh tokens, kept by their SHA-256 only.
  std::expected<void, std::string> add_refresh(std::string_view token, const RefreshGrant& grant);
  [[nodiscard]] std::optional<RefreshGrant> refresh(std::string_view token) const;
  // Whether a token of this client was revoked now. A revoked token is deleted: unknown and
  // revoked tokens are refused alike, so nothing is kept of it.
  bool revoke_refresh(std::string_view token, std::string_view client_id);
  // How many refresh tokens are kept (for tests).
  [[nodiscard]] std::int64_t refresh_count() const;

  // The people who signed in: each once, with the name they gave, in the order of their first
  // sign-in.
  struct Person {
    std::string user;
    std::string name;
  };
  std::expected<void, std::string> add_person(std::string_view user, std::string_view name);
  std::expected<std::vector<Person>, std::string> people() const;

  // The key-value stores of the service's own headless clients, one per `owner`. Their values
  // hold those clients' private keys, kept like the service's own keys in this private file.
  [[nodiscard]] std::optional<crypto::SecretBytes> owned_value(std::string_view owner, std::string_view key) const;
  std::expected<void, std::string> put_owned_value(std::string_view owner, std::string_view key,
                                                   crypto::ByteView value);
  std::expected<void, std::string> remove_owned_value(std::string_view owner, std::string_view key);
  // The owner's keys that start with `prefix`, in byte order.
  [[nodiscard]] std::vector<std::string> owned_keys(std::string_view owner, std::string_view prefix) const;

  // Error reports of clients, the newest `keep` of them kept.
  std::expected<void, std::string> add_client_error(std::string_view report, std::size_t keep);
  // The kept reports, oldest first.
  [[nodiscard]] std::vector<std::string> client_errors() const;

 private:
  explicit StateStore(sqlite3* db) : db_(db) {}
  std::expected<void, std::string> exec(const char* sql);

  sqlite3* db_;
};

}  // namespace corvane::devservice::server
