/*
 * Joins the plain rules to real widgets. textFocusFacts turns a widget into facts,
 * editCommandEnabled judges them, and runEditCommand carries a command out after asking the same
 * rule again. EditMenu remembers the focused widget in target_; follow moves that pointer and the
 * signal connections in watches_ to a new widget, and refresh sets the actions' enabled state from
 * the current facts. Focus changes and the menu's opening go through follow, while text,
 * selection, undo and clipboard signals go straight to refresh.
 */
#include "app/desktop/shell/EditMenu.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTextEdit>

#include "app/desktop/components/WrappingText.h"
#include "app/look/Pasteboard.h"

namespace corvane::app::desktop {
namespace {

QKeySequence::StandardKey standardKey(EditCommandKey key) {
  switch (key) {
    case EditCommandKey::undo: return QKeySequence::Undo;
    case EditCommandKey::redo: return QKeySequence::Redo;
    case EditCommandKey::cut: return QKeySequence::Cut;
    case EditCommandKey::copy: return QKeySequence::Copy;
    case EditCommandKey::paste: return QKeySequence::Paste;
    case EditCommandKey::deleteKey: return QKeySequence::Delete;
    case EditCommandKey::selectAll: return QKeySequence::SelectAll;
  }
  return QKeySequence::UnknownKey;
}

bool clipboardHasText() {
  // The clipboard may offer no data at all, hence the null test. Empty text counts as none, so
  // Paste stays off when it would insert nothing.
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  return data != nullptr && data->hasText() && !data->text().isEmpty();
}

// QTextEdit and QPlainTextEdit answer the same questions through the same names.
template <class Edit>
TextFocusFacts documentEditFacts(const Edit& edit) {
  // The concealed flag keeps its default of false, as these editors have no password mode.
  TextFocusFacts facts;
  facts.textWidget = true;
  facts.readOnly = edit.isReadOnly();
  facts.hasSelection = edit.textCursor().hasSelection();
  facts.hasText = !edit.document()->isEmpty();
  // A document can still hold undo steps while the editor has undo switched off, so both are
  // asked.
  facts.canUndo = edit.isUndoRedoEnabled() && edit.document()->isUndoAvailable();
  facts.canRedo = edit.isUndoRedoEnabled() && edit.document()->isRedoAvailable();
  facts.canPaste = edit.canPaste();
  return facts;
}

// Relies on runEditCommand having checked the rule first: nothing here looks at read-only state or
// at whether there is a selection.
template <class Edit>
void runDocumentEditCommand(Edit& edit, EditCommand command) {
  switch (command) {
    case EditCommand::undo: edit.undo(); return;
    case EditCommand::redo: edit.redo(); return;
    case EditCommand::cut: edit.cut(); return;
    case EditCommand::copy: edit.copy(); return;
    case EditCommand::paste: edit.paste(); return;
    case EditCommand::deleteSelection: {
      // textCursor() returns a copy. Removing through it changes the document itself, and setting
      // it back puts the editor's visible cursor where the removal left it.
      QTextCursor cursor = edit.textCursor();
      cursor.removeSelectedText();
      edit.setTextCursor(cursor);
      return;
    }
    case EditCommand::selectAll: edit.selectAll(); return;
  }
}

bool selectableLabel(const QLabel& label) {
  return label.textInteractionFlags().testFlag(Qt::TextSelectableByMouse) ||
         label.textInteractionFlags().testFlag(Qt::TextSelectableByKeyboard);
}

}  // namespace

TextFocusFacts textFocusFacts(const QWidget* widget) {
  if (const auto* line = qobject_cast<const QLineEdit*>(widget)) {
    TextFocusFacts facts;
    facts.textWidget = true;
    facts.readOnly = line->isReadOnly();
    // Any echo mode but Normal counts as concealed, including the one that shows the text only
    // while it is being edited.
    facts.concealed = line->echoMode() != QLineEdit::Normal;
    facts.hasSelection = line->hasSelectedText();
    facts.hasText = !line->text().isEmpty();
    facts.canUndo = line->isUndoAvailable();
    facts.canRedo = line->isRedoAvailable();
    facts.canPaste = clipboardHasText();
    return facts;
  }
  if (const auto* edit = qobject_cast<const QTextEdit*>(widget)) return documentEditFacts(*edit);
  if (const auto* plain = qobject_cast<const QPlainTextEdit*>(widget)) return documentEditFacts(*plain);
  // Being read-only rules out every command that changes text, so only Copy and Select All can be
  // enabled here. Text that cannot be selected falls through and ends as no text widget.
  if (const auto* text = qobject_cast<const WrappingText*>(widget);
      text != nullptr && (text->textInteractionFlags() & (Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard))) {
    TextFocusFacts facts;
    facts.textWidget = true;
    facts.readOnly = true;
    facts.hasSelection = text->hasSelectedText();
    facts.hasText = !text->text().isEmpty();
    return facts;
  }
  if (const auto* label = qobject_cast<const QLabel*>(widget); label != nullptr && selectableLabel(*label)) {
    TextFocusFacts facts;
    facts.textWidget = true;
    facts.readOnly = true;
    facts.hasSelection = label->hasSelectedText();
    facts.hasText = !label->text().isEmpty();
    return facts;
  }
  // A null widget arrives here too, since qobject_cast gives null for null. The default facts have
  // textWidget false, which disables every command.
  return {};
}

void runEditCommand(QWidget* widget, EditCommand command) {
  // The menu's state may be a moment old: the rule decides again on what the widget holds now.
  if (!editCommandEnabled(command, textFocusFacts(widget))) return;
  if (auto* line = qobject_cast<QLineEdit*>(widget)) {
    switch (command) {
      case EditCommand::undo: line->undo(); return;
      case EditCommand::redo: line->redo(); return;
      case EditCommand::cut: line->cut(); return;
      case EditCommand::copy: line->copy(); return;
      case EditCommand::paste: line->paste(); return;
      // With nothing selected del() would remove the character after the cursor; the check above
      // has made sure that there is a selection.
      case EditCommand::deleteSelection: line->del(); return;
      case EditCommand::selectAll: line->selectAll(); return;
    }
    return;
  }
  if (auto* edit = qobject_cast<QTextEdit*>(widget)) return runDocumentEditCommand(*edit, command);
  if (auto* plain = qobject_cast<QPlainTextEdit*>(widget)) return runDocumentEditCommand(*plain, command);
  if (auto* text = qobject_cast<WrappingText*>(widget)) {
    if (command == EditCommand::copy) text->copy();
    if (command == EditCommand::selectAll) text->selectAll();
    return;
  }
  // For a label only Copy and Select All have a branch, the two commands its read-only facts can
  // allow.
  if (auto* label = qobject_cast<QLabel*>(widget)) {
    if (command == EditCommand::copy) {
      // A secret (the recovery key) goes out marked for clipboard managers to keep out of history.
      if (label->property(look::kSecretTextProperty).toBool()) {
        look::copySecretToPasteboard(label->selectedText());
      } else {
        QGuiApplication::clipboard()->setText(label->selectedText());
      }
    }
    if (command == EditCommand::selectAll) label->setSelection(0, static_cast<int>(label->text().size()));
  }
}

EditMenu::EditMenu(QWidget* parent) : QMenu(QStringLiteral("&Edit"), parent) {
  setObjectName(QStringLiteral("Edit"));
  setAccessibleName(QStringLiteral("Edit"));
  for (const EditCommandItem& item : editCommandItems()) {
    if (item.separatorBefore) addSeparator();
    const QString title = QString::fromStdString(item.title);
    QAction* made = addAction(title);
    made->setObjectName(title);
    made->setShortcut(QKeySequence(standardKey(item.key)));
    // Every window's focused field: a sheet's fields take the same commands as the main window's.
    made->setShortcutContext(Qt::ApplicationShortcut);
    // The lambda keeps the command by value but reads target_ when triggered, so it acts on the
    // widget followed at that moment. If that widget has been destroyed, the QPointer gives null
    // and runEditCommand returns without acting.
    const EditCommand command = item.command;
    connect(made, &QAction::triggered, this, [this, command] { runEditCommand(target_.data(), command); });
    // The enum value is the index: undo is 0 and selectAll is 6, filling the seven places of
    // actions_. A new command needs a larger array as well as a row in the table.
    actions_[static_cast<std::size_t>(command)] = made;
  }
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { follow(now); });
  connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, &EditMenu::refresh);
  connect(this, &QMenu::aboutToShow, this, [this] { follow(QApplication::focusWidget()); });
  // Must come after the loop: follow ends in refresh, which uses every action and would meet null
  // pointers before they are made.
  follow(QApplication::focusWidget());
}

