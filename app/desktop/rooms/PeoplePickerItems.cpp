/*
 * Holds the full sorted list in people_ and the rows on show as pointers into it in shown_. New
 * people and new searches both go through showMatches, which works out the matching rows and
 * passes them to replaceRows, keyed by id. Changes of choice, presence or photo leave the rows in
 * place and only emit dataChanged. Whatever replaces people_ must call showMatches while the old
 * elements still exist.
 */
#include "app/desktop/rooms/PeoplePickerItems.h"

#include <algorithm>
#include <utility>

namespace corvane::app::desktop {

PeoplePickerItems::PeoplePickerItems(std::function<bool(const std::string&)> chosen, QObject* parent)
    : KeyedListModel(parent), chosen_(std::move(chosen)) {}

void PeoplePickerItems::setPeople(std::vector<ListedPerson> people) {
  // The rows shown point into the list taken over until they are replaced: it lives until then (a
  // vector moved keeps its elements where they are).
  const std::vector<ListedPerson> before = std::exchange(people_, std::move(people));
  // Not narrowing: shown_ still points at the old people, so the rows have to be picked from the
  // new list.
  showMatches(false);
}

void PeoplePickerItems::setSearch(const QString& search) {
  QString folded = search.toCaseFolded();
  if (folded == foldedSearch_) return;
  // A name that contains the longer search contains the shorter one it holds.
  const bool narrowing = folded.contains(foldedSearch_);
  foldedSearch_ = std::move(folded);
  showMatches(narrowing);
}

void PeoplePickerItems::showMatches(bool narrowing) {
  std::vector<const ListedPerson*> shown;
  if (narrowing) {
    shown.reserve(shown_.size());
    for (const ListedPerson* person : shown_) {
      if (matchesSearch(*person, foldedSearch_)) shown.push_back(person);
    }
  } else {
    shown.reserve(people_.size());
    for (const ListedPerson& person : people_) {
      if (matchesSearch(person, foldedSearch_)) shown.push_back(&person);
    }
  }
  // Rows are matched by id and then compared in full, so a new name under the same id counts as a
  // change. The comparison reads the old rows through their pointers.
  replaceRows(
      shown_, std::move(shown), [](const ListedPerson* person) -> const std::string& { return person->user; },
      [](const ListedPerson* was, const ListedPerson* now) { return *was == *now; });
}

void PeoplePickerItems::choiceChanged(const std::string& user) {
  const int row = rowOf(user);
  if (row >= 0) emit dataChanged(index(row), index(row), {ChosenRole, Qt::CheckStateRole});
}

void PeoplePickerItems::choicesChanged() {
  // Without rows the last index would be row -1, which is no valid index.
  if (!shown_.empty()) emit dataChanged(index(0), index(rowCount() - 1), {ChosenRole, Qt::CheckStateRole});
}

void PeoplePickerItems::peopleChanged(const std::set<std::string>& users) {
  // One pass over the rows, one signal for the span of those that show someone named: the view
  // repaints what of it is on screen.
  int first = -1;
  int last = -1;
  for (std::size_t at = 0; at < shown_.size(); ++at) {
    if (!users.contains(shown_[at]->user)) continue;
    if (first < 0) first = static_cast<int>(at);
    last = static_cast<int>(at);
  }
  // With matches in rows 2 and 5 the signal covers 2 to 5, including the two between. No roles are
  // named, which tells the view that anything in them may have changed.
  if (first >= 0) emit dataChanged(index(first), index(last));
}

std::vector<std::string> PeoplePickerItems::listed() const {
  std::vector<std::string> users;
  users.reserve(shown_.size());
  for (const ListedPerson* person : shown_) users.push_back(person->user);
  return users;
}

int PeoplePickerItems::rowOf(const std::string& user) const {
  const auto found =
      std::find_if(shown_.begin(), shown_.end(), [&user](const ListedPerson* person) { return person->user == user; });
  return found == shown_.end() ? -1 : static_cast<int>(found - shown_.begin());
}

int PeoplePickerItems::rowCount(const QModelIndex& parent) const {
  // The list is flat: a valid parent is a row, and rows have no children.
  return parent.isValid() ? 0 : static_cast<int>(shown_.size());
}

Qt::ItemFlags PeoplePickerItems::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  // Rows are not selectable: being chosen is a check state that the sheet holds, apart from the
  // view's selection.
  return Qt::ItemIsEnabled | Qt::ItemIsUserCheckable;
}

QVariant PeoplePickerItems::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const ListedPerson& person = *shown_[static_cast<std::size_t>(index.row())];
  switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole: return person.name;
    case Qt::AccessibleDescriptionRole:
      return isAssistantId(person.user) ? QStringLiteral("AI assistant") : QVariant();
    case Qt::CheckStateRole: return chosen_(person.user) ? Qt::Checked : Qt::Unchecked;
    case UserRole: return QString::fromStdString(person.user);
    case ChosenRole: return chosen_(person.user);
    case AssistantRole: return isAssistantId(person.user);
    default: return {};
  }
}

}  // namespace corvane::app::desktop
