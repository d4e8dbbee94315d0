// The GIF picker against corvane-devservice: the signed-in model searches the service's catalogue,
// the chosen GIF's bytes come through the service, and "Send" hands the GIF over.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "app/desktop/components/AppModelComponents.h"
#include "app/desktop/components/AppModelFacts.h"
#include "app/desktop/components/GifPickerView.h"
#include "app/desktop/components/PictureViews.h"
#include "app/desktop/testing/OffscreenWidgets.h"
#include "app/look/CurrentAppearance.h"
#include "app/model/tests/ModelServiceFixture.h"

namespace corvane::app::desktop {
namespace {

using model::testing::kHangGuard;
using model::testing::pumpUntil;
using namespace std::chrono_literals;

// Adds nothing to the service fixture; it only gives these tests a suite name of their own.
class GifPickerServiceE2E : public model::testing::ModelServiceE2E {};

TEST_F(GifPickerServiceE2E, SearchesTheCatalogueShowsTheChosenGifAndSendsIt) {
  model = std::make_unique<model::AppModel>(services(first));
  run(model->start());
  run(model->signIn("alice@example.com"));
  ASSERT_EQ(model->phase(), model::AppModel::Phase::ready) << model->error().value_or("");

  // Declared before the picker, whose callback holds a reference to it.
  std::vector<model::GifRef> sent;
  const look::CurrentAppearance appearance;
  GifPickerView picker(
      ComponentContext{std::make_shared<AppModelComponents>(*model, std::make_shared<AppModelFacts>(*model)), &main,
                       &appearance},
      *timers, [&sent](const model::GifRef& gif) { sent.push_back(gif); });
  picker.resize(460, 620);
  picker.show();
  // No text has been typed yet, so these results answer the search the picker makes on opening.
  ASSERT_TRUE(pumpUntil([&picker] { return picker.screen() == GifPickerScreen::results; }, kHangGuard));
  EXPECT_EQ(picker.findChildren<GifCell*>().size(), 4u) << "the whole catalogue for the empty search";

  QTest::keyClicks(testing::widgetNamed<QLineEdit>(&picker, QStringLiteral("Search GIFs")), QStringLiteral("party"));
  // The screen alone proves nothing, since the opening search already left it on results. Waiting
  // for exactly one GIF tells the answer for "party" from the earlier four.
  ASSERT_TRUE(pumpUntil(
      [&picker] {
        return picker.screen() == GifPickerScreen::results && picker.state().gifs && picker.state().gifs->size() == 1;
      },
      kHangGuard));
  // Lets posted events, such as layout requests, run before the new cell is looked up and clicked.
  QApplication::processEvents();
  GifCell* party = testing::widgetNamed<GifCell>(&picker, QStringLiteral("Party time"));
  ASSERT_NE(party, nullptr);
  QTest::mouseClick(party, Qt::LeftButton, {}, QPoint(5, 5));
  // Checked without pumping: the click itself must switch the screen, before the GIF's bytes
  // arrive.
  ASSERT_EQ(picker.screen(), GifPickerScreen::chosen);

  // The chosen GIF plays once its bytes came through the service.
  ASSERT_TRUE(pumpUntil(
      [&picker] {
        for (GifView* view : picker.findChildren<GifView*>()) {
          // Views on a hidden page don't count, and a player must exist, so a view still without
          // one keeps the wait going.
          if (view->isVisibleTo(&picker) && view->player() != nullptr) return true;
        }
        return false;
      },
      kHangGuard));
  QTest::mouseClick(testing::widgetNamed<QPushButton>(&picker, QStringLiteral("Send")), Qt::LeftButton);
  // Asserted before indexing, since reading the first element of an empty vector would be
  // undefined.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].title, "Party time");
  EXPECT_EQ(sent[0].url, "https://gifs.corvane.test/party.gif");
}

}  // namespace
}  // namespace corvane::app::desktop
