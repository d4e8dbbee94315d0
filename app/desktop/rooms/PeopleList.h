#pragma once
// The list of a people sheet: the people to choose from as one painted list (PeoplePickerItems,
// PersonRowDelegate) inside the sheet's form, a person's photo arriving repainting their row.
#include <functional>
#include <string>

#include "app/desktop/components/FormList.h"
#include "app/desktop/rooms/PeoplePickerItems.h"
#include "app/desktop/rooms/PersonRowDelegate.h"

namespace corvane::app::desktop {

class PeopleList final : public FormList {
  Q_OBJECT

 public:
  // `chosen` tells whether the sheet has the person chosen; it is asked as a row is painted.
  PeopleList(ComponentContext context, PersonRowLook look, std::function<bool(const std::string& user)> chosen,
             QWidget* parent = nullptr);

  PeoplePickerItems& items() const { return *items_; }
  PersonRowDelegate& rows() const { return *rows_; }

 private:
  PeoplePickerItems* items_;
  PersonRowDelegate* rows_;
};

}  // namespace corvane::app::desktop
