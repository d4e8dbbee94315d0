// The conversation security code two people compare, and the verified marks this account keeps on
// this computer.
#include "app/kit/service/APIPath.h"
#include "app/model/FeatureAccess.h"

namespace corvane::app::model {

namespace {

async::Task<std::optional<MemberKey>> fetchMemberKey(std::weak_ptr<ModelAnchor> anchor, std::string user) {
  AppModel* model = FeatureAccess::alive(anchor);
  if (!model) co_return std::nullopt;
  try {
    // The id as one query value: "&", "=", "+" and "/" are encoded too.
    const kit::Bytes answer =
        co_await model->apiRequest("GET", "/account/member-key?user=" + kit::percentEncodeSegment(user));
    Decoded<MemberKey> key = decodeMemberKey(featureBodyText(answer));
    if (key) co_return std::move(*key);
  } catch (...) {
    // No key, without a banner.
  }
  co_return std::nullopt;
}

std::optional<std::string> publishedOwnKeyText(bridge::ChatSessionProtocol& session) {
  try {
    Decoded<std::string> text = decodeOwnKeyText(session.ownMemberKey());
    if (text) return std::move(*text);
  } catch (...) {
    // No membership key yet: no code.
  }
  return std::nullopt;
}

async::Task<std::optional<SecurityCode>> computeSecurityCode(std::weak_ptr<ModelAnchor> anchor, std::string otherUser) {
  AppModel* model = FeatureAccess::alive(anchor);
  if (!model || !model->session()) co_return std::nullopt;
  const std::uint64_t generation = model->sessionGeneration();
  const std::shared_ptr<bridge::ChatSessionProtocol> session = model->session();
  const std::string ownId = session->userId();
  const std::string orgId = session->orgId();

  // The own key as this device published it: a service that answered both people with keys of
  // its own would otherwise show both the same code.
  const std::optional<std::string> published = publishedOwnKeyText(*session);
  if (!published) co_return std::nullopt;

  const std::optional<MemberKey> own = co_await fetchMemberKey(anchor, ownId);
  // A record for someone else than the one asked for is no key of that person.
  if (!own || own->user != ownId || own->keyText() != *published) co_return std::nullopt;
  const std::optional<MemberKey> other = co_await fetchMemberKey(anchor, otherUser);
  if (!other || other->user != otherUser) co_return std::nullopt;
  model = FeatureAccess::alive(anchor);
  if (!model || model->sessionGeneration() != generation) co_return std::nullopt;
  co_return SecurityCode{securityCodeDigits(securityCodeText(orgId, *own, *other)), other->keyText()};
}

std::string ownUserIdOf(const std::shared_ptr<bridge::ChatSessionProtocol>& session) {
  return session ? session->userId() : std::string();
}

}  // namespace

async::Task<std::optional<AppModel::Key>> AppModel::memberKey(std::string user) {
  return fetchMemberKey(anchor_, std::move(user));
}

async::Task<std::optional<SecurityCode>> AppModel::securityCode(std::string otherUser) {
  return computeSecurityCode(anchor_, std::move(otherUser));
}

std::optional<std::string> AppModel::verifiedCode(const std::string& user) const {
  const auto marks = services_.defaults->verifiedMarks(ownUserIdOf(session_));
  if (!marks) return std::nullopt;
  const auto found = marks->find(user);
  if (found == marks->end()) return std::nullopt;
  return found->second;
}

void AppModel::setVerifiedCode(const std::string& user, std::optional<std::string> keyText) {
  const std::string ownId = ownUserIdOf(session_);
  // A stored value of the wrong shape is replaced by the marks written now.
  kit::UserDefaults::VerifiedMarks marks =
      services_.defaults->verifiedMarks(ownId).value_or(kit::UserDefaults::VerifiedMarks{});
  if (keyText) {
    marks.insert_or_assign(user, std::move(*keyText));
  } else {
    marks.erase(user);
  }
  services_.defaults->setVerifiedMarks(ownId, marks);
}

}  // namespace corvane::app::model
