#pragma once
// The values the conversation screen's parts pass among themselves: the row actions a conversation
// or thread view hands down its message list, the thread a sheet is bound to, and a request to
// reply to or edit a message.
#include <functional>
#include <optional>
#include <string>

#include "app/model/values/FileRef.h"
#include "app/model/values/Line.h"

namespace corvane::app::desktop {

// Five callbacks that the list passes unchanged to every row, reply quote and attachment.
struct MessageActions {
  std::function<void(const model::Line&, const std::string& emoji)> react;
  std::function<void(const model::Line&)> moreReactions;
  std::function<void(const model::Line&)> openThread;
  std::function<void(const model::FileRef&)> openFile;
  std::function<void(const std::string& msgId)> jump;
};

// The thread a sheet shows, by its root's msgId.
struct ThreadID {
  std::string id;
  bool operator==(const ThreadID&) const = default;
};

// The sheet's binding over the view's `thread`: a ThreadID while a root is set; writing none closes it.
inline std::optional<ThreadID> threadBinding(const std::optional<std::string>& thread) {
  if (!thread) return std::nullopt;
  return ThreadID{*thread};
}
inline std::optional<std::string> threadFromBinding(const std::optional<ThreadID>& binding) {
  if (!binding) return std::nullopt;
  return binding->id;
}

// A row's request to a composer: reply to `line`, or edit it when `edit`.
struct ReplyRequest {
  std::string room;
  model::Line line;
  bool edit = false;
  bool operator==(const ReplyRequest&) const = default;
};

}  // namespace corvane::app::desktop
