#include "app/desktop/shell/MessageSearch.h"

#include <algorithm>

#include <QString>
#include <QTextBoundaryFinder>

#include "app/look/Utf8Text.h"

namespace corvane::app::desktop {

std::size_t visibleLength(std::string_view text) {
  const QString string = look::utf8Text(text);
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, string);
  std::size_t count = 0;
  while (finder.toNextBoundary() != -1) ++count;
  return count;
}

bool showsSearchResults(std::string_view query) { return visibleLength(query) >= kMinSearchLength; }

std::string nothingFoundText(std::string_view query) {
  return std::string("Nothing found for \u201C").append(query).append("\u201D.");
}

std::vector<SearchHit> searchMessages(const std::map<std::string, model::RoomLog>& logs, std::string_view query) {
  const QString needle = look::utf8Text(query).trimmed();
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, needle);
  std::size_t length = 0;
  while (length < kMinSearchLength && finder.toNextBoundary() != -1) ++length;
  if (length < kMinSearchLength) return {};

  std::vector<SearchHit> hits;
  for (const auto& [room, log] : logs) {
    for (const model::Line& line : log.lines()) {
      if (line.deleted || !line.payload || !line.payload->text) continue;
      if (!look::utf8Text(*line.payload->text).contains(needle, Qt::CaseInsensitive)) continue;
      hits.push_back(SearchHit{room, line});
    }
  }
  std::stable_sort(hits.begin(), hits.end(),
                   [](const SearchHit& a, const SearchHit& b) { return a.line.at > b.line.at; });
  if (hits.size() > kMaxSearchHits) hits.resize(kMaxSearchHits);
  return hits;
}

std::vector<SearchRow> searchRows(const std::vector<SearchHit>& hits, const SearchRowSources& sources) {
  std::vector<SearchRow> rows;
  rows.reserve(hits.size());
  for (const SearchHit& hit : hits) {
    const auto listed = std::find_if(sources.rooms.begin(), sources.rooms.end(),
                                     [&](const model::RoomSummary& room) { return room.roomId == hit.room; });
    const std::string title = listed != sources.rooms.end() ? sources.roomTitle(*listed) : std::string("Chat");
    const std::string text = hit.line.payload && hit.line.payload->text ? *hit.line.payload->text : std::string();
    rows.push_back(SearchRow{hit.room, hit.line.id(), hit.line.user, title, hit.line.at,
                             sources.personName(hit.line.user) + ": " + text});
  }
  return rows;
}

}  // namespace corvane::app::desktop
