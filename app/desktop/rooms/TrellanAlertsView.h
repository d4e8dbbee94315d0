#pragma once
// The page of a room's operations-platform alerts: one switch per alert type in six groups and,
// when the platform knows projects, one per project. Each switch saves the whole list of its kind,
// sorted; switches of one kind are saved one at a time, each applied to the settings stored when
// its turn comes, so that a later answer never undoes an earlier switch. The switches show the
// stored settings.
#include <deque>
#include <map>
#include <string>
#include <vector>

#include <QWidget>

#include "app/desktop/components/ViewTasks.h"
#include "app/desktop/rooms/RoomSheetsContext.h"

class QCheckBox;
class QVBoxLayout;

namespace corvane::app::desktop {

class FormSection;

class TrellanAlertsView final : public QWidget {
  Q_OBJECT

 public:
  TrellanAlertsView(RoomSheetsContext context, std::string roomId, QWidget* parent = nullptr);

  // By type code, then by project slug.
  QCheckBox* topicSwitch(const std::string& id) const;
  QCheckBox* projectSwitch(const std::string& slug) const;
  const std::map<std::string, QCheckBox*>& topicSwitches() const { return topics_; }
  FormSection* projectsSection() const { return projectsSection_; }

  enum class Kind { topics, projects };
  void change(Kind kind, const std::string& id, bool on);

 private:
  struct Change {
    std::string id;
    bool on;
  };
  void saveNext(Kind kind);
  void render();
  void renderProjects();

  RoomSheetsContext context_;
  std::string roomId_;
  std::map<Kind, std::deque<Change>> waiting_;
  std::map<Kind, bool> saving_;
  std::map<std::string, QCheckBox*> topics_;
  std::map<std::string, QCheckBox*> projects_;
  QVBoxLayout* column_;
  FormSection* projectsSection_ = nullptr;
  std::vector<model::RoomSettings::Project> shownProjects_;
  ViewTasks tasks_{context_.components.main};
};

}  // namespace corvane::app::desktop
