/*
 * Ties the model of people to the delegate that paints them; when the delegate reports a person's
 * row as changed, the model signals it and the view repaints.
 */
#include "app/desktop/rooms/PeopleList.h"

namespace corvane::app::desktop {

PeopleList::PeopleList(ComponentContext context, PersonRowLook look, std::function<bool(const std::string&)> chosen,
                       QWidget* parent)
    : FormList(parent),
      items_(new PeoplePickerItems(std::move(chosen), this)),
      rows_(new PersonRowDelegate(
          std::move(context), look, [this](const std::string& user) { items_->peopleChanged({user}); }, this)) {
  setAccessibleName(QStringLiteral("People"));
  setItemDelegate(rows_);
  setModel(items_);
}

}  // namespace corvane::app::desktop
