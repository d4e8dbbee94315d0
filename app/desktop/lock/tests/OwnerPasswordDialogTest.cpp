/*
 * Drives a password prompt through its public calls and checks what its owner and its user see.
 * ask opens the dialog with a question and a callback, inform puts a note in it or opens it for
 * the note alone, and close takes it away. The tests reach the dialog through dialog(), find its
 * widgets by name and act on them with clicks and keys. The callback's count and its optional text
 * then tell an answer from a cancellation and from a question left open.
 */
#include <gtest/gtest.h>

#include <QDialog>
#include <QLineEdit>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include "app/desktop/components/WrappingText.h"
#include "app/desktop/lock/OwnerPasswordDialog.h"
#include "app/desktop/testing/LongWordFit.h"
#include "app/desktop/testing/OffscreenWidgets.h"

namespace corvane::app::desktop {
namespace {

using testing::widgetNamed;

// The prompt's lambda and the callback in ask hold this, so a bench must stay where it was built.
// window is declared before prompt and so outlives it, which matters because the dialog takes the
// window as its parent.
struct PromptBench {
  QWidget window;
  OwnerPasswordDialog prompt{[this] { return &window; }};
  // Counts callback runs, so a missing answer and a doubled one both show; typed alone could not
  // tell "cancelled" from "not answered yet".
  int answers = 0;
  std::optional<secure::SecretBuffer> typed;

  void ask(bool echo) {
    // The window is shown first because a hidden one changes where the dialog opens.
    window.show();
    prompt.ask({"Unlock Corvane Chat", "Password: ", echo}, [this](std::optional<secure::SecretBuffer> text) {
      ++answers;
      typed = std::move(text);
    });
  }
};

// Takes the length from the buffer, which carries no promise of a terminating zero.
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
  // Window modality blocks the parent's windows, so the parent has to be the window the prompt was
  // given.
  EXPECT_EQ(dialog->parentWidget(), &bench.window);
  EXPECT_TRUE(widgetNamed<WrappingText>(dialog, "Unlock Corvane Chat"));
  EXPECT_TRUE(widgetNamed<WrappingText>(dialog, "Login password"));
  auto* field = widgetNamed<QLineEdit>(dialog, "Password");
  EXPECT_EQ(field->echoMode(), QLineEdit::Password);
  EXPECT_EQ(field->contextMenuPolicy(), Qt::NoContextMenu);

