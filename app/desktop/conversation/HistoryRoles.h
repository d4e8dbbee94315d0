#pragma once
// What a history row model answers besides the display text: the row's line (a pointer into the
// model's log or outbox, valid until the model's next change), its identity (kept by a pending line
// when it becomes the sent line), and for a thread's root its loaded replies' count and the time of
// the last one.
#include <QAbstractItemModel>
#include <QMetaType>
#include <Qt>

#include "app/model/values/Line.h"

namespace corvane::app::desktop {

enum HistoryRole : int {
  LineRole = Qt::UserRole + 1,  // const model::Line*
  IdentityRole,                 // QString: rowIdentity of the line
  ReplyCountRole,               // qulonglong: loaded replies of the thread this line roots
  LastReplyAtRole,              // qlonglong milliseconds since the epoch; invalid without replies
};

// The line of a row of a history model; null for a row of another kind.
inline const model::Line* historyLine(const QModelIndex& index) {
  return index.data(LineRole).value<const model::Line*>();
}

}  // namespace corvane::app::desktop

Q_DECLARE_METATYPE(const corvane::app::model::Line*)
