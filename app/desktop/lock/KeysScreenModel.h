#pragma once
// What the keys sheet and the new-login sheet read of the application model and ask of it. The
// program answers it from AppModel (AppModelKeys); the sheets' tests from a fake. The linking and
// recovery-key operations answer the model's outcome: without a session, or once the session ended,
// a cancellation that shows nothing; a failure the screen shows next to its controls. The screens
// never set the keys: after a change of the account's keys they ask the model to read them again and
// follow its `keys`.
#include <memory>
#include <optional>
#include <string>

#include <QObject>

#include "app/async/Task.h"
#include "app/bridge/SessionRecords.h"
#include "app/desktop/components/SignedInFacts.h"
#include "app/desktop/lock/LinkTask.h"
#include "app/model/AppField.h"
#include "app/model/Failure.h"

namespace corvane::app::desktop {

class KeysScreenModel : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  virtual const SignedInFacts& facts() const = 0;
  virtual bridge::KeysNeed keys() const = 0;
  // The new login waiting for this device's answer; none when there is none.
  virtual const std::optional<bridge::LinkPrompt>& linkPrompt() const = 0;

  // ---- Linking this device and the recovery key
  // A new link request and its QR text; whether another device approved or refused it; the digits
  // that device shows, once it shows them.
  virtual async::Task<model::Outcome<bridge::LinkStart>> startLink() = 0;
  virtual async::Task<model::Outcome<bridge::LinkState>> checkLink() = 0;
  virtual std::optional<std::string> linkDigits() const = 0;
  virtual async::Task<model::Done> linkWithRecoveryKey(std::string code) = 0;
  // A new recovery key to show and save.
  virtual model::Outcome<std::string> newRecoveryCode() const = 0;
  virtual async::Task<model::Done> saveRecoveryKey(std::string code) = 0;
  virtual async::Task<model::Done> upgrade(std::string code) = 0;

  // Reads the keys again (then the rest of the account, unless this device still has to link); a
  // failed read keeps the keys held.
  virtual async::Task<model::Done> checkKeys() = 0;
  // Answer the current prompt; a failed approval keeps the prompt. An approval names the prompt
  // the person saw (its session and digits) and approves nothing when another one is shown.
  virtual async::Task<model::Done> approveLink(std::string session, std::string code) = 0;
  virtual async::Task<model::Done> denyLink() = 0;

  // Shows the failure in the window's error banner, unless it is a cancellation.
  virtual void showFailure(const model::Failure& failure) = 0;

 signals:
  void changed(corvane::app::model::AppField field);
};

// The model's linking calls for the linking step's task; they hold the model.
inline LinkCalls linkCallsOf(const std::shared_ptr<KeysScreenModel>& model) {
  return {[model] { return model->startLink(); }, [model] { return model->checkLink(); },
          [model] { return model->linkDigits(); }};
}

}  // namespace corvane::app::desktop
