// The Edit menu: which commands each state of a text widget allows (a table), and the menu's
// actions on real line and text edits as the focus moves between them.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QMimeData>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QVBoxLayout>

#include "app/desktop/components/WrappingText.h"
#include "app/desktop/shell/AppMenuBar.h"
#include "app/desktop/shell/EditMenu.h"
#include "app/look/Pasteboard.h"

namespace corvane::app::desktop {
namespace {

using enum EditCommand;

// Checks editCommandEnabled against hand-made facts, then drives a real EditMenu in a window with
// a line edit, a rich text edit and a plain one. The menu acts on the widget that has the focus,
// so each test moves the focus first, triggers actions and then reads the widget and the
// clipboard. The clipboard is shared by the whole program, so the fixture empties it before and
// after each test. Where state is read as the menu opens, as with a label's selection, the test
// emits aboutToShow by hand before it looks at the actions.
TEST(EditCommandRulesTest, EachCommandNeedsWhatItActsOn) {
  TextFocusFacts field{.textWidget = true};
  TextFocusFacts selected = field;
  selected.hasSelection = selected.hasText = true;
  TextFocusFacts readOnlySelected = selected;
  readOnlySelected.readOnly = true;
  // An undo step and clipboard content are offered on purpose, so Undo and Paste can be refused
  // only because the text is read-only.
  readOnlySelected.canUndo = readOnlySelected.canPaste = true;
  TextFocusFacts password = selected;
  // Concealed text must not leave the field, which rules out Cut and Copy. Delete and Select All
  // reveal nothing and stay allowed.
  password.concealed = true;
  TextFocusFacts history = field;
  history.hasText = history.canUndo = history.canRedo = history.canPaste = true;
  struct Case {
    const char* name;
    TextFocusFacts facts;
    std::vector<EditCommand> enabled;
  };
  const Case cases[] = {
      {"no text widget", {}, {}},
      {"no text widget with a clipboard", {.canPaste = true}, {}},
      {"an empty field", field, {}},
      {"a selection", selected, {cut, copy, deleteSelection, selectAll}},
      {"a read-only selection", readOnlySelected, {copy, selectAll}},
      {"a password's selection", password, {deleteSelection, selectAll}},
      {"an edit history and a clipboard", history, {undo, redo, paste, selectAll}},
  };
  for (const Case& c : cases) {
    for (const EditCommandItem& item : editCommandItems()) {
      // Every command is tried in every case, so one that is missing from a case's list must be
      // disabled, not merely left unchecked.
      const bool wanted = std::find(c.enabled.begin(), c.enabled.end(), item.command) != c.enabled.end();
      EXPECT_EQ(editCommandEnabled(item.command, c.facts), wanted) << c.name << ": " << item.title;
    }
  }
}

class EditMenuTest : public ::testing::Test {
 protected:
  EditMenuTest() {
    auto* column = new QVBoxLayout(&window);
    line = new QLineEdit(&window);
    edit = new QTextEdit(&window);
    plain = new QPlainTextEdit(&window);
    column->addWidget(line);
    column->addWidget(edit);
    column->addWidget(plain);
    bar = new QMenuBar(&window);
    menu = new EditMenu(bar);
    bar->addMenu(menu);
    window.show();
    // A widget gets the keyboard focus only in the active window, and focus() below asserts that
    // it did.
    QApplication::setActiveWindow(&window);
    QGuiApplication::clipboard()->clear();
  }
  ~EditMenuTest() override { QGuiApplication::clipboard()->clear(); }

  bool enabled(EditCommand command) const { return menu->action(command)->isEnabled(); }
  void focus(QWidget* widget) {
    widget->setFocus();
    // Lets events still queued after the change of focus be handled before a test looks at the
    // menu.
    QApplication::processEvents();
    ASSERT_EQ(QApplication::focusWidget(), widget);
  }

