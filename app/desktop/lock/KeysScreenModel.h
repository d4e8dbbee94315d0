#pragma once
// What the keys sheet and the new-login sheet read of the application model and ask of it. The
// program answers it from AppModel (AppModelKeys); the sheets' tests from a fake. The keys screens
// drive the open session's linking and recovery-key calls themselves, and never set the keys: after
// a change of the account's keys they ask the model to read them again and follow its `keys`.
#include <memory>
#include <optional>

#include <QObject>

#include "app/async/Task.h"
#include "app/bridge/ChatSessionProtocol.h"
#include "app/bridge/SessionRecords.h"
#include "app/desktop/components/SignedInFacts.h"
#include "app/model/AppField.h"

namespace corvane::app::desktop {

class KeysScreenModel : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  virtual const SignedInFacts& facts() const = 0;
  virtual bridge::KeysNeed keys() const = 0;
  // The new login waiting for this device's answer; none when there is none.
  virtual const std::optional<bridge::LinkPrompt>& linkPrompt() const = 0;
  // The open session, or null while none is open.
  virtual std::shared_ptr<bridge::ChatSessionProtocol> session() const = 0;

  // Reads the keys again (then the rest of the account, unless this device still has to link).
  virtual async::Task<void> checkKeys() = 0;
  // Answer the current prompt; the model reports its own failures. An approval names the prompt
  // the person saw (its session and digits) and approves nothing when another one is shown.
  virtual async::Task<void> approveLink(std::string session, std::string code) = 0;
  virtual async::Task<void> denyLink() = 0;

 signals:
  void changed(corvane::app::model::AppField field);
};

}  // namespace corvane::app::desktop
