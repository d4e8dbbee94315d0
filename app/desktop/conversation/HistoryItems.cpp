/*
 * Turns a room's lines into the items a message list lays out, and guesses an item's height before
 * the list has measured it. historyItems puts the lead first when there is one, then an item per
 * line with the decoration that decorateLines worked out over the lines together, and slips the
 * count row in behind the first line. The functions keep no state; the pointers in `lines` are
 * followed without a check, so they must not be null.
 */
#include "app/desktop/conversation/HistoryItems.h"

#include <algorithm>
#include <unordered_map>

namespace corvane::app::desktop {

namespace {
// Rough sizes of the row's parts in points, for estimates only.
constexpr int kEstimateLineHeight = 21;
constexpr int kEstimateCharWidth = 8;
constexpr int kEstimateBubbleChrome = 16 + 16;  // padding and the time line
constexpr int kEstimateDayDivider = 47;
constexpr int kEstimateNewDivider = 30;
constexpr int kEstimateSystemLine = 28;
constexpr int kEstimateCountRow = 36;
constexpr int kEstimateSpinnerLead = 26;
constexpr int kEstimateWidgetLead = 200;
}  // namespace

std::optional<HistoryItem> leadItem(const HistoryInputs& inputs) {
  if (inputs.lead == HistoryLead::none) return std::nullopt;
  HistoryItem lead;
  lead.kind = HistoryItemKind::lead;
  // The key is part of a widget lead's identity, so a lead with another key counts as another
  // item, not as the same one changed.
  lead.identity = std::string(kLeadIdentityPrefix) +
                  (inputs.lead == HistoryLead::spinner ? std::string("spinner") : "widget-" + inputs.leadKey);
  return lead;
}

HistoryItem countItem() {
  HistoryItem count;
  count.kind = HistoryItemKind::countRow;
  count.identity = kCountRowIdentity;
  return count;
}

std::vector<HistoryItem> historyItems(const HistoryInputs& inputs, std::span<const model::Line* const> lines,
                                      const std::string& me, const QTimeZone& zone) {
  std::vector<HistoryItem> items;
  // Two spare places cover the lead and the count row, so the loop below does not make the vector
  // grow.
  items.reserve(lines.size() + 2);
  if (std::optional<HistoryItem> lead = leadItem(inputs)) items.push_back(std::move(*lead));
  DecorationInputs decoration;
  decoration.before = inputs.before ? &*inputs.before : nullptr;
  decoration.firstUnread = inputs.firstUnread;
  decoration.me = me;
  decoration.zone = zone;
  std::vector<LineDecoration> decorations = decorateLines(lines, decoration);
  // Two lines with one identity (a msgId seen twice) still get rows of their own.
  std::unordered_map<std::string, std::size_t> seen;
  for (std::size_t index = 0; index < lines.size(); ++index) {
    HistoryItem item;
    item.row = index;
    item.identity = rowIdentity(*lines[index]);
    // The count is kept under the plain identity, before the suffix is added: three lines of
    // identity m1 become m1, m1#1 and m1#2.
    if (const std::size_t count = seen[item.identity]++; count > 0) item.identity += "#" + std::to_string(count);
    item.decoration = decorations[index];
    items.push_back(std::move(item));
    // This sits inside the loop, so a list without lines gets no count row even when one is asked
    // for.
    if (index == 0 && inputs.countAfterFirst) items.push_back(countItem());
  }
  return items;
}

int estimatedItemHeight(const HistoryItem& item, const model::Line* shown, HistoryLead lead, int width) {
  if (item.kind == HistoryItemKind::countRow) return kEstimateCountRow;
  if (item.kind == HistoryItemKind::lead) {
    return lead == HistoryLead::spinner ? kEstimateSpinnerLead : kEstimateWidgetLead;
  }
  if (shown == nullptr) return kEstimateSystemLine;
  const model::Line& line = *shown;
  int height = 0;
  if (item.decoration.showsDay) height += kEstimateDayDivider;
  if (item.decoration.showsNewDivider) height += kEstimateNewDivider;
  if (item.decoration.system) return height + kEstimateSystemLine;
  height += item.decoration.startsGroup ? 8 : 2;
  if (item.decoration.startsGroup) height += 18;
  height += kEstimateBubbleChrome;
  // At width 400 the text gets 260 points, so 32 characters a line, and a text of size 100 counts
  // as 100 / 32 + 1 = 4 lines, 84 points. The floor of 80 keeps 10 characters a line however
  // narrow the list is.
  const int textWidth = std::max(80, width - 140);
  const std::size_t perLine = static_cast<std::size_t>(std::max(1, textWidth / kEstimateCharWidth));
  std::size_t textLines = 1;
  if (line.payload.has_value()) {
    const model::Payload& payload = *line.payload;
    if (payload.text && !payload.text->empty()) {
      textLines = std::min<std::size_t>(200, payload.text->size() / perLine + 1);
    }
    if (payload.gif) height += 180;
    if (payload.files) height += static_cast<int>(std::min<std::size_t>(payload.files->size(), 50)) * 48;
    if (payload.replyTo) height += 44;
  }
  height += static_cast<int>(textLines) * kEstimateLineHeight;
  if (!line.reactions.empty()) height += 30;
  return height;
}

}  // namespace corvane::app::desktop
