#pragma once
// The account's keys as this device handles them: linking it to the account (a link request
// another device approves, or the recovery key), making and saving a new recovery key, and the
// upgrade of an account without one. Each asks the open session and awaits through its scope:
// without a session nothing is asked and the answer is a cancellation, which shows nothing, and an
// answer that lands after the session ended is a cancellation too. The failures keep their kind
// for the screen that asked, which shows them next to its controls.
#include <optional>
#include <string>

#include "app/async/Task.h"
#include "app/bridge/SessionRecords.h"
#include "app/model/Failure.h"
#include "app/model/SessionAccess.h"

namespace corvane::app::model {

class Keys {
 public:
  explicit Keys(SessionAccess access) : access_(access) {}

  // A new link request and the text of its QR code.
  async::Task<Outcome<bridge::LinkStart>> startLink();
  // Whether another device approved or refused the current request.
  async::Task<Outcome<bridge::LinkState>> checkLink();
  // The digits of the current request once another device shows them; none before or without a
  // session.
  std::optional<std::string> linkDigits() const;
  async::Task<Done> linkWithRecoveryKey(std::string code);

  // A new recovery key for the save step; a cancellation without a session.
  Outcome<std::string> newRecoveryCode() const;
  // Saves `code` as the account's recovery key, replacing the one before.
  async::Task<Done> saveRecoveryKey(std::string code);
  // Moves an account without a recovery key to one protected by `code`.
  async::Task<Done> upgrade(std::string code);

 private:
  SessionAccess access_;
};

}  // namespace corvane::app::model
