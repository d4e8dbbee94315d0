/*
 * Runs the message search for a query, lists the hits and keeps them current. A new query and a
 * turn's end both lead to rebuild(), which searches the model, hands the rows to items_ and then
 * has noteShown() record whose names and which rooms they show. Model signals in between run no
 * search: they pass through markStale(), which raises stale_ when the change can touch the hits,
 * so that many changes in one turn cost one search at its end.
 */
#include "app/desktop/shell/SearchResults.h"

#include <QLabel>
#include <QListView>
#include <QStyle>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "app/desktop/components/ListPersonAvatars.h"
#include "app/desktop/components/PaintedList.h"
#include "app/desktop/components/TextLabels.h"
#include "app/desktop/components/TypeScale.h"
#include "app/desktop/components/WidgetLook.h"
#include "app/desktop/components/WrappingText.h"
#include "app/desktop/shell/SearchResultDelegate.h"
#include "app/desktop/shell/SearchResultItems.h"
#include "app/look/Palette.h"
#include "app/look/Utf8Text.h"

namespace corvane::app::desktop {
namespace {

// The hits' list view: as tall as its hits at its width, so that the room list around it scrolls
// (a wheel turned over it goes on to the room list).
class SearchHitList final : public QListView {
 public:
  // Holds the delegate by reference, so the delegate must outlive the list.
  SearchHitList(const SearchResultDelegate& delegate, QWidget* parent) : QListView(parent), delegate_(delegate) {
    // With a fixed vertical policy that depends on width, the column gives the list the height of
    // heightForWidth() and no more; the spare room goes to the stretch below it.
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
  }

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override {
    int height = 0;
    // The sum of the hits' heights: two hits of 60 and 44 give 104. Without a model or without
    // hits it is 0 and the list takes no room.
    for (int row = 0; model() != nullptr && row < model()->rowCount(); ++row) height += delegate_.heightAt(row, width);
    return height;
  }
  QSize sizeHint() const override { return {width(), heightForWidth(width())}; }
  // The scroll area's own minimum would keep the list taller than few or no hits need.
  QSize minimumSizeHint() const override { return {0, 0}; }

 protected:
  void wheelEvent(QWheelEvent* event) override { event->ignore(); }

 private:
  const SearchResultDelegate& delegate_;
};

}  // namespace

SearchResults::SearchResults(ShellScreenModel& model, const look::CurrentAppearance& appearance, QWidget* parent)
    : SearchResults(model, appearance, std::nullopt, parent) {}

// The context's appearance is dereferenced here, so it must be set even when its model is null.
SearchResults::SearchResults(ShellScreenModel& model, ComponentContext context, QWidget* parent)
    : SearchResults(model, *context.appearance, std::optional<ComponentContext>(std::move(context)), parent) {}

SearchResults::SearchResults(ShellScreenModel& model, const look::CurrentAppearance& appearance,
                             std::optional<ComponentContext> context, QWidget* parent)
    : QWidget(parent), model_(model) {
  // Without a model avatars_ stays null, and the delegate is given that null. The callback uses
  // items_ and list_, which are set further down, so it must not run before then.
  if (context && context->model) {
    avatars_ = std::make_unique<ListPersonAvatars>(std::move(*context),
                                                   [this](const std::string& user) { repaintHitsOf(user); });
  }
  // The order matters: the delegate refers to the items, and the list refers to the delegate.
  items_ = new SearchResultItems(searchHitMessageFont(), this);
  delegate_ = new SearchResultDelegate(*items_, avatars_.get(), appearance, this);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  nothingFound_ = wrappingLabel(appearance, {}, pixelFont(13), look::Palette::secondaryText, this);
  nothingFound_->setAlignment(Qt::AlignHCenter);
  nothingFound_->setContentsMargins(0, 30, 0, 0);
  column->addWidget(nothingFound_);

  list_ = new SearchHitList(*delegate_, this);
  list_->setAccessibleName(QStringLiteral("Found messages"));
  setUpPaintedList(*list_);
  list_->viewport()->setCursor(Qt::PointingHandCursor);
  list_->setAutoFillBackground(false);
  // A view does not own its delegate; this widget does, as its parent.
  list_->setItemDelegate(delegate_);
  list_->setModel(items_);
  column->addWidget(list_);
  column->addStretch(1);

  connect(list_, &QAbstractItemView::clicked, this, &SearchResults::openHit);
  connect(list_, &QAbstractItemView::activated, this, [this](const QModelIndex& index) {
    // A click already opened it where a single click activates.
    if (!list_->style()->styleHint(QStyle::SH_ItemView_ActivateItemOnSingleClick, nullptr, list_)) openHit(index);
  });
  // The list is as tall as its hits.
  for (const auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved}) {
    connect(items_, signal, list_, [this] { list_->updateGeometry(); });
  }
  // A hit changed in place can need another height, so the layout has to ask again here too, not
  // only when hits come or go.
  connect(items_, &QAbstractItemModel::dataChanged, list_, [this] { list_->updateGeometry(); });
  connect(items_, &QAbstractItemModel::modelReset, list_, [this] { list_->updateGeometry(); });

