#pragma once
// The prompt to approve another device of this account: read when the service says a link session
// asks, shown until it is answered here, answered elsewhere or closed by the service. A session
// closed during the current session scope stays closed: a prompt read late for it is not shown.
// This device's own request is never its to approve.
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <optional>
#include <string>
#include <utility>

#include "app/async/Task.h"
#include "app/model/AccountState.h"
#include "app/model/Failure.h"
#include "app/model/Notices.h"
#include "app/model/SessionAccess.h"

namespace corvane::app::model {

class LinkPrompts {
 public:
  // The prompt is shown in `notices`; whether this device is linked is read from `account`.
  LinkPrompts(SessionAccess access, Notices& notices, const AccountState& account)
      : access_(access), notices_(notices), account_(account) {}

  // Reads the link session's prompt and shows it, unless the session was closed meanwhile or
  // answered on another device. A device that is not linked itself reads nothing (a
  // cancellation). A failed read is one printed line.
  async::Task<Done> fetch(std::string linkSession);
  // Approving stands for "both screens show the same digits": it answers the prompt the person
  // looked at, its session and its digits (`code`). Unless the shown prompt is still that one,
  // digits and all, nothing is asked (a cancellation): a request the service swapped in around the
  // click is never approved. A failed approval keeps the prompt.
  async::Task<Done> approve(std::string linkSession, std::string code);
  // Closes the shown prompt even when the denial fails; that failure is also one printed line.
  async::Task<Done> deny();
  // The service says the session changed (claimed, or its digits came). Notes it, so that a read
  // of the session that began before reads again; true when the shown prompt must be read again.
  bool changed(const std::string& linkSession);
  // Takes the session's prompt away when shown, and keeps the session closed in this scope.
  void close(const std::string& linkSession);
  // The screen put the shown prompt of this session in front of the person.
  void seen(const std::string& linkSession);
  // The session ended without an answer (the asking device started again, or was linked another
  // way): closed as above, and a shown prompt the person saw says why it went. One never seen (it
  // waited behind the lock) goes without a word.
  void ended(const std::string& linkSession);

 private:
  // The shown prompt's answer; an approval only of `approving`'s session and digits.
  async::Task<Done> answer(std::optional<std::pair<std::string, std::string>> approving);
  // The link sessions closed in the current scope; those of an earlier scope are forgotten here.
  std::set<std::string>& closedInScope();
  [[nodiscard]] std::uint64_t changesOf(const std::string& linkSession) const;

  SessionAccess access_;
  Notices& notices_;
  const AccountState& account_;
  std::weak_ptr<const SessionScope> closedIn_;
  std::set<std::string> closed_;
  // By link session: how many changes the service announced. A read that saw fewer may predate
  // the last change; its answer could be the prompt without the digits that came meanwhile.
  std::map<std::string, std::uint64_t> changes_;
  std::optional<std::string> seen_;  // the session whose shown prompt the person saw
};

}  // namespace corvane::app::model
