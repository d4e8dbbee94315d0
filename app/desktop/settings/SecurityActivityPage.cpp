/*
 * Builds the whole page once in the constructor and fetches the events anew each time the program
 * shows it. showEvent starts the load through the failure banner's wrapper, and its answer goes to
 * showEvents, which ends the busy bar, chooses between the empty text and the rows, and hands the
 * events to the list model. hideEvent cancels what is still loading. The delegate then paints each
 * row from two roles of that model, reading the colours at paint time, so an appearance change
 * needs only a repaint.
 */
#include "app/desktop/settings/SecurityActivityPage.h"

#include <QHideEvent>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QShowEvent>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include "app/desktop/components/FailureBanner.h"
#include "app/desktop/components/FormPage.h"
#include "app/desktop/components/FormSection.h"
#include "app/desktop/components/TextLabels.h"
#include "app/desktop/components/TypeScale.h"
#include "app/desktop/components/WidgetLook.h"
#include "app/desktop/settings/SecurityEventItems.h"
#include "app/look/Palette.h"

namespace corvane::app::desktop {
namespace {

// A row: the label in the body font over the detail line in the caption font and the secondary
// colour, both in the colours of the current appearance.
class EventDelegate final : public FormRowDelegate {
 public:
  // The appearance is held but not owned, so it must outlive the delegate.
  EventDelegate(NotNull<const look::CurrentAppearance> appearance, QObject* parent)
      : FormRowDelegate(parent), appearance_(appearance) {}

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
    const QFontMetrics body(option.font);
    const QFontMetrics caption(captionFont());
    // Has to add up to what paint() lays out: with a body font 17 high and a caption 13 high, 6 +
    // 17 + 3 + 13 + 6 = 45.
    return {option.rect.width(), kPadding * 2 + body.height() + kSpacing + caption.height()};
  }

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    // The view uses one painter for its rows, so the font and pen set here are put back by
    // restore() at the end.
    painter->save();
    // The section's row margins inset the rows already.
    const QRect box = option.rect.adjusted(0, kPadding, 0, -kPadding);
    const QFontMetrics body(option.font);
    painter->setFont(option.font);
    painter->setPen(resolved(appearance_, look::Palette::text));
    const QString label = index.data(Qt::DisplayRole).toString();
    // Each text gets a single line and is elided to the box's width, so a long label ends in an
    // ellipsis instead of running past the row.
    painter->drawText(QRect(box.left(), box.top(), box.width(), body.height()), Qt::AlignLeft | Qt::AlignVCenter,
                      body.elidedText(label, Qt::ElideRight, box.width()));
    const QFont small = captionFont();
    const QFontMetrics caption(small);
    painter->setFont(small);
    painter->setPen(resolved(appearance_, look::Palette::secondaryText));
    const QString detail = index.data(SecurityEventItems::DetailRole).toString();
    // Starts below the label: with a body font 17 high, 17 + 3 = 20 under the box's top, which is
    // 26 under the row's own top.
    painter->drawText(QRect(box.left(), box.top() + body.height() + kSpacing, box.width(), caption.height()),
                      Qt::AlignLeft | Qt::AlignVCenter, caption.elidedText(detail, Qt::ElideRight, box.width()));
    // A line between rows; the section's surface closes the last.
    if (index.row() + 1 < index.model()->rowCount(index.parent())) {
      painter->setPen(resolved(appearance_, look::Palette::line));
      // Drawn along option.rect, not the padded box, so it lies on the row's bottom edge. Of three
      // rows, rows 0 and 1 draw it and row 2 does not.
      painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
    }
    painter->restore();
  }

 private:
  static constexpr int kPadding = 6;
  static constexpr int kSpacing = 3;
  static QFont captionFont() { return textFont(look::TextStyle::subheadline); }
  NotNull<const look::CurrentAppearance> appearance_;
};

}  // namespace

// The parameter is moved into context_ first, and tasks_ and items_ are then made from the member,
// so context_ must stay declared before them. The widget pointers are null until the layout
// callback below fills them; it captures locals by reference, and list_ is used right after the
// call, so it has to run within layOutFormPage.
SecurityActivityPage::SecurityActivityPage(SettingsContext context, QWidget* parent)
    : QWidget(parent),
      context_(std::move(context)),
      tasks_(context_.components.main),
      items_(new SecurityEventItems(context_.zone, context_.locale, this)),
      busy_(nullptr),
      empty_(nullptr),
      section_(nullptr),
      list_(nullptr) {
  NotNull<const look::CurrentAppearance> appearance = context_.components.appearance;
  // Laid out as every settings page is: the title, then one section whose rows are the events.
  layOutFormPage(this, QStringLiteral("Security activity"), PageTitle::shown,
                 [&](QVBoxLayout* sections, QWidget* content) {
                   busy_ = new QProgressBar(content);
                   // An empty range turns the progress bar into a moving busy indicator without a
                   // percentage.
                   busy_->setRange(0, 0);
                   busy_->setTextVisible(false);
                   busy_->setAccessibleName(QStringLiteral("Loading"));
                   sections->addWidget(busy_);
                   section_ = pageSection(appearance, {}, {}, content);
                   empty_ = wrappingLabel(appearance, QStringLiteral("Nothing yet."), {}, look::Palette::secondaryText,
                                          section_);
                   empty_->setContentsMargins(kSectionTextInset, 0, 0, 0);
                   section_->layout()->addWidget(empty_);
                   // Hidden, like the rows below, until an answer arrives, so the page does not
                   // claim an empty history while it is still loading.
                   empty_->hide();
                   list_ = new FormList;
                   list_->setAccessibleName(QStringLiteral("Security events"));
                   // A view does not take ownership of its delegate, so the list is made its
                   // parent to have it deleted along with the list.
                   list_->setItemDelegate(new EventDelegate(appearance, list_));
                   list_->setModel(items_);
                   list_->setSelectionMode(QAbstractItemView::NoSelection);
                   section_->addRow(list_);
                   section_->showRows(false);
                   sections->addWidget(section_);
                 });
  // The rows are painted in the colours of the appearance in force.
  followAppearance(appearance, list_, [this] { list_->viewport()->update(); });
}

void SecurityActivityPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Spontaneous events come from the window system, such as a minimised window being restored;
  // only a show made by the program loads again.
  if (event->spontaneous()) return;
  tasks_.load<model::Outcome<std::vector<model::SecurityEvent>>>(
      "loading the security activity", showFailure(context_.model, context_.model->securityEvents()),
      [this](model::Outcome<std::vector<model::SecurityEvent>> events) { showEvents(std::move(events)); });
}

void SecurityActivityPage::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  // The mirror of showEvent: the window system hiding the window leaves a running load alone.
  if (!event->spontaneous()) tasks_.cancelLoads();
}

void SecurityActivityPage::showEvents(model::Outcome<std::vector<model::SecurityEvent>> answer) {
  // Comes before the check of the answer, so a failed load ends the busy bar too.
  busy_->hide();
  // The banner has said why; the events shown before stay.
  if (!answer) return;
  std::vector<model::SecurityEvent> events = std::move(*answer);
  // Set by the first successful answer and not cleared by a later failure.
  loaded_ = true;
  // Both visibilities are read from the vector before it is moved into the model, and exactly one
  // of the two is shown.
  empty_->setVisible(events.empty());
  section_->showRows(!events.empty());
  items_->setEvents(std::move(events));
}

}  // namespace corvane::app::desktop
