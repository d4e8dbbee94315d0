/*
 * Holds the menu's table and the rule that decides each command from a set of facts alone, with no
 * widget in reach. The table's order is the order in which the menu shows its items.
 */
#include "app/desktop/shell/EditCommandRules.h"

namespace corvane::app::desktop {

const std::vector<EditCommandItem>& editCommandItems() {
  static const std::vector<EditCommandItem> items{
      {EditCommand::undo, "Undo", EditCommandKey::undo},
      {EditCommand::redo, "Redo", EditCommandKey::redo},
      {EditCommand::cut, "Cut", EditCommandKey::cut, true},
      {EditCommand::copy, "Copy", EditCommandKey::copy},
      {EditCommand::paste, "Paste", EditCommandKey::paste},
      {EditCommand::deleteSelection, "Delete", EditCommandKey::deleteKey},
      {EditCommand::selectAll, "Select All", EditCommandKey::selectAll, true},
  };
  return items;
}

bool editCommandEnabled(EditCommand command, const TextFocusFacts& facts) {
  if (!facts.textWidget) return false;
  const bool editable = !facts.readOnly;
  switch (command) {
    case EditCommand::undo: return editable && facts.canUndo;
    case EditCommand::redo: return editable && facts.canRedo;
    // Cut asks for what copy and delete ask for together, so an editable concealed field with a
    // selection still allows delete, but neither cut nor copy.
    case EditCommand::cut: return editable && !facts.concealed && facts.hasSelection;
    case EditCommand::copy: return !facts.concealed && facts.hasSelection;
    case EditCommand::paste: return editable && facts.canPaste;
    case EditCommand::deleteSelection: return editable && facts.hasSelection;
    case EditCommand::selectAll: return facts.hasText;
  }
  // Reached only with a value outside the enum.
  return false;
}

}  // namespace corvane::app::desktop
