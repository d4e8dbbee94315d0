// The room hooks: the chat client's answers and the owner that cannot answer.
#include "chat/hooks.h"

#include <utility>

namespace corvane::chat {

async::Task<std::optional<crypto::Bytes>> NoHooks::signer_for(std::string /*device*/) { co_return std::nullopt; }

async::Task<LinkAnswer> NoHooks::linked(std::string /*device*/, std::string /*user*/, std::string /*signature_key*/) {
  co_return LinkAnswer::CannotTell;
}

async::Task<MembersAnswer> NoHooks::members(std::string /*room*/) { co_return MembersAnswer::cannot_tell(); }

async::Task<std::optional<crypto::Bytes>> Hooks::signer_for(std::string device) {
  const std::shared_ptr<PeerDirectory> peers = peers_.lock();
  if (!peers) co_return std::nullopt;
  auto certificate = co_await peers->fetch_certificate(std::move(device));
  if (!certificate) co_return std::nullopt;
  co_return std::move(certificate->first);
}

async::Task<LinkAnswer> Hooks::linked(std::string device, std::string user, std::string signature_key) {
  // No time cut-off, no assistant rule and no cache here: a commit's devices are checked each time.
  const std::shared_ptr<account::Account> account = account_.lock();
  if (!account) co_return LinkAnswer::No;
  auto linked = co_await account->device_linked(std::move(device), std::move(user), std::move(signature_key));
  co_return linked&&* linked ? LinkAnswer::Yes : LinkAnswer::No;
}

async::Task<MembersAnswer> Hooks::members(std::string room) {
  const std::shared_ptr<PeerDirectory> peers = peers_.lock();
  if (!peers) co_return MembersAnswer::failed();
  auto users = co_await peers->fetch_members(std::move(room));
  if (!users) co_return MembersAnswer::failed();
  co_return MembersAnswer::list(std::move(*users));
}

}  // namespace corvane::chat
