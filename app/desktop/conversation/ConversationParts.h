#pragma once
// The parts a conversation or thread screen is assembled from, as the screens see them: the
// history list (a model of rows and what surrounds them in; scrolling and the end of the list out)
// and the composer. The message list and the composer implement them; the screens' tests use fakes.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QAbstractItemModel>
#include <QAbstractScrollArea>
#include <QString>
#include <QWidget>

#include "app/desktop/conversation/MessageActions.h"
#include "app/model/values/Line.h"

namespace corvane::app::desktop {

// The item above the first line, inside the history's scroll: nothing, the older history's spinner,
// or a widget of the screen's (the welcome card).
enum class HistoryLead { none, spinner, widget };

struct HistoryInputs {
  // The rows shown, in order: a list model answering the history roles (HistoryRoles.h), owned by
  // the screen and outliving the list's use of it. Older history is asked for by its fetchMore.
  QAbstractItemModel* rows = nullptr;
  std::optional<std::uint64_t> firstUnread;  // the "New messages" divider's mark
  bool isDM = false;
  bool inThread = false;
  std::optional<model::Line> before;         // the line above the first, for grouping
  std::optional<QString> countAfterFirst;    // a thread's reply count row, drawn after its root
  HistoryLead lead = HistoryLead::none;
  // A widget lead: the list makes it (and owns it) whenever it comes near the viewport; a new key
  // stands for a changed widget.
  std::function<QWidget*(QWidget* parent)> makeLead;
  std::string leadKey;
};

class HistoryList : public QAbstractScrollArea {
  Q_OBJECT

 public:
  using QAbstractScrollArea::QAbstractScrollArea;

  // Takes the rows and what surrounds them; rows arriving above the first shown one leave the view
  // where it is.
  virtual void setInputs(HistoryInputs inputs) = 0;
  virtual bool atBottom() const = 0;
  virtual void scrollToEnd() = 0;
  // Scrolls to the end as the "Newest messages" button asks: on a spring where the list moves.
  virtual void glideToEnd() { scrollToEnd(); }
  // Brings the line with this msgId into view; nothing when it is not loaded.
  virtual void scrollToMessage(const std::string& msgId) = 0;

 signals:
  // The last item entered or left the viewport.
  void atBottomChanged(bool atBottom);
};

using HistoryListFactory =
    std::function<HistoryList*(const std::string& room, MessageActions actions, QWidget* parent)>;
// A composer writing into `room`, or into the thread of `threadRoot`.
using ComposerFactory = std::function<QWidget*(const std::string& room, const std::optional<std::string>& threadRoot,
                                               QWidget* parent)>;

}  // namespace corvane::app::desktop