void EditMenu::follow(QWidget* focused) {
  // The connections are renewed only when the widget differs, so opening the menu again on the
  // same field does not stack a second set.
  if (focused != target_.data()) {
    // Without this the field left behind would go on triggering refreshes, and coming back to it
    // would connect it twice.
    for (const QMetaObject::Connection& watch : watches_) disconnect(watch);
    watches_.clear();
    target_ = focused;
    // The commands' state changes with the text and the selection as well as with the focus (a
    // label tells of no selection change: its state is read again when the menu opens).
    if (auto* line = qobject_cast<QLineEdit*>(focused)) {
      watches_.push_back(connect(line, &QLineEdit::textChanged, this, &EditMenu::refresh));
      watches_.push_back(connect(line, &QLineEdit::selectionChanged, this, &EditMenu::refresh));
    } else if (auto* edit = qobject_cast<QTextEdit*>(focused)) {
      watches_.push_back(connect(edit, &QTextEdit::textChanged, this, &EditMenu::refresh));
      watches_.push_back(connect(edit, &QTextEdit::selectionChanged, this, &EditMenu::refresh));
      watches_.push_back(connect(edit, &QTextEdit::undoAvailable, this, &EditMenu::refresh));
      watches_.push_back(connect(edit, &QTextEdit::redoAvailable, this, &EditMenu::refresh));
    } else if (auto* plain = qobject_cast<QPlainTextEdit*>(focused)) {
      watches_.push_back(connect(plain, &QPlainTextEdit::textChanged, this, &EditMenu::refresh));
      watches_.push_back(connect(plain, &QPlainTextEdit::selectionChanged, this, &EditMenu::refresh));
      watches_.push_back(connect(plain, &QPlainTextEdit::undoAvailable, this, &EditMenu::refresh));
      watches_.push_back(connect(plain, &QPlainTextEdit::redoAvailable, this, &EditMenu::refresh));
    }
  }
  // Runs for an unchanged widget too: this is how a label's new selection is noticed when the menu
  // opens.
  refresh();
}

void EditMenu::refresh() {
  // The facts are read once and used for all the items, so the whole menu reflects one moment of
  // the widget.
  const TextFocusFacts facts = textFocusFacts(target_.data());
  for (const EditCommandItem& item : editCommandItems()) {
    action(item.command)->setEnabled(editCommandEnabled(item.command, facts));
  }
}

}  // namespace corvane::app::desktop