  // With echo on the typed text is readable, while the field keeps the name it is looked up by.
  PromptBench echoing;
  echoing.ask(true);
  EXPECT_EQ(widgetNamed<QLineEdit>(echoing.prompt.dialog(), "Password")->echoMode(), QLineEdit::Normal);
}

TEST(OwnerPasswordDialog, NamesTheStacksBarePasswordQuestionAndKeepsEveryOther) {
  struct Case {
    const char* message;
    bool echo;
    const char* shown;
  };
  // The bare question is recognised in either letter case, with or without the colon and space,
  // and only while echo is off. "Old password: " stays as it is, so the whole message has to match
  // and not just its end.
  for (const Case& c : {Case{"Password: ", false, "Login password"}, Case{"password:", false, "Login password"},
                        Case{"Password", false, "Login password"}, Case{"Verification code: ", false, "Verification code: "},
                        Case{"Password: ", true, "Password: "}, Case{"Old password: ", false, "Old password: "}}) {
    QWidget window;
    window.show();
    OwnerPasswordDialog prompt{[&window] { return &window; }};
    prompt.ask({"Unlock Corvane Chat", c.message, c.echo}, [](std::optional<secure::SecretBuffer>) {});
    EXPECT_TRUE(widgetNamed<WrappingText>(prompt.dialog(), c.shown)) << c.message;
  }
}

TEST(OwnerPasswordDialog, OpensCentredOnItsWindowOrOnTheScreenWhileTheWindowIsHidden) {
  PromptBench bench;
  // Centres the window's contents near (800, 600), so a dialog left at the origin would miss by
  // hundreds of pixels.
  bench.window.setGeometry(400, 300, 800, 600);
  bench.ask(false);
  QDialog* dialog = bench.prompt.dialog();
  ASSERT_TRUE(dialog);
  ASSERT_TRUE(dialog->isVisible());
  const QPoint offset = dialog->frameGeometry().center() - bench.window.frameGeometry().center();
  // The length is the sum of both distances, so 2 across and 2 down is the most allowed when both
  // are off. That leaves room for centres rounded to whole pixels.
  EXPECT_LE(offset.manhattanLength(), 4) << offset.x() << "," << offset.y();
  EXPECT_GE(dialog->height(), dialog->sizeHint().height()) << "opened before its texts were laid out";

  // Over a window that does not show (a main window hidden under the lock), the screen's centre.
  QWidget hidden;
  OwnerPasswordDialog prompt{[&hidden] { return &hidden; }};
  // No question comes before this note, so inform has to open the dialog by itself.
  prompt.inform("Turn on the app lock", "Place your finger on the reader", false);
  ASSERT_TRUE(prompt.dialog());
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  const QPoint away = prompt.dialog()->frameGeometry().center() - screen.center();
  EXPECT_LE(away.manhattanLength(), 4) << away.x() << "," << away.y();
}

TEST(OwnerPasswordDialog, OkHandsOverTheTextAndEmptiesTheField) {
  PromptBench bench;
  bench.ask(false);
  QDialog* dialog = bench.prompt.dialog();
  auto* field = widgetNamed<QLineEdit>(dialog, "Password");
  // The text has eight characters but nine UTF-8 bytes, since "ä" takes two; the comparison below
  // therefore also checks the encoding.
  field->insert(QString::fromUtf8("pässword"));
  widgetNamed<QPushButton>(dialog, "OK")->click();
  EXPECT_EQ(bench.answers, 1);
  ASSERT_TRUE(bench.typed);
  EXPECT_EQ(textOf(*bench.typed), "pässword");
  // The field and the dialog are read through pointers taken before the click. The prompt may
  // forget the dialog at once, as the null below shows, but the object must not be deleted inside
  // the click.
  EXPECT_EQ(field->text(), "");
  EXPECT_FALSE(dialog->isVisible());
  EXPECT_EQ(bench.prompt.dialog(), nullptr);
}

TEST(OwnerPasswordDialog, CancelAndEscapeAnswerNothing) {
  for (const bool escape : {false, true}) {
    PromptBench bench;
    bench.ask(false);
    QDialog* dialog = bench.prompt.dialog();
    // Typed first, so the missing answer comes from the cancellation and not from an empty field.
    QTest::keyClicks(widgetNamed<QLineEdit>(dialog, "Password"), "secret");
    if (escape) {
      // The key goes to the dialog itself, where QDialog turns Escape into a rejection.
      QTest::keyClick(dialog, Qt::Key_Escape);
    } else {
      widgetNamed<QPushButton>(dialog, "Cancel")->click();
    }
    // Cancelling still runs the callback once, with no text, so the asker is not left waiting.
    EXPECT_EQ(bench.answers, 1) << escape;
    EXPECT_FALSE(bench.typed) << escape;
  }
}

TEST(OwnerPasswordDialog, InformShowsTheStacksTextAndCloseLeavesUnanswered) {
  PromptBench bench;
  bench.ask(false);
  // A note that arrives during a question joins the open dialog and does not answer the question.
  bench.prompt.inform("Unlock Corvane Chat", "Place your finger on the reader", false);
  EXPECT_TRUE(widgetNamed<WrappingText>(bench.prompt.dialog(), "Place your finger on the reader"));
  // Kept before close, so the dialog's visibility can still be read afterwards.
  QDialog* dialog = bench.prompt.dialog();
  bench.prompt.close();
  EXPECT_FALSE(dialog->isVisible());
  // Unlike Cancel, which gives one empty answer, close runs no callback at all.
  EXPECT_EQ(bench.answers, 0);
}

// The system's question and its note that are one long word break inside themselves within the
// dialog; a note of words breaks between them.
TEST(OwnerPasswordDialog, ALongWordFromTheSystemBreaksWithinTheDialog) {
  const QString word = testing::unbrokenWord();
  QWidget window;
  window.show();
  OwnerPasswordDialog prompt{[&window] { return &window; }};
  prompt.ask({"Unlock Corvane Chat", word.toStdString(), false}, [](std::optional<secure::SecretBuffer>) {});
  QDialog* dialog = prompt.dialog();
  prompt.inform("Unlock Corvane Chat", word.toStdString(), true);
  testing::showAtWidth(*dialog, 360);
  const QList<WrappingText*> texts = testing::widgetsNamed<WrappingText>(dialog, word);
  // Question and note carry the same word, so one lookup has to find both labels.
  ASSERT_EQ(texts.size(), 2) << "the question and the note";
  for (WrappingText* text : texts) EXPECT_TRUE(testing::fitsInWindow(*dialog, text));

  prompt.inform("Unlock Corvane Chat", testing::ordinarySentence().toStdString(), false);
  // The width is applied again because the new note changes what has to be laid out.
  testing::showAtWidth(*dialog, 360);
  EXPECT_TRUE(testing::wrapsBetweenWords(widgetNamed<WrappingText>(dialog, testing::ordinarySentence())));
}

}  // namespace
}  // namespace corvane::app::desktop