  setAccessibleName(QStringLiteral("Search results"));
  repaintOnAppearanceChange(appearance, list_->viewport());
  const auto shownRoom = [this](const std::string& room) { markStale(shownRooms_.contains(room)); };
  const auto shownRooms = [this](const std::vector<std::string>& rooms) {
    for (const std::string& room : rooms) markStale(shownRooms_.contains(room));
  };
  // Any room's lines may hold new hits; a room's summary and its coming or going only retitle its hits.
  connect(&model_, &ShellScreenModel::linesInserted, this,
          [this](const std::string&, model::SeqRange) { markStale(true); });
  // A changed line can start or stop matching, whether or not its room has a hit now.
  connect(&model_, &ShellScreenModel::linesChanged, this,
          [this](const std::string&, const std::vector<std::string>&) { markStale(true); });
  connect(&model_, &ShellScreenModel::roomSummaryChanged, this, shownRoom);
  connect(&model_, &ShellScreenModel::roomsCameOrWent, this, shownRooms);
  // The turn's people come before its end.
  connect(&model_.facts(), &SignedInFacts::peopleChanged, this, [this](const std::set<std::string>& users) {
    for (const std::string& user : users) markStale(shownPeople_.contains(user));
  });
  // The flag is lowered even when the query was emptied after the change that raised it; that turn
  // then ends without a search.
  connect(&model_, &ShellScreenModel::turnEnded, this, [this] {
    if (std::exchange(stale_, false) && !query_.empty()) rebuild();
  });
}

// Members are destroyed before QWidget deletes its children, so without the explicit delete
// avatars_ would be gone while the list still stood.
SearchResults::~SearchResults() {
  // The delegate paints with the avatars; the list goes first.
  delete list_;
}

const std::vector<SearchRow>& SearchResults::rows() const { return items_->rows(); }

// Only raises the flag. A change that matters followed by one that doesn't still leaves the
// results stale until the turn ends.
void SearchResults::markStale(bool alters) {
  if (alters && !query_.empty()) stale_ = true;
}

// The same query is searched again only while it has no hits; with hits, the turn's end keeps them
// current.
void SearchResults::setQuery(const QString& query) {
  const std::string typed = query.toStdString();
  if (typed == query_ && !rows().empty()) return;
  query_ = typed;
  rebuild();
}

// Reads the rows just set, so it must follow setRows(). The room set also tells which rooms were
// handled: three hits in one room by two senders record both senders but look the room up once.
void SearchResults::noteShown() {
  shownRooms_.clear();
  shownPeople_.clear();
  for (const SearchRow& row : rows()) {
    shownPeople_.insert(row.user);
    if (!shownRooms_.insert(row.room).second) continue;
    // A direct message is titled by its partner or its assistant.
    const model::RoomSummary* listed = model_.findRoom(row.room);
    // A room the model no longer lists, or one that isn't a direct message, adds nobody beyond its
    // senders.
    if (listed == nullptr || listed->type != model::RoomType::dm) continue;
    for (const std::optional<std::string>& person : {model_.dmPartner(row.room), model_.aiMember(row.room)}) {
      if (person) shownPeople_.insert(*person);
    }
  }
}

// isHidden() tells whether the label itself was hidden, so the answer holds even while the window
// around it is not shown.
QString SearchResults::nothingFoundText() const { return nothingFound_->isHidden() ? QString() : nothingFound_->plainText(); }

// The rows are set first, since both noteShown() and the label's visibility read them. The label
// gets its text on each run but shows only when there are no hits.
void SearchResults::rebuild() {
  ++rebuilds_;
  const SearchRowSources sources{model_.rooms(),
                                 [this](const model::RoomSummary& room) { return model_.facts().roomTitle(room); },
                                 [this](const std::string& user) { return model_.facts().personName(user); }};
  items_->setRows(searchRows(model_.searchMessages(query_), sources));
  noteShown();
  const QString nothing = look::utf8Text(desktop::nothingFoundText(query_));
  nothingFound_->setPlainText(nothing);
  nothingFound_->setAccessibleName(nothing);
  nothingFound_->setVisible(rows().empty());
  // A person's photo or name may have changed under hits that kept their texts.
  list_->viewport()->update();
}

void SearchResults::openHit(const QModelIndex& index) {
  if (!index.isValid()) return;
  emit open(index.data(SearchResultItems::RoomRole).toString());
}

// One person may have sent several hits, so the search goes on after the first match.
void SearchResults::repaintHitsOf(const std::string& user) {
  for (int row = 0; row < items_->rowCount(); ++row) {
    if (items_->row(row).user == user) list_->update(items_->index(row));
  }
}

}  // namespace corvane::app::desktop
