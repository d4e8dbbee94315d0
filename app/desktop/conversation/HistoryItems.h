#pragma once
// The items of a message list, decided without widgets: the lead above the lines when there is one,
// one per line with its decoration, and the thread's reply count after the first line when asked
// for. Every item has an identity that is unique in the list and stays with its line (the row
// identity of the line), so the list keeps measured heights and its scroll anchor across changes.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <QTimeZone>

#include "app/desktop/conversation/ConversationParts.h"
#include "app/desktop/conversation/LineDecoration.h"

namespace corvane::app::desktop {

enum class HistoryItemKind { line, countRow, lead };

struct HistoryItem {
  HistoryItemKind kind = HistoryItemKind::line;
  std::size_t row = 0;  // the line's row of HistoryInputs::rows; unused for the lead and the count row
  std::string identity;
  LineDecoration decoration;
  bool operator==(const HistoryItem&) const = default;
};

// The identity of the count row; no line identity can equal it (those are msgIds, "out-…" or "seq-…").
inline constexpr const char* kCountRowIdentity = "\x01thread-count";
// The lead's identity starts so; a widget lead's key follows.
inline constexpr const char* kLeadIdentityPrefix = "\x01lead-";

// The items of the rows' lines (`lines[i]` is row i's).
std::vector<HistoryItem> historyItems(const HistoryInputs& inputs, std::span<const model::Line* const> lines,
                                      const std::string& me, const QTimeZone& zone);
// The lead's item; none when the inputs have no lead.
std::optional<HistoryItem> leadItem(const HistoryInputs& inputs);
// The count row's item.
HistoryItem countItem();

// A guess of an item's height at a width, for items the list has not measured yet: close enough that
// the scroll bar is useful, never zero. `line` is the item's line (none for the lead and count row).
int estimatedItemHeight(const HistoryItem& item, const model::Line* line, HistoryLead lead, int width);

}  // namespace corvane::app::desktop
