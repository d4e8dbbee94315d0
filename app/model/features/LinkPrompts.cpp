#include "app/model/features/LinkPrompts.h"

#include <string_view>

#include "app/model/ModelLog.h"

namespace corvane::app::model {

namespace {

constexpr std::string_view kEndedRequest =
    "The device that asked to log in stopped asking, so there's nothing left to approve.";

}  // namespace

async::Task<Done> LinkPrompts::fetch(std::string linkSession) {
  const std::shared_ptr<SessionScope> scope = access_.scope;
  const std::shared_ptr<bridge::ChatSessionProtocol> session = access_.session;
  // A device that is not linked itself cannot approve another.
  if (!session || account_.keys.get() == bridge::KeysNeed::link) co_return std::unexpected(Failure::cancelled());
  // Read until no change was announced during the read: a change announced while the prompt was
  // not shown yet asks for no read of its own, and the read under way may have missed it.
  std::uint64_t seen = changesOf(linkSession);
  Outcome<bridge::LinkPrompt> prompt = co_await asOutcome(scope->guard(session->linkRequest(linkSession)));
  while (prompt && !closedInScope().contains(linkSession) && changesOf(linkSession) != seen) {
    seen = changesOf(linkSession);
    prompt = co_await asOutcome(scope->guard(session->linkRequest(linkSession)));
  }
  if (!prompt) co_return std::unexpected(printedFailure("link request " + linkSession, std::move(prompt.error())));
  // A request this device made itself (one left over from before its link) asks nothing of it.
  if (closedInScope().contains(linkSession) || prompt->elsewhere || prompt->device == session->deviceId()) {
    co_return Done{};
  }
  notices_.linkPrompt.set(std::move(*prompt));
  co_return Done{};
}

async::Task<Done> LinkPrompts::approve(std::string linkSession, std::string code) {
  return answer(std::make_pair(std::move(linkSession), std::move(code)));
}

async::Task<Done> LinkPrompts::deny() { return answer(std::nullopt); }

async::Task<Done> LinkPrompts::answer(std::optional<std::pair<std::string, std::string>> approving) {
  const std::shared_ptr<SessionScope> scope = access_.scope;
  const std::shared_ptr<bridge::ChatSessionProtocol> session = access_.session;
  const std::optional<bridge::LinkPrompt>& shown = notices_.linkPrompt.get();
  if (!session || !shown) co_return std::unexpected(Failure::cancelled());
  // The person compared these digits for this session: another prompt, or other digits, since.
  if (approving && (shown->session != approving->first || shown->code != approving->second)) {
    co_return std::unexpected(Failure::cancelled());
  }
  const std::string linkSession = shown->session;
  // A named task, not a conditional inside the await: GCC 12 destroys such a temporary twice.
  // The core approves only while its own latest read still shows the digits compared.
  async::Task<void> asked =
      approving ? session->approveLink(linkSession, approving->second) : session->denyLink(linkSession);
  Done answered = co_await asOutcome(scope->guard(std::move(asked)));
  if (!answered && (approving || !answered.error().shown())) co_return answered;
  if (!answered) printedFailure("deny link " + linkSession, answered.error());
  // Only this session's prompt closes: one for another session that came meanwhile stays.
  close(linkSession);
  co_return answered;
}

std::uint64_t LinkPrompts::changesOf(const std::string& linkSession) const {
  const auto found = changes_.find(linkSession);
  return found == changes_.end() ? 0 : found->second;
}

bool LinkPrompts::changed(const std::string& linkSession) {
  ++changes_[linkSession];
  const std::optional<bridge::LinkPrompt>& shown = notices_.linkPrompt.get();
  return shown && shown->session == linkSession;
}

void LinkPrompts::seen(const std::string& linkSession) {
  const std::optional<bridge::LinkPrompt>& shown = notices_.linkPrompt.get();
  if (shown && shown->session == linkSession) seen_ = linkSession;
}

void LinkPrompts::close(const std::string& linkSession) {
  changes_.erase(linkSession);
  if (seen_ == linkSession) seen_.reset();
  closedInScope().insert(linkSession);
  const std::optional<bridge::LinkPrompt>& shown = notices_.linkPrompt.get();
  if (shown && shown->session == linkSession) notices_.linkPrompt.set(std::nullopt);
}

void LinkPrompts::ended(const std::string& linkSession) {
  const std::optional<bridge::LinkPrompt>& shown = notices_.linkPrompt.get();
  const bool wasSeen = shown && shown->session == linkSession && seen_ == linkSession;
  close(linkSession);
  if (wasSeen) notices_.alert.set(std::string(kEndedRequest));
}

std::set<std::string>& LinkPrompts::closedInScope() {
  const std::shared_ptr<SessionScope>& scope = access_.scope;
  if (closedIn_.lock() != scope) {
    closed_.clear();
    closedIn_ = scope;
  }
  return closed_;
}

}  // namespace corvane::app::model
