/*
 * Builds one switch per alert topic and per project and turns each flip into a save of the whole
 * list it belongs to. A flip enters change(), which queues it under its kind; saveNext() takes one
 * change off that queue, sends it, and runs again when the answer comes, until the queue is empty
 * and render() puts the stored state back on the switches. Topics and projects have separate
 * queues and saving flags, so one save of each may be under way together. The project switches are
 * made and remade by renderProjects() as the stored settings name them.
 */
#include "app/desktop/rooms/TrellanAlertsView.h"

#include <QCheckBox>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "app/async/Run.h"
#include "app/desktop/components/FailureBanner.h"
#include "app/desktop/components/DesktopLog.h"
#include "app/desktop/components/FormSection.h"
#include "app/desktop/components/RetireWidget.h"
#include "app/desktop/components/SwitchRow.h"
#include "app/desktop/components/TypeScale.h"
#include "app/desktop/rooms/RoomInfoRules.h"

namespace corvane::app::desktop {
namespace {

// A list that was never stored counts as empty here, so its switches show off.
bool contains(const std::optional<std::vector<std::string>>& list, const std::string& id) {
  return list && std::find(list->begin(), list->end(), id) != list->end();
}

}  // namespace

TrellanAlertsView::TrellanAlertsView(RoomSheetsContext context, std::string roomId, QWidget* parent)
    : QWidget(parent), context_(std::move(context)), roomId_(std::move(roomId)) {
  setAccessibleName(QStringLiteral("Trellan alerts"));
  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(16, 8, 16, 16);
  column_->setSpacing(16);
  for (const AlertGroup& group : alertGroups()) {
    auto* section = new FormSection(context_.components.appearance,
                                    QString::fromUtf8(group.name.data(), static_cast<qsizetype>(group.name.size())), this);
    for (const AlertTopic& topic : group.topics) {
      const std::string id(topic.id);
      QCheckBox* box = addSwitchRow(*section, context_.components.appearance,
                                    QString::fromUtf8(topic.label.data(), static_cast<qsizetype>(topic.label.size())),
                                    textFont(look::TextStyle::body));
      topics_[id] = box;
      connect(box, &QCheckBox::toggled, this, [this, id](bool on) { change(Kind::topics, id, on); });
    }
    column_->addWidget(section);
  }
  // The stretch stays the last item of the column: renderProjects() inserts its section at count()
  // - 1, just above it. With six groups the count is 7 and the projects go in at 6.
  column_->addStretch(1);
  connect(context_.model.get(), &RoomSheetsModel::roomSettingsChanged, this, [this](const std::string& changed) {
    if (changed == roomId_) render();
  });
  render();
}

QCheckBox* TrellanAlertsView::topicSwitch(const std::string& id) const {
  const auto found = topics_.find(id);
  return found == topics_.end() ? nullptr : found->second;
}

QCheckBox* TrellanAlertsView::projectSwitch(const std::string& slug) const {
  const auto found = projects_.find(slug);
  return found == projects_.end() ? nullptr : found->second;
}

void TrellanAlertsView::change(Kind kind, const std::string& id, bool on) {
  waiting_[kind].push_back({id, on});
  // While a save of this kind is under way the change only waits; that save's answer calls
  // saveNext() and picks it up.
  if (!saving_[kind]) saveNext(kind);
}

void TrellanAlertsView::saveNext(Kind kind) {
  std::deque<Change>& queue = waiting_[kind];
  if (queue.empty()) {
    saving_[kind] = false;
    render();  // a refused switch shows the stored state again
    return;
  }
  // A copy, since pop_front() would leave a reference dangling.
  const Change next = queue.front();
  queue.pop_front();
  saving_[kind] = true;
  // Read when the change's turn comes and not when the switch was flipped, so the list sent builds
  // on what earlier saves left stored.
  const model::RoomSettings* stored = context_.model->roomSettings(roomId_);
  const std::optional<std::vector<std::string>> current =
      stored == nullptr ? std::nullopt : (kind == Kind::topics ? stored->trellan : stored->trellanProjects);
  kit::JSONValue::Array list;
  for (std::string& item : toggledList(current, next.id, next.on)) list.emplace_back(std::move(item));
  kit::JSONValue::Object body{{kind == Kind::topics ? "trellan" : "trellanProjects", kit::JSONValue(std::move(list))}};
  // Both outcomes go on to the next change. A refused one has already left the queue and is not
  // tried again; without the failure handler saving_ would stay true and later flips of this kind
  // would wait for good.
  tasks_.run<model::Done>(
      "saving alert choices", showFailure(context_.model, context_.model->saveRoomSettings(roomId_, std::move(body))),
      [this, kind](const model::Done&) { saveNext(kind); }, [this, kind](const std::exception_ptr&) { saveNext(kind); });
}

void TrellanAlertsView::render() {
  const model::RoomSettings* stored = context_.model->roomSettings(roomId_);
  for (const auto& [id, box] : topics_) {
    // Without the blocker setChecked() would emit toggled, and showing the stored state would
    // queue a save of it.
    const QSignalBlocker quiet(box);
    box->setChecked(stored != nullptr && contains(stored->trellan, id));
  }
  renderProjects();
}

void TrellanAlertsView::renderProjects() {
  const model::RoomSettings* stored = context_.model->roomSettings(roomId_);
  const std::vector<model::RoomSettings::Project> wanted =
      stored != nullptr && stored->projects ? *stored->projects : std::vector<model::RoomSettings::Project>{};
  // The section is remade only when the projects themselves differ; a change of choices alone
  // keeps the switches and just sets them below.
  if (wanted != shownProjects_) {
    if (projectsSection_ != nullptr) {
      column_->removeWidget(projectsSection_);
      retireWidget(projectsSection_);
      projectsSection_ = nullptr;
    }
    // These pointers belong to the retired section, so they go before the loop at the end walks
    // the map.
    projects_.clear();
    shownProjects_ = wanted;
    if (!wanted.empty()) {
      projectsSection_ = new FormSection(context_.components.appearance, QStringLiteral("Projects"), this);
      projectsSection_->setFooter(QStringLiteral("None chosen means every project."));
      for (const model::RoomSettings::Project& project : wanted) {
        QCheckBox* box = addSwitchRow(*projectsSection_, context_.components.appearance,
                                      QString::fromStdString(project.name), textFont(look::TextStyle::body));
        projects_[project.slug] = box;
        // The slug is captured by value because the project it comes from is a local copy that
        // ends with this call.
        connect(box, &QCheckBox::toggled, this,
                [this, slug = project.slug](bool on) { change(Kind::projects, slug, on); });
      }
      column_->insertWidget(column_->count() - 1, projectsSection_);
      projectsSection_->show();
    }
  }
  for (const auto& [slug, box] : projects_) {
    const QSignalBlocker quiet(box);
    box->setChecked(stored != nullptr && contains(stored->trellanProjects, slug));
  }
}

}  // namespace corvane::app::desktop
