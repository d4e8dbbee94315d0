#pragma once
// The messages loaded on this computer that match the query, newest first, one button per message;
// pressing one asks the home window to open its room. It follows the model while shown: a matching
// message that arrives shows up at once.
#include <string>
#include <vector>

#include <QWidget>

#include "app/desktop/components/PictureViews.h"
#include "app/desktop/shell/MessageSearch.h"
#include "app/model/AppModel.h"

class QLabel;
class QVBoxLayout;

namespace corvane::app::desktop {

class MacSearchResults : public QWidget {
  Q_OBJECT

 public:
  explicit MacSearchResults(model::AppModel& model, QWidget* parent = nullptr);
  // Rows with the senders' avatars from `avatars` (without one, a blank of the avatar's size).
  MacSearchResults(model::AppModel& model, ComponentContext avatars, QWidget* parent = nullptr);

  // The query as typed.
  void setQuery(const QString& query);
  const std::vector<SearchRow>& rows() const { return rows_; }
  QString nothingFoundText() const;

 signals:
  void open(const QString& roomId);

 private:
  void rebuild();

  model::AppModel& model_;
  ComponentContext avatars_;
  std::string query_;
  std::vector<SearchRow> rows_;
  QLabel* nothingFound_;
  QVBoxLayout* list_;
  std::vector<QWidget*> rowWidgets_;
};

}  // namespace corvane::app::desktop
