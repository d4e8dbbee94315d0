#include "app/desktop/settings/SecurityActivityPage.h"

#include <QHideEvent>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QProgressBar>
#include <QShowEvent>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include "app/desktop/settings/SecurityEventItems.h"
#include "app/desktop/settings/SettingsGroup.h"
#include "app/look/Palette.h"

namespace corvane::app::desktop {
namespace {

// A row: the label in the body font over the detail line in the caption font and the secondary
// colour, both in the colours of the current appearance.
class EventDelegate final : public QStyledItemDelegate {
 public:
  EventDelegate(const look::CurrentAppearance* appearance, QObject* parent)
      : QStyledItemDelegate(parent), appearance_(appearance) {}

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
    const QFontMetrics body(option.font);
    const QFontMetrics caption(captionFont());
    return {option.rect.width(), kPadding * 2 + body.height() + kSpacing + caption.height()};
  }

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    painter->save();
    const QRect box = option.rect.adjusted(kInset, kPadding, -kInset, -kPadding);
    const QFontMetrics body(option.font);
    painter->setFont(option.font);
    painter->setPen(resolved(appearance_, look::Palette::text));
    const QString label = index.data(Qt::DisplayRole).toString();
    painter->drawText(QRect(box.left(), box.top(), box.width(), body.height()), Qt::AlignLeft | Qt::AlignVCenter,
                      body.elidedText(label, Qt::ElideRight, box.width()));
    const QFont small = captionFont();
    const QFontMetrics caption(small);
    painter->setFont(small);
    painter->setPen(resolved(appearance_, look::Palette::secondaryText));
    const QString detail = index.data(SecurityEventItems::DetailRole).toString();
    painter->drawText(QRect(box.left(), box.top() + body.height() + kSpacing, box.width(), caption.height()),
                      Qt::AlignLeft | Qt::AlignVCenter, caption.elidedText(detail, Qt::ElideRight, box.width()));
    painter->setPen(resolved(appearance_, look::Palette::line));
    painter->drawLine(option.rect.bottomLeft() + QPoint(kInset, 0), option.rect.bottomRight());
    painter->restore();
  }

 private:
  static constexpr int kPadding = 6;
  static constexpr int kSpacing = 3;
  static constexpr int kInset = 12;
  static QFont captionFont() { return textFont(look::TextStyle::subheadline); }
  const look::CurrentAppearance* appearance_;
};

}  // namespace

SecurityActivityPage::SecurityActivityPage(SettingsContext context, QWidget* parent)
    : QWidget(parent),
      context_(std::move(context)),
      tasks_(context_.components.main),
      items_(new SecurityEventItems(context_.zone, context_.locale, this)),
      busy_(new QProgressBar(this)),
      empty_(secondaryLabel(context_.components.appearance, QStringLiteral("Nothing yet."), this)),
      list_(new QListView(this)) {
  setAccessibleName(QStringLiteral("Security activity"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(20, 20, 20, 20);
  column->addWidget(pageTitle(QStringLiteral("Security activity"), this));
  busy_->setRange(0, 0);
  busy_->setTextVisible(false);
  busy_->setAccessibleName(QStringLiteral("Loading"));
  column->addWidget(busy_);
  column->addWidget(empty_);
  empty_->hide();
  list_->setModel(items_);
  list_->setAccessibleName(QStringLiteral("Security events"));
  list_->setItemDelegate(new EventDelegate(context_.components.appearance, list_));
  list_->setUniformItemSizes(true);
  list_->setSelectionMode(QAbstractItemView::NoSelection);
  list_->setFocusPolicy(Qt::StrongFocus);
  list_->setFrameShape(QFrame::NoFrame);
  list_->hide();
  column->addWidget(list_, 1);
  column->addStretch(0);
  const look::CurrentAppearance* appearance = context_.components.appearance;
  followAppearance(appearance, list_, [this, appearance] {
    QPalette palette = list_->palette();
    palette.setColor(QPalette::Base, resolved(appearance, look::Palette::surface));
    list_->setPalette(palette);
    list_->viewport()->update();
  });
}

void SecurityActivityPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (event->spontaneous()) return;
  tasks_.load<std::vector<model::SecurityEvent>>(
      "loading the security activity", context_.model->securityEvents(),
      [this](std::vector<model::SecurityEvent> events) { showEvents(std::move(events)); });
}

void SecurityActivityPage::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  if (!event->spontaneous()) tasks_.cancelLoads();
}

void SecurityActivityPage::showEvents(std::vector<model::SecurityEvent> events) {
  loaded_ = true;
  busy_->hide();
  empty_->setVisible(events.empty());
  list_->setVisible(!events.empty());
  items_->setEvents(std::move(events));
}

}  // namespace corvane::app::desktop
