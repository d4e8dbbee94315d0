/*
 * Builds the widgets of one list item in the constructor, stacked in a column without margins or
 * spacing. A count row gets its label and hairline and nothing else; a line gets the dividers its
 * decoration asks for, then a system line or a message row. The early returns for the count row
 * and the system line leave row_ null, which is how messageRow() tells the kinds apart. Nothing is
 * rebuilt later, so a changed setup needs a new view.
 */
#include "app/desktop/conversation/HistoryRowView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "app/desktop/components/TypeScale.h"
#include "app/desktop/components/WidgetLook.h"
#include "app/desktop/conversation/ListMarks.h"
#include "app/look/DayLabels.h"
#include "app/look/Palette.h"

namespace corvane::app::desktop {

namespace {

// "3 replies" and a hairline taking the rest of the width.
QWidget* threadCountRow(const QString& text, const look::CurrentAppearance& appearance, QWidget* parent) {
  auto* row = new QWidget(parent);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(16, 10, 16, 10);
  auto* label = new QLabel(row);
  label->setTextFormat(Qt::PlainText);
  label->setText(text);
  label->setFont(textFont(look::TextStyle::caption, QFont::DemiBold));
  layout->addWidget(label);
  auto* hairline = new QWidget(row);
  hairline->setFixedHeight(1);
  hairline->setAutoFillBackground(true);
  layout->addWidget(hairline, 1, Qt::AlignVCenter);
  // The lambda holds the appearance by reference, so the appearance must outlive the last call of
  // it.
  appearance.follow(row, [label, hairline, &appearance] {
    setTextColor(label, appearance.resolve(look::Palette::secondaryText));
    setBackgroundColor(hairline, appearance.resolve(look::Palette::line));
  });
  row->setAccessibleName(text);
  return row;
}

}  // namespace

HistoryRowView::HistoryRowView(const HistoryRowSetup& setup, const MessageListContext& context,
                               const MessageActions& actions, int width, QWidget* parent)
    : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  if (setup.item.kind == HistoryItemKind::countRow) {
    column->addWidget(threadCountRow(setup.countText, *context.components.appearance, this));
    return;
  }
  const LineDecoration& decoration = setup.item.decoration;
  if (decoration.showsDay) {
    // The clock is read once, while the row is built, so the label does not move on by itself when
    // the day changes.
    const look::DateContext dates{context.now(), context.zone, context.locale};
    const QDateTime day = dateTimeIn(setup.line.at, context.zone);
    // The shared formats may be null; the label is then made without them.
    const QString label = context.dates ? look::dayLabel(day, dates, *context.dates) : look::dayLabel(day, dates);
    column->addWidget(new DayDivider(label, *context.components.appearance, this));
  }
  if (decoration.showsNewDivider) column->addWidget(new NewMessagesDivider(this));
  // The check comes after the dividers, so a system line can carry them too.
  if (decoration.system) {
    column->addWidget(new SystemLine(setup.line, *context.components.appearance, this));
    return;
  }
  MessageRowSetup rowSetup;
  rowSetup.room = setup.room;
  rowSetup.line = setup.line;
  rowSetup.startsGroup = decoration.startsGroup;
  rowSetup.endsGroup = decoration.endsGroup;
  rowSetup.isDM = setup.isDM;
  rowSetup.inThread = setup.inThread;
  rowSetup.threadReplies = setup.replies;
  rowSetup.lastReplyAt = setup.lastReplyAt;
  row_ = new MessageRow(std::move(rowSetup), context, actions, width, this);
  column->addWidget(row_);
}

int HistoryRowView::heightForWidth(int width) const {
  // A thread's count row does not wrap: its layout gives no height for a width, only its size.
  const QLayout* column = layout();
  // hasHeightForWidth() of this class answers true for a count row as well, so Qt asks here for
  // it, and a box layout without height for width would answer -1.
  return column->hasHeightForWidth() ? column->heightForWidth(width) : column->sizeHint().height();
}

}  // namespace corvane::app::desktop
