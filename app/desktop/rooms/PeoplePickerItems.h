#pragma once
// The people of a people sheet's list as a list model: everyone the sheet may list, sorted once
// when the people (or the room's members) change, and the rows that match the search shown. A
// keystroke that adds to the search narrows the rows shown; another one filters them all again;
// neither sorts nor folds a name, and the rows that stay keep the keyboard's current row. Whether a row is chosen is asked of the sheet as it is painted,
// so that choosing someone repaints that row alone.
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "app/desktop/components/KeyedListModel.h"
#include "app/desktop/rooms/PeopleOrder.h"

namespace corvane::app::desktop {

class PeoplePickerItems final : public KeyedListModel {
  Q_OBJECT

 public:
  enum Role {
    UserRole = Qt::UserRole + 1,  // the person's id
    ChosenRole,                   // whether the sheet has them chosen
    AssistantRole,                // an AI assistant
  };

  explicit PeoplePickerItems(std::function<bool(const std::string& user)> chosen, QObject* parent = nullptr);

  // Everyone the sheet may list, in order; the search applies to them.
  void setPeople(std::vector<ListedPerson> people);
  // The search as typed.
  void setSearch(const QString& search);
  // The person's choice changed: their row is painted again.
  void choiceChanged(const std::string& user);
  // Every row's choice may have changed (the kind of a new conversation).
  void choicesChanged();
  // What these people's rows show changed (their presence, their photo): they are painted again.
  void peopleChanged(const std::set<std::string>& users);

  // The ids of the rows shown, in order.
  std::vector<std::string> listed() const;
  // The row of the person; -1 when they are not shown.
  int rowOf(const std::string& user) const;
  const std::string& user(int row) const { return shown_.at(static_cast<std::size_t>(row))->user; }

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 private:
  void showMatches(bool narrowing);

  std::function<bool(const std::string&)> chosen_;
  std::vector<ListedPerson> people_;
  // Into `people_`, in its order.
  std::vector<const ListedPerson*> shown_;
  QString foldedSearch_;
};

}  // namespace corvane::app::desktop
