#include <gtest/gtest.h>

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "app/desktop/lock/OwnerPasswordDialog.h"
#include "app/desktop/testing/OffscreenWidgets.h"

namespace corvane::app::desktop {
namespace {

using testing::widgetNamed;

struct PromptBench {
  QWidget window;
  OwnerPasswordDialog prompt{[this] { return &window; }};
  int answers = 0;
  std::optional<secure::SecretBuffer> typed;

  void ask(bool echo) {
    window.show();
    prompt.ask({"Unlock Corvane Chat", "Password: ", echo}, [this](std::optional<secure::SecretBuffer> text) {
      ++answers;
      typed = std::move(text);
    });
  }
};

std::string textOf(const secure::SecretBuffer& bytes) {
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

TEST(OwnerPasswordDialog, ShowsTheReasonAndTheQuestionOverTheWindow) {
  PromptBench bench;
  bench.ask(false);
  QDialog* dialog = bench.prompt.dialog();
  ASSERT_TRUE(dialog);
  EXPECT_EQ(dialog->windowTitle(), "Corvane Chat");
  EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
  EXPECT_EQ(dialog->parentWidget(), &bench.window);
  EXPECT_TRUE(widgetNamed<QLabel>(dialog, "Unlock Corvane Chat"));
  EXPECT_EQ(widgetNamed<QLabel>(dialog, "Password: ")->textFormat(), Qt::PlainText);
  auto* field = widgetNamed<QLineEdit>(dialog, "Password");
  EXPECT_EQ(field->echoMode(), QLineEdit::Password);
  EXPECT_EQ(field->contextMenuPolicy(), Qt::NoContextMenu);

  PromptBench echoing;
  echoing.ask(true);
  EXPECT_EQ(widgetNamed<QLineEdit>(echoing.prompt.dialog(), "Password")->echoMode(), QLineEdit::Normal);
}

TEST(OwnerPasswordDialog, OkHandsOverTheTextAndEmptiesTheField) {
  PromptBench bench;
  bench.ask(false);
  QDialog* dialog = bench.prompt.dialog();
  auto* field = widgetNamed<QLineEdit>(dialog, "Password");
  field->insert(QString::fromUtf8("pässword"));
  widgetNamed<QPushButton>(dialog, "OK")->click();
  EXPECT_EQ(bench.answers, 1);
  ASSERT_TRUE(bench.typed);
  EXPECT_EQ(textOf(*bench.typed), "pässword");
  EXPECT_EQ(field->text(), "");
  EXPECT_FALSE(dialog->isVisible());
  EXPECT_EQ(bench.prompt.dialog(), nullptr);
}

TEST(OwnerPasswordDialog, CancelAndEscapeAnswerNothing) {
  for (const bool escape : {false, true}) {
    PromptBench bench;
    bench.ask(false);
    QDialog* dialog = bench.prompt.dialog();
    QTest::keyClicks(widgetNamed<QLineEdit>(dialog, "Password"), "secret");
    if (escape) {
      QTest::keyClick(dialog, Qt::Key_Escape);
    } else {
      widgetNamed<QPushButton>(dialog, "Cancel")->click();
    }
    EXPECT_EQ(bench.answers, 1) << escape;
    EXPECT_FALSE(bench.typed) << escape;
  }
}

TEST(OwnerPasswordDialog, InformShowsTheStacksTextAndCloseLeavesUnanswered) {
  PromptBench bench;
  bench.ask(false);
  bench.prompt.inform("Unlock Corvane Chat", "Place your finger on the reader", false);
  EXPECT_TRUE(widgetNamed<QLabel>(bench.prompt.dialog(), "Place your finger on the reader"));
  QDialog* dialog = bench.prompt.dialog();
  bench.prompt.close();
  EXPECT_FALSE(dialog->isVisible());
  EXPECT_EQ(bench.answers, 0);
}

}  // namespace
}  // namespace corvane::app::desktop
