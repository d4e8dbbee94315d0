#pragma once
// The Edit menu's standard text commands as plain data, and which of them the focused text widget
// allows. The widget side reads the facts from the focused widget and runs the chosen command.
#include <string>
#include <vector>

namespace corvane::app::desktop {

enum class EditCommand { undo, redo, cut, copy, paste, deleteSelection, selectAll };

// The desktop's standard key of each command (Ctrl+Z, Ctrl+Shift+Z, Ctrl+X, …), named so that the
// widget side maps it onto QKeySequence's standard keys.
enum class EditCommandKey { undo, redo, cut, copy, paste, deleteKey, selectAll };

struct EditCommandItem {
  EditCommand command;
  std::string title;
  EditCommandKey key;
  bool separatorBefore = false;
};

// Undo, Redo | Cut, Copy, Paste, Delete | Select All.
const std::vector<EditCommandItem>& editCommandItems();

// What the focused widget holds, as far as the Edit menu cares; a default value is no text widget.
struct TextFocusFacts {
  bool textWidget = false;
  bool readOnly = false;
  bool concealed = false;  // a password field: its text never goes to the clipboard
  bool hasSelection = false;
  bool hasText = false;
  bool canUndo = false;
  bool canRedo = false;
  bool canPaste = false;  // the clipboard holds text the widget would take
};

bool editCommandEnabled(EditCommand command, const TextFocusFacts& facts);

}  // namespace corvane::app::desktop
