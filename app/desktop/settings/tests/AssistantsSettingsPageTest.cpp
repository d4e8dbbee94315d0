// The assistants page over the fake model: what a non-manager and a manager see and may do, the
// rows' labels, deleting, and two overlapping loads.
#include <QAbstractButton>
#include <QLabel>
#include <QMenu>
#include <QPushButton>

#include <gtest/gtest.h>

#include "app/desktop/components/WrappingText.h"
#include "app/desktop/settings/AssistantEditor.h"
#include "app/desktop/settings/AssistantsSettingsPage.h"
#include "app/desktop/settings/ConnectionEditor.h"
#include "app/desktop/settings/tests/FakeSettingsModel.h"
#include "app/desktop/testing/OffscreenWidgets.h"
#include "app/look/MoreMenuRow.h"

namespace corvane::app::desktop {
namespace {

using testing::widgetNamed;
using testing::widgetsNamed;

// Feeds the assistants page through a fake model whose loads wait until the test answers them, so
// a test decides both their order and their outcome. The page asks for the assistants first, and
// for the provider keys only once that answer says the viewer may manage. Tests then find rows by
// name, click them or their menus, and compare the calls and errors the fake has recorded. Queued
// work runs in harness.drain(), so a drain stands between an action and the check that depends on
// it.
model::Assistant assistant(std::string id, std::string name, std::string handle, std::string provider,
                           std::string modelId, bool enabled, bool builtIn) {
  model::Assistant a;
  a.id = std::move(id);
  a.userId = "bot:" + a.id;
  a.name = std::move(name);
  a.handle = std::move(handle);
  a.provider = std::move(provider);
  a.model = std::move(modelId);
  a.enabled = enabled;
  a.builtIn = builtIn;
  a.dailyLimit = 300;
  return a;
}

std::vector<model::Assistant> someAssistants() {
  // The pair covers opposite cases: a built-in assistant that is on, and an added one that is off,
  // with markup in its name, an unfamiliar provider and slashes in its model id.
  return {assistant("a0", "Corvane AI", "ai", "workers-ai", "@cf/zai-org/glm-5.3", true, true),
          assistant("a1", "<b>Legal</b>", "legal", "acme", "a/b/c", false, false)};
}

class AssistantsSettingsPageTest : public ::testing::Test {
 protected:
  testing::SettingsHarness harness;
  // Refers into the harness, so it must stay declared after it: members are initialised in the
  // order of declaration.
  testing::FakeSettingsModel& model = *harness.model;

