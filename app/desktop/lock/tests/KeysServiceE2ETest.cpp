// The keys screens over the real models of three installations of one person against
// corvane-devservice: the first saves its recovery key; the second links through the first's
// new-login sheet, comparing the same numbers; a third is refused once, then links with the recovery
// key typed in lower case with spaces.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QPlainTextEdit>
#include <QPushButton>

#include "app/desktop/components/AppModelFacts.h"
#include "app/desktop/lock/AppModelKeys.h"
#include "app/desktop/lock/KeysRules.h"
#include "app/desktop/lock/KeysView.h"
#include "app/desktop/lock/LinkPromptView.h"
#include "app/desktop/lock/LinkThisDevice.h"
#include "app/desktop/lock/QRCode.h"
#include "app/desktop/lock/SaveRecoveryKey.h"
#include "app/look/CurrentAppearance.h"
#include "app/model/IgnoringAnswer.h"
#include "app/model/tests/ModelServiceFixture.h"

namespace corvane::app::desktop {
namespace {

using model::testing::kHangGuard;
using model::testing::pumpUntil;
using namespace std::chrono_literals;

class KeysServiceE2E : public model::testing::ModelServiceE2E {
 protected:
  std::unique_ptr<model::AppModel> signedIn(model::testing::ModelInstallation& installation) {
    auto made = std::make_unique<model::AppModel>(services(installation));
    run(made->start());
    run(made->signIn("alice@example.com"));
    EXPECT_EQ(made->phase(), model::AppModel::Phase::ready) << made->error().value_or("");
    EXPECT_TRUE(socketConnected(made));
    run(model::ignoringAnswer(made->refresher().checkKeys()));
    return made;
  }
  KeysContext keysOf(model::AppModel& which) {
    return KeysContext{std::make_shared<AppModelKeys>(which, std::make_shared<AppModelFacts>(which)), &main,
                       timers.get(), &appearance};
  }
  static LinkThisDevice* linking(const KeysView& view) { return qobject_cast<LinkThisDevice*>(view.step()); }

  // The new-login sheet of the linked device that shows the request: the first, or once the second
  // is linked too, whichever of them took it (the other then leaves it to that one).
  std::unique_ptr<LinkPromptView> promptSheet() {
    model::AppModel* asked = nullptr;
    const bool shown = pumpUntil(
        [this, &asked] {
          for (model::AppModel* each : {model.get(), other.get()}) {
            if (each != nullptr && each->keys() == bridge::KeysNeed::ready && each->linkPrompt()) asked = each;
          }
          return asked != nullptr;
        },
        kHangGuard);
    if (!shown) return nullptr;
    auto sheet = std::make_unique<LinkPromptView>(keysOf(*asked), *asked->linkPrompt());
    sheet->open();
    return sheet;
  }

  look::CurrentAppearance appearance;
};

TEST_F(KeysServiceE2E, SaveTheRecoveryKeyLinkASecondDeviceRefuseAndLinkAThirdWithTheKey) {
  model = signedIn(first);
  ASSERT_EQ(model->keys(), bridge::KeysNeed::recoveryKey);
  QString recoveryKey;
  {
    KeysView keys(keysOf(*model));
    keys.show();
    auto* save = qobject_cast<SaveRecoveryKey*>(keys.step());
    ASSERT_NE(save, nullptr);
    recoveryKey = save->shownKey();
    ASSERT_FALSE(recoveryKey.isEmpty());
    save->savedToggle()->setChecked(true);
    save->actionButton()->click();
    ASSERT_TRUE(pumpUntil([&keys] { return keys.content().step == KeysStep::ready; }, kHangGuard)) << save->message().toStdString();
  }
  EXPECT_EQ(model->keys(), bridge::KeysNeed::ready);

  // The second device shows the code and waits; the first shows the login and then the same numbers.
  other = signedIn(second);
  ASSERT_EQ(other->keys(), bridge::KeysNeed::link);
  KeysView otherKeys(keysOf(*other));
  otherKeys.show();
  ASSERT_NE(linking(otherKeys), nullptr);
  ASSERT_TRUE(pumpUntil([&] { return linking(otherKeys)->qrCode()->hasSymbol(); }, kHangGuard));
  EXPECT_TRUE(linking(otherKeys)->waitingShown());
  std::unique_ptr<LinkPromptView> sheet = promptSheet();
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(sheet->deviceText(), QStringLiteral("Corvane Chat on Linux"));
  ASSERT_TRUE(pumpUntil([&] { return !sheet->shownNumbers().isEmpty() && !linking(otherKeys)->shownNumbers().isEmpty(); },
                        kHangGuard));
  EXPECT_EQ(sheet->shownNumbers(), linking(otherKeys)->shownNumbers());
  // A new sheet takes no approval in its first moment.
  ASSERT_TRUE(pumpUntil([&] { return sheet->approveButton()->isEnabled(); }, kHangGuard));
  sheet->approveButton()->click();
  ASSERT_TRUE(pumpUntil([&] { return otherKeys.content().step == KeysStep::ready; }, kHangGuard));
  EXPECT_FALSE(sheet->isVisible());
  EXPECT_FALSE(model->error()) << *model->error();

  // A third device is refused once: the red sentence and a new code; then it links with the key.
  bob = signedIn(third);
  ASSERT_EQ(bob->keys(), bridge::KeysNeed::link);
  KeysView thirdKeys(keysOf(*bob));
  thirdKeys.show();
  ASSERT_TRUE(pumpUntil([&] { return linking(thirdKeys)->qrCode()->hasSymbol(); }, kHangGuard));
  const QString firstCode = linking(thirdKeys)->qrCode()->text();
  sheet = promptSheet();
  ASSERT_NE(sheet, nullptr);
  sheet->refuseButton()->click();
  ASSERT_TRUE(pumpUntil([&] { return !linking(thirdKeys)->message().isEmpty(); }, kHangGuard));
  EXPECT_EQ(linking(thirdKeys)->message(), QString::fromUtf8(keys_text::kDenied.data()));
  ASSERT_TRUE(pumpUntil([&] { return linking(thirdKeys)->qrCode()->text() != firstCode; }, kHangGuard));
  EXPECT_TRUE(linking(thirdKeys)->qrCode()->hasSymbol());

  QString typed = QStringLiteral("  ") + recoveryKey.toLower().replace(QChar(u'-'), QChar(u' ')) + QStringLiteral("\n");
  linking(thirdKeys)->recoveryField()->setPlainText(typed);
  linking(thirdKeys)->useButton()->click();
  ASSERT_TRUE(pumpUntil([&] { return thirdKeys.content().step == KeysStep::ready; }, kHangGuard))
      << (linking(thirdKeys) ? linking(thirdKeys)->message().toStdString() : std::string());
  EXPECT_EQ(bob->keys(), bridge::KeysNeed::ready);
}

}  // namespace
}  // namespace corvane::app::desktop
