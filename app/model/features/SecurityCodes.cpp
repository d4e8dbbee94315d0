#include "app/model/features/SecurityCodes.h"

#include "app/kit/service/APIPath.h"
#include "app/model/ServiceRequest.h"

namespace corvane::app::model {

namespace {

std::optional<std::string> publishedOwnKeyText(bridge::ChatSessionProtocol& session) {
  try {
    Decoded<std::string> text = decodeOwnKeyText(session.ownMemberKey());
    if (text) return std::move(*text);
  } catch (...) {
    // No membership key yet: no code.
  }
  return std::nullopt;
}

}  // namespace

async::Task<Outcome<MemberKey>> SecurityCodes::fetchKey(std::shared_ptr<const SessionScope> scope, std::string user) {
  // The id as one query value: "&", "=", "+" and "/" are encoded too.
  std::string path = "/account/member-key?user=" + kit::percentEncodeSegment(user);
  Outcome<kit::Bytes> answer =
      co_await serviceRequest(std::move(scope), access_.transport, "GET", std::move(path), std::vector<std::string>());
  if (!answer) co_return std::unexpected(std::move(answer.error()));
  co_return decodedAnswer(decodeMemberKey(answerText(*answer)));
}

std::string SecurityCodes::ownUserId() const { return access_.session ? access_.session->userId() : std::string(); }

async::Task<Outcome<MemberKey>> SecurityCodes::memberKey(std::string user) {
  return fetchKey(access_.scope, std::move(user));
}

async::Task<std::optional<SecurityCode>> SecurityCodes::code(std::string otherUser) {
  const std::shared_ptr<SessionScope> scope = access_.scope;
  const std::shared_ptr<bridge::ChatSessionProtocol> session = access_.session;
  if (!session) co_return std::nullopt;
  const std::string ownId = session->userId();
  const std::string orgId = session->orgId();

  // The own key as this device published it: a service that answered both people with keys of
  // its own would otherwise show both the same code.
  const std::optional<std::string> published = publishedOwnKeyText(*session);
  if (!published) co_return std::nullopt;

  const Outcome<MemberKey> own = co_await fetchKey(scope, ownId);
  // A record for someone else than the one asked for is no key of that person.
  if (!own || own->user != ownId || own->keyText() != *published) co_return std::nullopt;
  const Outcome<MemberKey> other = co_await fetchKey(scope, otherUser);
  if (!other || other->user != otherUser) co_return std::nullopt;
  co_return SecurityCode{securityCodeDigits(securityCodeText(orgId, *own, *other)), other->keyText()};
}

std::optional<std::string> SecurityCodes::verifiedCode(const std::string& user) const {
  const auto marks = defaults_.verifiedMarks(ownUserId());
  if (!marks) return std::nullopt;
  const auto found = marks->find(user);
  if (found == marks->end()) return std::nullopt;
  return found->second;
}

void SecurityCodes::setVerifiedCode(const std::string& user, std::optional<std::string> keyText) {
  const std::string ownId = ownUserId();
  kit::UserDefaults::VerifiedMarks marks = defaults_.verifiedMarks(ownId).value_or(kit::UserDefaults::VerifiedMarks{});
  if (keyText) {
    marks.insert_or_assign(user, std::move(*keyText));
  } else {
    marks.erase(user);
  }
  defaults_.setVerifiedMarks(ownId, marks);
}

}  // namespace corvane::app::model