  std::unique_ptr<AssistantsSettingsPage> shownPage(bool canManage) {
    auto page = std::make_unique<AssistantsSettingsPage>(harness.context);
    page->resize(560, 700);
    page->show();
    harness.drain();
    model.assistants.answer({someAssistants(), canManage});
    harness.drain();
    // Only a manager's page has asked for the keys by now; for anyone else there is no load to
    // answer.
    if (canManage) {
      model.connections.answer({{"c1", "anthropic", "Legal team key", {}, "abcd", ""}});
      harness.drain();
    }
    return page;
  }
  std::vector<std::string> calls() {
    harness.drain();
    // Hands over the recorded calls and leaves the list empty, so each expectation names only what
    // happened since the last one.
    return std::exchange(model.calls, {});
  }
  static QAbstractButton* rowNamed(QWidget& page, const QString& name) {
    const QList<QWidget*> rows = testing::rowsNamed(&page, QStringLiteral("assistantRow"), name);
    // Null for several matches as well as for none, so a row shown twice fails the test like a
    // missing one.
    return rows.size() == 1 ? qobject_cast<QAbstractButton*>(rows.front()) : nullptr;
  }
  static look::MoreMenuButton* moreOf(QWidget* row) {
    // The menu button sits beside the row, not in it, so it is looked for among the direct
    // children of the row's parent. Null means that the row offers no menu.
    return row->parentWidget()->findChild<look::MoreMenuButton*>(QString(), Qt::FindDirectChildrenOnly);
  }
  static bool hasLabel(QWidget& page, const QString& text) {
    for (QLabel* label : page.findChildren<QLabel*>()) {
      // isVisibleTo leaves out text that is hidden inside the page, even while the page itself
      // isn't on screen. The text must match whole, spaces included.
      if (label->text() == text && label->isVisibleTo(&page)) return true;
    }
    for (WrappingText* wrapping : page.findChildren<WrappingText*>()) {
      if (wrapping->text() == text && wrapping->isVisibleTo(&page)) return true;
    }
    return false;
  }
};

TEST_F(AssistantsSettingsPageTest, ANonManagerOnlySeesTheAssistants) {
  auto page = shownPage(false);
  EXPECT_EQ(calls(), std::vector<std::string>{"loadAssistants"}) << "keys are never asked for";
  QAbstractButton* legal = rowNamed(*page, QStringLiteral("<b>Legal</b>"));
  ASSERT_NE(legal, nullptr);
  EXPECT_EQ(moreOf(legal), nullptr);
  EXPECT_TRUE(hasLabel(*page, QStringLiteral("@legal")));
  EXPECT_TRUE(hasLabel(*page, QStringLiteral("Off")));
  EXPECT_TRUE(widgetsNamed<QPushButton>(page.get(), QStringLiteral("Add an assistant")).isEmpty());
  EXPECT_TRUE(widgetsNamed<QPushButton>(page.get(), QStringLiteral("Add a provider key")).isEmpty());
  EXPECT_FALSE(hasLabel(*page, QStringLiteral("Your provider keys")));
  // Clicking a non-manager's row must do nothing: no editor opens and no call reaches the model.
  legal->click();
  EXPECT_EQ(page->editor(), nullptr);
  EXPECT_EQ(calls(), std::vector<std::string>{});
}

// Lists that could not be read are said in words; what the page showed stays.
TEST_F(AssistantsSettingsPageTest, FailedLoadsAreSaidAndKeepWhatWasShown) {
  auto page = shownPage(true);
  // Hiding and showing the page makes it load again, which gives the test a second load to refuse.
  page->hide();
  page->show();
  harness.drain();
  testing::refuse(model.assistants, model::Failure{model::Failure::Kind::refused, "Assistants unavailable.", 503, {}});
  harness.drain();
  EXPECT_EQ(model.errors, std::vector<std::string>{"Assistants unavailable."});
  EXPECT_NE(rowNamed(*page, QStringLiteral("Corvane AI")), nullptr);
  EXPECT_EQ(testing::rowsNamed(page.get(), QStringLiteral("keyRow"), QStringLiteral("Legal team key")).size(), 1);
  EXPECT_FALSE(widgetsNamed<QPushButton>(page.get(), QStringLiteral("Add a provider key")).isEmpty())
      << "a failure takes no manage right away";

  // The assistants come back but the keys do not: the keys shown before stay.
  page->hide();
  page->show();
  harness.drain();
  // This answer holds only the first assistant, so a missing "Legal" row proves that the new list
  // was taken although the keys failed afterwards.
  model.assistants.answer({{someAssistants().front()}, true});
  harness.drain();
  testing::refuse(model.connections, model::Failure{model::Failure::Kind::transport, "You're offline.", {}, {}});
  harness.drain();
  EXPECT_EQ(model.errors.back(), "You're offline.");
  EXPECT_EQ(rowNamed(*page, QStringLiteral("<b>Legal</b>")), nullptr) << "the assistants that came back show";
  EXPECT_EQ(testing::rowsNamed(page.get(), QStringLiteral("keyRow"), QStringLiteral("Legal team key")).size(), 1);
}

TEST_F(AssistantsSettingsPageTest, RowsLabelProvidersAndModelsAndShowNamesAsPlainText) {
  auto page = shownPage(false);
  EXPECT_TRUE(hasLabel(*page, QString::fromUtf8("Corvane AI (built in) \u00b7 GLM 5.3")));
  // An unfamiliar provider is shown by its id, and the model by what follows its last slash:
  // "a/b/c" becomes "c".
  EXPECT_TRUE(hasLabel(*page, QString::fromUtf8("acme \u00b7 c")));
  for (QLabel* label : page->findChildren<QLabel*>()) {
    if (label->text().startsWith(QLatin1String("<b>Legal"))) {
      // Left to its default, a QLabel guesses the format and would render this name in bold,
      // hiding the tags that are part of it.
      EXPECT_EQ(label->textFormat(), Qt::PlainText);
    }
  }
  // The two trailing spaces belong to the label's text, and the match is exact.
  EXPECT_TRUE(hasLabel(*page, QStringLiteral("<b>Legal</b>  ")));
}

TEST_F(AssistantsSettingsPageTest, AManagerEditsAddsAndDeletes) {
  auto page = shownPage(true);
  EXPECT_EQ(calls(), (std::vector<std::string>{"loadAssistants", "loadAiConnections"}));
  QAbstractButton* builtIn = rowNamed(*page, QStringLiteral("Corvane AI"));
  ASSERT_NE(builtIn, nullptr);
  // A built-in assistant can be opened and edited, as the click below shows, but it has no menu to
  // delete it from.
  EXPECT_EQ(moreOf(builtIn), nullptr);
  builtIn->click();
  ASSERT_NE(page->editor(), nullptr);
  EXPECT_TRUE(page->editor()->draft().builtIn);
  EXPECT_EQ(page->editor()->draft().id, "a0");
  page->editor()->close();

  EXPECT_TRUE(hasLabel(*page, QString::fromUtf8("Anthropic (Claude) \u00b7 key ending abcd")));
  widgetNamed<QPushButton>(page.get(), QStringLiteral("Add an assistant"))->click();
  ASSERT_NE(page->editor(), nullptr);
  // Adding opens the same editor on an empty draft, so nothing from the assistant edited just
  // before may remain.
  EXPECT_EQ(page->editor()->draft(), AssistantDraft{});
  page->editor()->close();
  widgetNamed<QPushButton>(page.get(), QStringLiteral("Add a provider key"))->click();
  EXPECT_NE(page->keyEditor(), nullptr);
  page->keyEditor()->close();

  // A refused delete keeps the row and reloads nothing; one that worked reloads.
  model.deleteAnswer = false;
  look::MoreMenuButton* more = moreOf(rowNamed(*page, QStringLiteral("<b>Legal</b>")));
  ASSERT_NE(more, nullptr);
  more->menu()->actions().front()->trigger();
  // calls() drains first, so a reload after the refused delete would be listed here too.
  EXPECT_EQ(calls(), std::vector<std::string>{"deleteAssistant a1"});
  EXPECT_NE(rowNamed(*page, QStringLiteral("<b>Legal</b>")), nullptr);
  EXPECT_EQ(model.errors, std::vector<std::string>{"That didn't work."});
  model.deleteAnswer = true;
  QWidget* key = testing::rowsNamed(page.get(), QStringLiteral("keyRow"), QStringLiteral("Legal team key")).value(0);
  ASSERT_NE(key, nullptr);
  moreOf(key)->menu()->actions().front()->trigger();
  // The reload shows only its first half: the keys are asked for after the assistants are
  // answered, and this test leaves that load waiting.
  EXPECT_EQ(calls(), (std::vector<std::string>{"deleteAiConnection c1", "loadAssistants"}));
}

TEST_F(AssistantsSettingsPageTest, OfTwoLoadsOnlyTheLaterStartedOneIsShown) {
  auto page = std::make_unique<AssistantsSettingsPage>(harness.context);
  page->show();
  harness.drain();
  // show() has started one load, and this starts a second before the first is answered.
  page->load();
  harness.drain();
  ASSERT_EQ(model.assistants.waiting.size(), 2u);
  // The later load answers first, without the assistant deleted meanwhile; then the older one.
  testing::answerNewest(model.assistants, model::AssistantList{{someAssistants().front()}, false});
  harness.drain();
  // Answers the older load, the only one still waiting. Its list still holds a1, so taking it
  // would bring the deleted assistant back and make the count 2 instead of 1.
  model.assistants.answer({someAssistants(), false});
  harness.drain();
  ASSERT_EQ(page->assistants().size(), 1u);
  EXPECT_EQ(page->assistants().front().id, "a0");
}

// The base fixture is already a Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class AssistantsScreenshotTest : public AssistantsSettingsPageTest,
                                 public ::testing::WithParamInterface<look::Appearance> {};

TEST_P(AssistantsScreenshotTest, AManagersPage) {
  // The scope is opened before the page is built and lasts until the picture is taken.
  const testing::AppearanceScope scope(GetParam());
  auto page = shownPage(true);
  testing::applyAppearance(*page, GetParam());
  EXPECT_FALSE(testing::saveScreenshot(*page, QStringLiteral("settings"), QStringLiteral("assistants"), GetParam(),
                                       QSize(560, 560))
                   .isNull());
}

INSTANTIATE_TEST_SUITE_P(Appearances, AssistantsScreenshotTest, ::testing::ValuesIn(testing::kScreenshotAppearances));

}  // namespace
}  // namespace corvane::app::desktop
