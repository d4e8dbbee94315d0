#pragma once
// The conversation security code two people compare, and the verified marks this account keeps on
// this computer, one set per own user id.
#include <optional>
#include <string>

#include "app/async/Task.h"
#include "app/kit/secrets/UserDefaults.h"
#include "app/model/Failure.h"
#include "app/model/SessionAccess.h"
#include "app/model/values/SecurityCode.h"

namespace corvane::app::model {

class SecurityCodes {
 public:
  SecurityCodes(SessionAccess access, kit::UserDefaults& defaults) : access_(access), defaults_(defaults) {}

  // The person's published membership key; a record that does not decode is a decoding failure.
  async::Task<Outcome<MemberKey>> memberKey(std::string user);
  // The code with `otherUser`: none without a session, without a key this device published, or
  // when the service's key of either person is missing, someone else's, or (the own one) not the
  // one published here. The own key is fetched first; the other's only when it held.
  async::Task<std::optional<SecurityCode>> code(std::string otherUser);

  // The key text marked verified for `user`; none for a stored value of the wrong shape.
  std::optional<std::string> verifiedCode(const std::string& user) const;
  // Marks (or with none unmarks) `user`; a stored value of the wrong shape is replaced.
  void setVerifiedCode(const std::string& user, std::optional<std::string> keyText);

 private:
  async::Task<Outcome<MemberKey>> fetchKey(std::shared_ptr<const SessionScope> scope, std::string user);
  // The signed-in user's id; empty without a session.
  std::string ownUserId() const;

  SessionAccess access_;
  kit::UserDefaults& defaults_;
};

}  // namespace corvane::app::model
