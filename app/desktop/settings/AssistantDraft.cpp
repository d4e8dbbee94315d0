/*
 * Holds the assistant editor's decisions as plain functions over a draft, with no widgets
 * involved. The picker functions turn a draft into rows to show, isComplete() decides whether it
 * may be saved, and assistantBody() turns it into what is sent. Apart from of(), which makes a
 * draft from an existing assistant, they read the draft and never change it, so the editor calls
 * them again after an edit.
 */
#include "app/desktop/settings/AssistantDraft.h"

#include <algorithm>

#include <QString>
#include <QTextBoundaryFinder>

namespace corvane::app::desktop {

// The daily limit is copied as it stands, even outside 10…5000; the editor brings it into range
// with steppedLimit().
AssistantDraft AssistantDraft::of(const model::Assistant& assistant) {
  AssistantDraft draft;
  draft.id = assistant.id;
  draft.name = assistant.name;
  draft.handle = assistant.handle;
  draft.provider = assistant.provider;
  draft.model = assistant.model;
  draft.connection = assistant.connection;
  draft.enabled = assistant.enabled;
  draft.dailyLimit = assistant.dailyLimit;
  draft.builtIn = assistant.builtIn;
  return draft;
}

// Counts boundaries after the start, so "ab" stops at 1 and 2 and gives 2, and the -1 at the end
// finishes the loop. Empty text gives 0. A letter with a combining accent counts once, though it
// takes several bytes.
std::size_t graphemeCount(std::string_view text) {
  const QString whole = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, whole);
  std::size_t count = 0;
  while (graphemes.toNextBoundary() > 0) ++count;
  return count;
}

bool isComplete(const AssistantDraft& draft) {
  return !draft.name.empty() && graphemeCount(draft.handle) >= 2 && !draft.model.empty() &&
         (draft.provider == kBuiltInProvider || draft.connection.has_value());
}

kit::JSONValue::Object assistantBody(const AssistantDraft& draft) {
  kit::JSONValue::Object body;
  body["name"] = draft.name;
  // Lowered through QString, because the handle is UTF-8 and lowering it byte by byte would miss
  // letters outside ASCII.
  body["handle"] = QString::fromStdString(draft.handle).toLower().toStdString();
  body["provider"] = draft.provider;
  body["model"] = draft.model;
  body["enabled"] = draft.enabled;
  body["dailyLimit"] = static_cast<double>(draft.dailyLimit);
  // A connection left in the draft is not sent for the built-in provider; the field is left out
  // rather than sent as null.
  if (draft.provider != kBuiltInProvider && draft.connection) body["connection"] = *draft.connection;
  return body;
}

bool showsKeyPicker(const AssistantDraft& draft) { return draft.provider != kBuiltInProvider; }

std::vector<PickerItem> keyItems(const AssistantDraft& draft, const std::vector<model::AiConnection>& connections) {
  std::vector<PickerItem> items{{"Choose a saved key", std::nullopt}};
  for (const model::AiConnection& connection : connections) {
    if (connection.provider == draft.provider) items.push_back({connection.label, connection.id});
  }
  return items;
}

std::vector<PickerItem> modelItems(const AssistantDraft& draft) {
  std::vector<PickerItem> items;
  bool listed = false;
  for (const model::ModelRow& row : model::modelCatalogue()) {
    if (row.provider != draft.provider) continue;
    items.push_back({std::string(row.label), std::string(row.id)});
    listed = listed || row.id == draft.model;
  }
  // Keeps a hand-typed model id visible in the picker, with the id as its own label. Without
  // catalogue rows the list stays empty, which is how the editor knows to hide the picker.
  if (!items.empty() && !listed) items.push_back({draft.model, draft.model});
  return items;
}

// Clamped before the step as well as after, so a step counts from a valid limit: 9000 moved by -1
// is first held to 5000 and gives 4990, not 5000. Zero steps only clamps, so 7 becomes 10. The
// result isn't rounded to tens: 305 plus one step is 315. Widening steps first keeps the
// multiplication from overflowing int.
std::int64_t steppedLimit(std::int64_t limit, int steps) {
  const std::int64_t held = std::clamp(limit, kDailyLimitMin, kDailyLimitMax);
  return std::clamp(held + static_cast<std::int64_t>(steps) * kDailyLimitStep, kDailyLimitMin, kDailyLimitMax);
}

}  // namespace corvane::app::desktop
