// The shell's screens rendered offscreen, light and dark, as PNG files under screenshots/shell/;
// their titles are checked through the accessibility tree.
#include <gtest/gtest.h>

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "app/desktop/components/AppModelComponents.h"
#include "app/desktop/components/AppModelFacts.h"
#include "app/desktop/shell/ConnectionStatus.h"
#include "app/desktop/shell/EmptyDetail.h"
#include "app/desktop/shell/HomeListColumn.h"
#include "app/desktop/shell/ErrorToast.h"
#include "app/desktop/shell/HomeRail.h"
#include "app/desktop/shell/RootView.h"
#include "app/desktop/shell/SearchField.h"
#include "app/desktop/shell/SearchResults.h"
#include "app/desktop/shell/SignInView.h"
#include "app/desktop/shell/tests/ShellWidgetFixture.h"
#include "app/model/testing/ModelSeed.h"

namespace corvane::app::desktop {
namespace {

class ShellScreenshots : public testing::ShellWidgetFixture,
                         public ::testing::WithParamInterface<look::Appearance> {
 protected:
  // Joins the screen and the appearance, for example "sign-in-dark", so the light and dark runs of
  // one test do not overwrite each other's file.
  QString shotName(const char* screen) const {
    return QStringLiteral("%1-%2").arg(QString::fromUtf8(screen), QString::fromUtf8(testing::appearanceLabel(GetParam())));
  }
};

TEST_P(ShellScreenshots, SignIn) {
  // Set before the widget is built and kept until the test ends, so construction, painting and the
  // grab all see the same palette.
  testing::AppearanceScope appearance(GetParam());
  openSignedOut();
  // Stored before the view is made, so the view can find the address in the defaults it is given.
  storeFixture.defaults->setLastEmail("bea@example.org");
  // The last argument receives links and does nothing, so the test opens no browser.
  SignInView view(SignInSetup{shell(), main, "customer-client", storeFixture.defaults, {}, [](const QUrl&) {}},
                  currentAppearance);
  testing::saveShellScreenshot(view, QSize(1000, 680), shotName("sign-in"));
  // Read after the screenshot has shown and laid out the view. The joined names in the failure
  // text tell what the tree held instead.
  const QStringList names = testing::accessibleNames(view);
  EXPECT_TRUE(names.contains("Log in")) << names.join(", ").toStdString();
  EXPECT_TRUE(names.contains("Corvane Chat"));
  EXPECT_TRUE(names.contains("End-to-end encrypted"));
}

// The sign-in screen when the opening stopped on a store that cannot be read: the sentence, the
// reset, and the question that comes before it.
TEST_P(ShellScreenshots, SignInOffersTheReset) {
  testing::AppearanceScope appearance(GetParam());
  openSignedOut();
  storeFixture.defaults->setLastEmail("bea@example.org");
  model->showError("This device's chat store can't be read: its key is missing from the keyring.");
  // This notice, next to the error sentence, stands for the unreadable store; both are put in
  // place before the view is built.
  model::testing::seed(*model).notices().storeUnreadable.set(true);
  SignInView view(SignInSetup{shell(), main, "customer-client", storeFixture.defaults, {}, [](const QUrl&) {}},
                  currentAppearance);
  testing::saveShellScreenshot(view, QSize(1000, 680), shotName("sign-in-reset"));
  EXPECT_TRUE(testing::accessibleNames(view).contains("Reset this device"));
  // Asks the question without a click on the button. The question is a widget of its own, so it is
  // saved separately at its own size hint, after the null check.
  view.askToResetDevice();
  ASSERT_NE(view.resetQuestion(), nullptr);
  testing::saveShellScreenshot(*view.resetQuestion(), view.resetQuestion()->sizeHint(), shotName("reset-question"));
}

// Started offline: the spinner with the connection's state and "Try now".
TEST_P(ShellScreenshots, OpeningOffline) {
  testing::AppearanceScope appearance(GetParam());
  // The stored sign-in makes start() try to open a session, and the failure set next makes that
  // attempt end as an offline one. Both must be in place before makeModel().
  signedInAtStart = true;
  openFailure = std::make_exception_ptr(
      bridge::NativeError::http(0, "You're offline, or Corvane Chat can't be reached. Try again."));
  makeModel();
  (void)begin(model->start());
  // The attempt made by start() is the first failure. Each pass waits out the delay that follows
  // failure 1, 2 and 3 and drains so that the next attempt can fail too, which leaves the model
  // waiting after its fourth failure.
  for (int failures = 1; failures < 4; ++failures) {
    timers->advance(model::openingRetryDelay(failures));
    main.drain();
  }
  ASSERT_TRUE(model->openingRetry());
  RootViewFactories factories;
  // Puts the root's clock two seconds into the current wait. The label then has to count down and
  // show the 6 s that remain, not the full delay.
  factories.now = [this] { return monotonic->now() + std::chrono::seconds(2); };
  RootView root(shell(), std::move(factories), main, currentAppearance);
  testing::saveShellScreenshot(root, QSize(1000, 680), shotName("opening-offline"));
  const QStringList names = testing::accessibleNames(root);
  EXPECT_TRUE(names.contains("Not connected · trying again in 6 s")) << names.join(", ").toStdString();
  EXPECT_TRUE(names.contains("Try now"));
}

TEST_P(ShellScreenshots, RailStatusAndToast) {
  testing::AppearanceScope appearance(GetParam());
  openReady();
  model::testing::seed(*model).presenceBoard().connected.set(true);
  // Its room list read (the fake core's own list fails for good): the line says the chats are
  // end-to-end encrypted.
  model::testing::seed(*model).notices().roomsUnread.set(false);
  // Either a list still unread or a stored failure would replace the encryption words in the
  // connected line, so both notices are cleared.
  model::testing::seed(*model).notices().roomListFailure.set(std::nullopt);
  model->showError("Your settings could not be saved.");
  // The window owns the rail, the list and their children. As a local it is destroyed before the
  // fixture's model, timers and appearance, which those widgets were given.
  QWidget window;
  auto* columns = new QHBoxLayout(&window);
  columns->setContentsMargins(12, 12, 12, 12);
  columns->setSpacing(12);
  auto* rail = new HomeRail(shell(), currentAppearance, &window);
  rail->setFixedWidth(88);
  // The count is handed to the rail directly, so the badge shows 12 whatever rooms the model has.
  rail->setUnread(12);
  columns->addWidget(rail);
  auto* list = new QWidget(&window);
  auto* listColumn = new QVBoxLayout(list);
  listColumn->addWidget(new ConnectionStatus(shell(), main, currentAppearance, list));
  listColumn->addWidget(new SearchField(currentAppearance, list));
  listColumn->addStretch(1);
  // Shows the error raised above. The fixture's timers move only when a test advances them, so the
  // toast cannot run out before the grab.
  listColumn->addWidget(new ErrorToast(shell(), *timers, main, currentAppearance, list));
  columns->addWidget(list, 1);
  testing::saveShellScreenshot(window, QSize(460, 640), shotName("rail-status-toast"));
  const QStringList names = testing::accessibleNames(window);
  EXPECT_TRUE(names.contains("Connected \u00B7 End-to-end encrypted"));
  EXPECT_TRUE(names.contains("Your settings could not be saved."));
  EXPECT_TRUE(names.contains("Chats"));
}

TEST_P(ShellScreenshots, SearchResults) {
  testing::AppearanceScope appearance(GetParam());
  openSignedOut();
  model::RoomSummary design;
  // No name is given to the room, which is why its hit is titled "Group" in the name checked
  // below.
  design.roomId = "r1";
  design.type = model::RoomType::group;
  model::testing::ModelSeed parts = model::testing::seed(*model);
  parts.directory().rooms.set({design});
  parts.directory().people.set({{"bo", model::Person{"bo", "Bo Berg"}}});
  // The lines go straight into the log before the results exist, so the first query finds all
  // three.
  parts.histories().logs.edit([](auto& logs) {
    for (std::uint64_t seq = 1; seq <= 3; ++seq) {
      model::Line line;
      line.seq = seq;
      line.msgId = "m" + std::to_string(seq);
      line.user = "bo";
      // One hour lies between lines: seq 1 is 3600 s after the base, seq 3 is 10800 s after it,
      // which makes draft 3 the newest.
      line.at = model::Instant{} + std::chrono::seconds(1'700'000'000 + static_cast<std::int64_t>(seq) * 3600);
      model::Payload payload;
      payload.kind = model::MessageKind::message;
      payload.text = "The launch plan, draft " + std::to_string(seq) + ", is ready for review by everyone.";
      line.payload = std::move(payload);
      logs["r1"].insert(std::move(line));
    }
  });
  // The context carries plain pointers to main and the appearance; both belong to the fixture and
  // outlive the results.
  SearchResults results(
      shell(), ComponentContext{std::make_shared<AppModelComponents>(*model, std::make_shared<AppModelFacts>(*model)),
                                &main, &currentAppearance});
  results.setQuery("launch");
  main.drain();
  testing::saveShellScreenshot(results, QSize(340, 300), shotName("search-results"));
  // A hit's accessible name joins room title, sender's name and message, so this one string checks
  // all three.
  EXPECT_TRUE(testing::accessibleNames(results).contains("Group: Bo Berg: The launch plan, draft 3, is ready for review by everyone."));
}

TEST_P(ShellScreenshots, EmptyDetail) {
  testing::AppearanceScope appearance(GetParam());
  const std::string refused = "Your conversations couldn't be loaded (403). Try again.";
  // In a ListReading the flag means the list is still being read and the text is why it failed.
  // The empty value is a list that was read, which shows the ordinary greeting.
  const struct {
    const char* shot;
    ListReading reading;
    const char* named;
  } states[] = {{"empty-detail", {}, "Pick up a conversation"},
                {"empty-detail-reading", {true, std::nullopt}, "Reading your conversations\u2026"},
                {"empty-detail-list-failed", {false, refused}, "Try again"}};
  for (const auto& state : states) {
    // A new pane for each state, so no picture depends on the state shown before it.
    EmptyDetail detail(true, state.reading, currentAppearance);
    testing::saveShellScreenshot(detail, QSize(640, 560), shotName(state.shot));
    EXPECT_TRUE(testing::accessibleNames(detail).contains(QString::fromUtf8(state.named))) << state.shot;
  }
}

// The line under the list's title in a column at its narrowest, once the list's read failed for
// good: the whole sentence, wrapped, and "Try again" under it.
TEST_P(ShellScreenshots, StatusLineOfAListRefusedForGood) {
  testing::AppearanceScope appearance(GetParam());
  openReady();
  model::testing::seed(*model).presenceBoard().connected.set(true);
  const std::string refused = "Your conversations couldn't be loaded (403). Try again.";
  model::testing::seed(*model).notices().roomListFailure.set(refused);
  // The list no longer counts as waiting to be read, so the line gives the failure's sentence
  // instead of saying that it is reading.
  model::testing::seed(*model).notices().roomsUnread.set(false);
  HomeListColumn column(shell(), *timers, main, currentAppearance, nullptr);
  // The narrowest width the column allows is where the long sentence has to wrap the most.
  testing::saveShellScreenshot(column, QSize(HomeListColumn::kMinimumWidth, 300), shotName("status-list-failed"));
  const QStringList names = testing::accessibleNames(column);
  EXPECT_TRUE(names.contains(QString::fromStdString("Connected \u00B7 " + refused))) << names.join(", ").toStdString();
  EXPECT_TRUE(names.contains("Try again"));
}

// Runs each test above once per appearance. The label ends the test's name, and GoogleTest needs
// such endings to be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Appearances, ShellScreenshots, ::testing::Values(look::Appearance::light, look::Appearance::dark),
                         [](const ::testing::TestParamInfo<look::Appearance>& shot) {
                           return std::string(testing::appearanceLabel(shot.param));
                         });

}  // namespace
}  // namespace corvane::app::desktop
