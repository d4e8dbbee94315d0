// Moving the account's personal key to a new device: the new device's start and polls, the
// linked device's look at a request and its answer (by the six digits or by the QR code), and the
// recovery key as the way in without another device.
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>

#include "account/account.h"
#include "account/answers.h"
#include "account/b64.h"
#include "account/link_ids.h"
#include "account/query.h"
#include "account/records_account.h"
#include "account/requests.h"
#include "json/record.h"
#include "keys/link_texts.h"
#include "keys/recovery_key.h"
#include "keys/recovery_lock.h"
#include "session/account_requests.h"
#include "session/chat_session.h"
#include "session/chat_to_export.h"

namespace corvane::session {
namespace {

// How long approve_from_qr waits for the new device to reveal its link key, and how often it asks.
constexpr std::int64_t kQrAnswerWindowMs = 30'000;
constexpr std::uint64_t kQrPollMs = 1'000;
// Counted as well, so that a host clock that does not move still ends the wait.
constexpr int kQrMaxPolls = 30;

std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
  std::int64_t sum = 0;
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

}  // namespace

async::Task<SessionResult<ffi_types::LinkStart>> ChatSession::start_link(Self self) {
  account::Result<account::LinkStart> started = co_await self->client_->account().start_link();
  if (!started) co_return std::unexpected(native_error(started.error()));
  co_return to_link_start(std::move(*started));
}

async::Task<SessionResult<ffi_types::LinkState>> ChatSession::check_link(Self self) {
  account::Result<account::LinkState> state = co_await self->client_->account().check_link();
  if (!state) co_return std::unexpected(native_error(state.error()));
  co_return to_link_state(*state);
}

async::Task<SessionResult<ffi_types::LinkPrompt>> ChatSession::link_request(Self self, std::string session) {
  account::Result<account::LinkRequest> request = co_await self->client_->account().link_request(session);
  if (!request) co_return std::unexpected(native_error(request.error()));
  ffi_types::LinkPrompt prompt = to_link_prompt(*request);
  self->prompts_.with([&session, &request](LinkPrompts& prompts) {
    prompts.insert_or_assign(std::move(session), std::move(*request));
  });
  co_return prompt;
}

async::Task<SessionResult<void>> ChatSession::approve_link(Self self, std::string session, std::string code) {
  std::optional<account::LinkRequest> request =
      self->prompts_.with([&session](const LinkPrompts& prompts) -> std::optional<account::LinkRequest> {
        const auto found = prompts.find(session);
        if (found == prompts.end()) return std::nullopt;
        return found->second;
      });
  if (!request) co_return std::unexpected(state_error("Look at the request first."));
  // The person approved the digits they compared. A later read may have put another link key under
  // the same session; sealing to it would send the personal key to a device nobody compared.
  if (request->code && *request->code != code) {
    co_return std::unexpected(
        refused_error("The numbers of this request changed. Compare them again on both devices before approving."));
  }
  account::Result<void> approved = co_await self->client_->account().approve_link(std::move(*request), "approval");
  if (!approved) co_return std::unexpected(native_error(approved.error()));
  // Only a success forgets the request: after a failure the person can try again as it stands.
  self->prompts_.with([&session](LinkPrompts& prompts) { prompts.erase(session); });
  co_return SessionResult<void>();
}

async::Task<SessionResult<void>> ChatSession::deny_link(Self self, std::string session) {
  // The id goes into the request path as it stands.
  if (!account::is_link_session_id(session)) {
    co_return std::unexpected(state_error("link session id isn't valid"));
  }
  std::string path = "/link-sessions/" + session + "/deny";
  co_return co_await post_empty(self->client_->transport(), std::move(path));
}

async::Task<SessionResult<ffi_types::LinkPrompt>> ChatSession::approve_from_qr(Self self, std::string text) {
  const std::optional<keys::LinkQr> qr = keys::parse_link_qr(text);
  if (!qr) co_return std::unexpected(refused_error("That isn't a Corvane Chat link code."));
  account::Account& account = self->client_->account();
  account::Transport& transport = *self->client_->transport();
  const std::int64_t deadline = saturating_add(transport.now(), kQrAnswerWindowMs);
  for (int polls = 1;; ++polls) {
    account::Result<account::LinkRequest> request = co_await account.link_request(qr->session);
    if (!request) co_return std::unexpected(native_error(request.error()));
    if (request->link_key) {
      if (!qr->names(*request->link_key))
        co_return std::unexpected(refused_error("That code is for a different request."));
      account::LinkRequest approving = *request;
      account::Result<void> approved = co_await account.approve_link(std::move(approving), "qr");
      if (!approved) co_return std::unexpected(native_error(approved.error()));
      co_return to_link_prompt(std::move(*request));
    }
    if (request->elsewhere)
      co_return std::unexpected(refused_error("Another of your devices is answering this request."));
    if (transport.now() > deadline || polls >= kQrMaxPolls)
      co_return std::unexpected(refused_error("The new device did not answer. Try again."));
    co_await transport.sleep(kQrPollMs);
  }
}

async::Task<SessionResult<void>> ChatSession::link_with_recovery_key(Self self, keys::SecretText code) {
  async::AsyncMutex::Guard guard = co_await self->key_change_.lock();
  const std::optional<crypto::SecretBytes> recovery = keys::parse_recovery_key(code);
  if (!recovery) co_return std::unexpected(refused_error("That isn't a recovery key. Check it and try again."));
  account::Account& account = self->client_->account();
  account::Transport& transport = *self->client_->transport();

  std::string path = "/account/recovery-copy?device=" + account::transport::query(account.device());
  account::Result<account::Response> answer = co_await account::get(transport, std::move(path));
  if (!answer) co_return std::unexpected(native_error(answer.error()));
  account::Result<account::RecoveryCopy> copy = account::parse_answer<account::RecoveryCopy>(*answer);
  if (!copy) co_return std::unexpected(native_error(copy.error()));
  account::Result<crypto::Bytes> locked = account::b64::decode(copy->locked, "copy");
  if (!locked) co_return std::unexpected(native_error(locked.error()));
  // Why the key does not open the copy is not the person's concern: a wrong key and another
  // account's copy read the same.
  keys::Result<keys::PersonalKey> personal =
      keys::open_with_recovery(recovery->view(), copy->person, copy->version, *locked);
  if (!personal) co_return std::unexpected(refused_error("That recovery key doesn't match this account."));

  if (account::Result<void> stored = account.set_personal(*personal); !stored) {
    co_return std::unexpected(native_error(stored.error()));
  }
  // A link this device started meanwhile can no longer be completed: it holds the key a link
  // would bring. The service ends the request once the key set-up below posts this device's link.
  (void)account.drop_pending_link();
  account::Result<account::AccountStatus> synced = co_await account.sync_keys();
  if (!synced) co_return std::unexpected(native_error(synced.error()));
  account::Result<std::size_t> moved = co_await account.move_old_memberships(std::move(*personal));
  if (!moved) co_return std::unexpected(native_error(moved.error()));
  // The person's earlier membership keys open the envelopes sealed to them. Without them the
  // device is linked all the same, and reads what the current one opens.
  (void)co_await account.keep_old_memberships();
  co_return SessionResult<void>();
}

}  // namespace corvane::session
