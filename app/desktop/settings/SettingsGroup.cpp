#include "app/desktop/settings/SettingsGroup.h"

#include <algorithm>

#include <QBoxLayout>
#include <QFrame>
#include <QPainter>

#include "app/desktop/components/RoundedSurface.h"
#include "app/look/MoreMenuRow.h"
#include "app/look/Palette.h"

namespace corvane::app::desktop {
namespace {

// The rounded surface behind a section's rows.
class GroupBox final : public QWidget {
 public:
  GroupBox(const look::CurrentAppearance* appearance, QWidget* parent) : QWidget(parent), appearance_(appearance) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    RoundedSurface surface;
    surface.fill = resolved(appearance_, look::Palette::surface);
    surface.border = QPen(resolved(appearance_, look::Palette::line), 1);
    surface.radius = 10;
    surface.paint(painter, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
  }

 private:
  const look::CurrentAppearance* appearance_;
};

}  // namespace

QLabel* secondaryLabel(const look::CurrentAppearance* appearance, const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setAccessibleName(text);
  // Inside a button a label would draw in the button's text colour.
  label->setForegroundRole(QPalette::WindowText);
  followAppearance(appearance, label, [label, appearance] {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, resolved(appearance, look::Palette::secondaryText));
    label->setPalette(palette);
  });
  return label;
}

QPushButton* settingsButton(const QString& text, QWidget* parent) {
  auto* button = new QPushButton(text, parent);
  button->setAccessibleName(text);
  button->setAutoDefault(false);
  button->setDefault(false);
  return button;
}

QWidget* menuRow(const look::CurrentAppearance* appearance, QWidget* content, const std::function<void(QMenu&)>& items) {
  content->setSizePolicy(QSizePolicy::Expanding, content->sizePolicy().verticalPolicy());
  QWidget* row = look::moreMenuRow(content, items);
  if (auto* line = qobject_cast<QBoxLayout*>(row->layout())) line->setStretchFactor(content, 1);
  if (auto* more = row->findChild<look::MoreMenuButton*>(QString(), Qt::FindDirectChildrenOnly)) {
    more->setAccessibleName(QStringLiteral("More"));
    followAppearance(appearance, more, [more, appearance] {
      more->setAppearance(appearance != nullptr ? appearance->appearance() : look::Appearance::light);
      more->update();
    });
  }
  return row;
}

SettingsGroup::SettingsGroup(const look::CurrentAppearance* appearance, const QString& header, const QString& footer,
                             QWidget* parent)
    : QWidget(parent), box_(new GroupBox(appearance, this)), rows_(new QVBoxLayout(box_)), footer_(nullptr) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 12);
  column->setSpacing(6);
  if (!header.isEmpty()) {
    QLabel* heading = secondaryLabel(appearance, header, this);
    QFont font = heading->font();
    font.setBold(true);
    heading->setFont(font);
    column->addWidget(heading);
  }
  rows_->setContentsMargins(12, 6, 12, 6);
  rows_->setSpacing(0);
  column->addWidget(box_);
  if (!footer.isEmpty()) {
    footer_ = secondaryLabel(appearance, footer, this);
    column->addWidget(footer_);
  }
  box_->setVisible(false);
}

void SettingsGroup::addRow(QWidget* row) {
  row->setParent(box_);
  row->setMinimumHeight(std::max(row->minimumHeight(), 34));
  rows_->addWidget(row);
  // Reparenting hides a widget; a row shows unless its page hides it afterwards.
  row->setVisible(true);
  box_->setVisible(true);
}

void SettingsGroup::clearRows() {
  while (QLayoutItem* item = rows_->takeAt(0)) {
    // Later: the row may be the one whose menu or button is running.
    if (QWidget* widget = item->widget()) {
      widget->hide();
      widget->setParent(nullptr);
      widget->deleteLater();
    }
    delete item;
  }
  box_->setVisible(false);
}

void SettingsGroup::showRows(bool shown) { box_->setVisible(shown && rows_->count() > 0); }

int SettingsGroup::rowCount() const { return rows_->count(); }

}  // namespace corvane::app::desktop
