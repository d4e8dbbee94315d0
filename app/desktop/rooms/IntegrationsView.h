#pragma once
// The page of a room's webhooks: the list as last loaded, each removable at once from its "More"
// menu, and a field that creates one. A creation's address is shown once, above the list, with
// "Copy URL", until the page goes or its webhook is removed. "Add" stays disabled while a creation runs, so that a double
// press cannot make two webhooks and lose the first address.
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QPointer>
#include <QWidget>

#include "app/desktop/components/ViewTasks.h"
#include "app/desktop/rooms/RoomSheetsContext.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace corvane::app::desktop {

class FormSection;
class LineLabel;
class WrappingText;

class IntegrationsView final : public QWidget {
  Q_OBJECT

 public:
  IntegrationsView(RoomSheetsContext context, std::string roomId, QWidget* parent = nullptr);
  ~IntegrationsView() override;

  const std::vector<model::Hook>& hooks() const { return hooks_; }
  const std::optional<std::string>& created() const { return created_; }
  QLineEdit* nameField() const { return name_; }
  QPushButton* addButton() const { return add_; }
  QPushButton* copyButton() const { return copy_; }
  FormSection* newHookSection() const { return newHook_; }
  WrappingText* addressLabel() const { return address_; }
  // The rows' "More" buttons, in list order.
  std::vector<QWidget*> moreButtons() const;

  void create();
  void remove(const std::string& hookId);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void reload();
  void forgetCreated();
  // Pairs a fresh address with its webhook, and drops the address once its webhook is gone.
  void followCreatedHook();
  void render();
  void refreshAdd();

  RoomSheetsContext context_;
  std::string roomId_;
  std::vector<model::Hook> hooks_;
  std::optional<std::string> created_;
  std::optional<std::string> createdHookId_;
  std::set<std::string, std::less<>> idsBeforeCreation_;
  bool findCreatedHook_ = false;
  bool creating_ = false;

  FormSection* newHook_;
  WrappingText* address_;
  QPushButton* copy_;
  FormSection* list_;
  std::vector<QWidget*> rows_;
  QWidget* creationRow_;
  QLineEdit* name_;
  QPushButton* add_;
  ViewTasks tasks_{context_.components.main};
};

}  // namespace corvane::app::desktop
