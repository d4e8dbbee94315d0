#pragma once
// The assistants page: the organisation's assistants and, for a manager, its provider keys, loaded
// when the page is shown and after every change that worked. A manager opens an assistant in the
// editor, adds and deletes assistants and keys; everyone else only sees the assistants. Of two
// loads, only the later-started one is shown.
#include <vector>

#include <QPointer>
#include <QWidget>

#include "app/desktop/settings/AssistantDraft.h"
#include "app/desktop/components/ViewTasks.h"
#include "app/desktop/settings/SettingsContext.h"

class QPushButton;

namespace corvane::app::desktop {

class AssistantEditor;
class ConnectionEditor;
class FormSection;

class AssistantsSettingsPage final : public QWidget {
  Q_OBJECT

 public:
  explicit AssistantsSettingsPage(SettingsContext context, QWidget* parent = nullptr);

  // Reloads both lists: the assistants with the manage right, then, for a manager, the keys.
  void load();

  const std::vector<model::Assistant>& assistants() const { return assistants_; }
  const std::vector<model::AiConnection>& connections() const { return connections_; }
  bool canManage() const { return canManage_; }
  AssistantEditor* editor() const { return editor_.data(); }
  ConnectionEditor* keyEditor() const { return keyEditor_.data(); }

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  struct Lists {
    model::AssistantList assistants;
    std::optional<std::vector<model::AiConnection>> connections;
  };
  static async::Task<model::Outcome<Lists>> loadLists(std::shared_ptr<SettingsScreenModel> model);

  void redraw();
  QWidget* assistantRow(const model::Assistant& assistant);
  QWidget* keyRow(const model::AiConnection& connection);
  void edit(AssistantDraft draft);
  void addKey();

  SettingsContext context_;
  ViewTasks tasks_;
  std::vector<model::Assistant> assistants_;
  bool canManage_ = false;
  std::vector<model::AiConnection> connections_;
  FormSection* assistantGroup_;
  FormSection* keyGroup_;
  QPointer<AssistantEditor> editor_;
  QPointer<ConnectionEditor> keyEditor_;
};

}  // namespace corvane::app::desktop
