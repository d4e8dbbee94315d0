#include "app/desktop/shell/MessageSearch.h"

#include <algorithm>

#include <QString>
#include <QTextBoundaryFinder>

#include "app/look/Utf8Text.h"

namespace corvane::app::desktop {
namespace {

// The query as the model's search reads it: without the spaces and tabs around it.
std::string_view searchedQuery(std::string_view query) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!query.empty() && blank(query.front())) query.remove_prefix(1);
  while (!query.empty() && blank(query.back())) query.remove_suffix(1);
  return query;
}

}  // namespace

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

std::vector<TextMark> matchMarks(const QString& text, std::string_view query, qsizetype offset) {
  std::vector<TextMark> marks;
  const QString wanted = look::utf8Text(searchedQuery(query));
  if (wanted.isEmpty()) return marks;
  qsizetype from = 0;
  while (from < text.size()) {
    const qsizetype found = text.indexOf(wanted, from, Qt::CaseInsensitive);
    if (found < 0) break;
    // A match never reaches past the text, whatever case folding did to its length.
    const qsizetype length = std::min(wanted.size(), text.size() - found);
    marks.push_back(TextMark{offset + found, length});
    from = found + std::max<qsizetype>(length, 1);
  }
  return marks;
}

std::string senderLabel(const std::string& user, const std::string& me,
                        const std::function<std::string(const std::string&)>& personName) {
  if (!me.empty() && user == me) return "You";
  return personName ? personName(user) : user;
}

std::vector<SearchRow> searchRows(const std::vector<model::SearchHit>& hits, const SearchRowSources& sources,
                                  std::string_view query) {
  std::vector<SearchRow> rows;
  rows.reserve(hits.size());
  for (const auto& [room, line] : hits) {
    const auto listed = std::find_if(sources.rooms.begin(), sources.rooms.end(),
                                     [&](const model::RoomSummary& summary) { return summary.roomId == room; });
    const std::string title = listed != sources.rooms.end() ? sources.roomTitle(*listed) : std::string("Chat");
    const std::string text = line.payload && line.payload->text ? *line.payload->text : std::string();
    const std::string prefix = senderLabel(line.user, sources.me, sources.personName) + ": ";
    std::vector<TextMark> marks = matchMarks(look::utf8Text(text), query, look::utf8Text(prefix).size());
    rows.push_back(SearchRow{room, line.id(), line.msgId, line.user, title, line.at, prefix + text, std::move(marks)});
  }
  return rows;
}

}  // namespace corvane::app::desktop