  // Owns the widgets below as their parent, so the plain pointers stay valid for the whole test
  // and need no delete.
  QWidget window;
  QLineEdit* line;
  QTextEdit* edit;
  QPlainTextEdit* plain;
  QMenuBar* bar;
  EditMenu* menu;
};

TEST_F(EditMenuTest, ItemsCarryTheStandardKeysInTheDesktopsOrder) {
  const std::pair<const char*, QKeySequence::StandardKey> expected[] = {
      {"Undo", QKeySequence::Undo},   {"Redo", QKeySequence::Redo},     {"Cut", QKeySequence::Cut},
      {"Copy", QKeySequence::Copy},   {"Paste", QKeySequence::Paste},   {"Delete", QKeySequence::Delete},
      {"Select All", QKeySequence::SelectAll},
  };
  QStringList titles;
  for (QAction* action : menu->actions()) {
    if (!action->isSeparator()) titles << action->text();
  }
  ASSERT_EQ(titles.size(), 7);
  for (int index = 0; index < 7; ++index) {
    EXPECT_EQ(titles[index], QString::fromLatin1(expected[index].first));
    // The lookup goes by object name, so each action must carry its title as its object name too.
    QAction* action = menu->findChild<QAction*>(QString::fromLatin1(expected[index].first));
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->shortcut(), QKeySequence(expected[index].second)) << expected[index].first;
  }
}

TEST_F(EditMenuTest, TheMenuBarPutsEditRightAfterFile) {
  // Allows every command and does nothing, which is enough to build the bar and read its titles.
  struct NoCommands final : AppCommandTarget {
    void run(AppCommand) override {}
    bool isEnabled(AppCommand) const override { return true; }
  } target;
  std::unique_ptr<QMenuBar> appBar(buildAppMenuBar(target));
  QStringList titles;
  for (QAction* action : appBar->actions()) titles << action->text();
  EXPECT_EQ(titles, (QStringList{"&File", "&Edit", "&Help"}));
}

TEST_F(EditMenuTest, ActsOnTheFocusedLineEdit) {
  focus(line);
  EXPECT_FALSE(enabled(copy));
  EXPECT_FALSE(enabled(selectAll));
  // Typed in with insert because setText would clear the undo history, and Undo is expected to be
  // enabled below.
  line->insert(QStringLiteral("hello world"));
  EXPECT_TRUE(enabled(selectAll));
  EXPECT_TRUE(enabled(undo));
  menu->action(selectAll)->trigger();
  EXPECT_EQ(line->selectedText(), QStringLiteral("hello world"));
  EXPECT_TRUE(enabled(cut));
  menu->action(cut)->trigger();
  EXPECT_EQ(line->text(), QString());
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("hello world"));
  EXPECT_TRUE(enabled(paste));
  menu->action(paste)->trigger();
  // The second paste is there for the undo that follows: one undo takes back one paste and leaves
  // "hello world", and redo brings the second copy back.
  menu->action(paste)->trigger();
  EXPECT_EQ(line->text(), QStringLiteral("hello worldhello world"));
  menu->action(undo)->trigger();
  EXPECT_EQ(line->text(), QStringLiteral("hello world"));
  EXPECT_TRUE(enabled(redo));
  menu->action(redo)->trigger();
  EXPECT_EQ(line->text(), QStringLiteral("hello worldhello world"));
  // Six characters cover "hello " with its space, so deleting them from "hello worldhello world"
  // leaves "worldhello world".
  line->setSelection(0, 6);
  menu->action(deleteSelection)->trigger();
  EXPECT_EQ(line->text(), QStringLiteral("worldhello world"));
}

