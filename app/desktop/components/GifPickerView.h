#pragma once
// The sheet in which the user finds a GIF through the service's search and sends it: results in
// two balanced columns of animated tiles, a chosen GIF shown large with "Back" and "Send". Typing
// searches after a pause; each change cancels the waiting search.
#include <functional>
#include <memory>
#include <optional>

#include <QDialog>

#include "app/async/TimerSource.h"
#include "app/desktop/components/GifPickerRules.h"
#include "app/desktop/components/PictureViews.h"
#include "app/desktop/components/WrappingText.h"
#include "app/desktop/components/ViewTasks.h"

class QLineEdit;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace corvane::app::desktop {

class GifPickerView final : public QDialog {
  Q_OBJECT

 public:
  using Send = std::function<void(const model::GifRef& gif)>;
  // `timers` times the pause after typing and must outlive the sheet.
  GifPickerView(ComponentContext context, async::TimerSource& timers, Send send, QWidget* parent = nullptr);
  ~GifPickerView() override;

  const GifPickerState& state() const { return state_; }
  GifPickerScreen screen() const { return gifPickerScreen(state_); }

 private:
  void queryEdited(const QString& text);
  void startSearch();
  void searchFinished(const std::string& query, std::vector<model::GifRef> gifs);
  void searchFailed(const std::string& query, const std::exception_ptr& failure);
  void choose(const model::GifRef& gif);
  void showState();
  void fillResults();

  ComponentContext context_;
  async::TimerSource& timers_;
  Send send_;
  GifPickerState state_;

  QLineEdit* field_;
  QStackedWidget* pages_;
  QWidget* waitingPage_;
  QScrollArea* resultsPage_;
  WrappingText* noResults_;
  WrappingText* problemText_;
  QWidget* problemPage_;
  QWidget* chosenPage_;
  QPushButton* sendButton_ = nullptr;
  QVBoxLayout* chosenLayout_;
  GifView* chosenView_ = nullptr;
  ViewTasks tasks_{context_.main};
};

}  // namespace corvane::app::desktop