TEST_F(EditMenuTest, ActsOnTheFocusedTextEditsAndFollowsTheFocus) {
  edit->setPlainText(QStringLiteral("first text"));
  plain->setPlainText(QStringLiteral("second text"));
  focus(edit);
  menu->action(selectAll)->trigger();
  EXPECT_TRUE(enabled(copy));
  menu->action(copy)->trigger();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("first text"));

  // The focus moves: the commands now reach the plain text edit, and only it.
  focus(plain);
  EXPECT_FALSE(enabled(copy)) << "the new field has no selection";
  menu->action(selectAll)->trigger();
  // Delete leaves the clipboard alone, so the paste below still brings "first text", copied from
  // the other edit.
  menu->action(deleteSelection)->trigger();
  EXPECT_EQ(plain->toPlainText(), QString());
  EXPECT_EQ(edit->toPlainText(), QStringLiteral("first text"));
  menu->action(paste)->trigger();
  EXPECT_EQ(plain->toPlainText(), QStringLiteral("first text"));
  menu->action(undo)->trigger();
  EXPECT_EQ(plain->toPlainText(), QString());

  // A read-only edit still copies but takes nothing in.
  edit->setReadOnly(true);
  focus(edit);
  emit menu->aboutToShow();
  // The text selected earlier in this edit is still selected after the focus went away and came
  // back, so there is something to copy.
  EXPECT_TRUE(enabled(copy));
  // The clipboard still holds "first text", so Paste is refused for the read-only state and not
  // for lack of content.
  EXPECT_FALSE(enabled(paste));
  EXPECT_FALSE(enabled(cut));
  menu->action(paste)->trigger();
  EXPECT_EQ(edit->toPlainText(), QStringLiteral("first text"));
}

TEST_F(EditMenuTest, APasswordFieldNeverGoesToTheClipboardAndOtherWidgetsTakeNoCommand) {
  line->setEchoMode(QLineEdit::Password);
  focus(line);
  line->insert(QStringLiteral("secret"));
  line->selectAll();
  EXPECT_FALSE(enabled(copy));
  EXPECT_FALSE(enabled(cut));
  // Triggered although it is disabled: the clipboard, emptied by the fixture, must stay empty even
  // then.
  menu->action(copy)->trigger();
  EXPECT_TRUE(QGuiApplication::clipboard()->text().isEmpty());

  auto* button = new QLabel(QStringLiteral("not text to edit"), &window);
  // A label takes no focus by default. The policy lets it become the focused widget while it still
  // offers no text to select.
  button->setFocusPolicy(Qt::StrongFocus);
  button->show();
  focus(button);
  for (const EditCommandItem& item : editCommandItems()) EXPECT_FALSE(enabled(item.command)) << item.title;
}

TEST_F(EditMenuTest, ASecretLabelsSelectionGoesMarkedForClipboardManagers) {
  // Runs with and without the mark, so the hint is shown to come from the property and not to be
  // put on every copy.
  for (const bool secret : {false, true}) {
    auto* label = new QLabel(QStringLiteral("CRK-1-ABCD-EFGH"), &window);
    label->setTextInteractionFlags(Qt::TextSelectableByKeyboard);
    label->setFocusPolicy(Qt::StrongFocus);
    if (secret) label->setProperty(look::kSecretTextProperty, true);
    label->show();
    focus(label);
    // Fifteen characters are the whole text, so the copy can be compared with all of it.
    label->setSelection(0, 15);
    emit menu->aboutToShow();  // a label's selection is read as the menu opens
    menu->action(copy)->trigger();
    const QMimeData* copied = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->text(), QStringLiteral("CRK-1-ABCD-EFGH"));
    EXPECT_EQ(copied->data(QStringLiteral("x-kde-passwordManagerHint")),
              secret ? QByteArrayLiteral("secret") : QByteArray())
        << secret;
    delete label;
  }
}

// Selectable text that wraps anywhere takes Select All and Copy from the menu as a label does, and
// copies what is shown as written.
TEST_F(EditMenuTest, ASelectableWrappingTextTakesSelectAllAndCopy) {
  // A long text without spaces has to break inside the word when shown; the copy must come out
  // without those breaks.
  auto* text = new WrappingText(QStringLiteral("https://api.example.test/hooks/0123456789abcdef"), &window);
  text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  text->show();
  focus(text);
  emit menu->aboutToShow();
  EXPECT_FALSE(enabled(copy));
  EXPECT_TRUE(enabled(selectAll));
  menu->action(selectAll)->trigger();
  // Opened again because the selection has changed since the menu last read it.
  emit menu->aboutToShow();
  EXPECT_TRUE(enabled(copy));
  // Emptied just before the copy, so the text found afterwards can only come from this command.
  QGuiApplication::clipboard()->clear();
  menu->action(copy)->trigger();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("https://api.example.test/hooks/0123456789abcdef"));
  delete text;
}

}  // namespace
}  // namespace corvane::app::desktop
