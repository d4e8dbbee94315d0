/*
 * Draws a list row straight from the model's data, computing by hand the positions a layout would
 * otherwise give. The avatar is placed from the left and the mark from the right, and the text
 * gets what remains between them. Nothing about a row is stored here: the name, choice and
 * assistant flag are read from the index on each paint, so a change shows at the next repaint. The
 * look applies to all rows, and the avatar and symbol helpers are members that live on between
 * paints.
 */
#include "app/desktop/rooms/PersonRowDelegate.h"

#include <QPainter>

#include "app/desktop/components/RoundedSurface.h"
#include "app/desktop/components/TypeScale.h"
#include "app/desktop/components/WidgetLook.h"
#include "app/desktop/rooms/PeoplePickerItems.h"
#include "app/look/Palette.h"

namespace corvane::app::desktop {
namespace {

constexpr int kPadding = 4;
constexpr int kPersonRowSpacing = 12;
constexpr int kMarkBox = 24;
constexpr int kMarkSide = 20;
constexpr int kTagSpacing = 1;

}  // namespace

// The context is copied into context_ before it is moved into avatars_. Members are initialised in
// the order the class declares them, so moving avatars_ above context_ there would copy from a
// moved-from value.
PersonRowDelegate::PersonRowDelegate(ComponentContext context, PersonRowLook look,
                                     std::function<void(const std::string&)> photoArrived, QObject* parent)
    : FormRowDelegate(parent),
      context_(context),
      look_(look),
      avatars_(std::move(context), std::move(photoArrived)) {}

QSize PersonRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& /*index*/) const {
  // The width is whatever the view offers. An avatar of 36 gives a height of 36 + 8 + 2 = 46.
  return {option.rect.width(), static_cast<int>(look_.avatarSize) + 2 * kPadding + 2};
}

void PersonRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  // Dereferenced at once, so the context must carry an appearance; there is no fallback colour
  // here.
  NotNull<const look::CurrentAppearance> appearance = context_.appearance;
  const look::Appearance shownIn = appearance->appearance();
  const std::string user = index.data(PeoplePickerItems::UserRole).toString().toStdString();
  const QString name = index.data(Qt::DisplayRole).toString();
  const bool chosen = index.data(PeoplePickerItems::ChosenRole).toBool();
  const bool assistant = index.data(PeoplePickerItems::AssistantRole).toBool();
  const qreal ratio = painter->device() != nullptr ? painter->device()->devicePixelRatioF() : 1.0;

  // The view's painter serves other rows as well, so the font, pen and render hint changed below
  // are undone by the restore at the end.
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  const QRect row = option.rect;
  if (option.state.testAnyFlags(QStyle::State_MouseOver | QStyle::State_HasFocus)) {
    RoundedSurface surface;
    surface.fill = resolved(appearance, look::Palette::fill);
    surface.radius = 8;
    surface.paint(*painter, QRectF(row));
  }
  const QRect content = row.adjusted(kPadding, kPadding, -kPadding, -kPadding);
  const qreal side = look_.avatarSize;
  const QRectF avatar(content.left(), content.center().y() + 0.5 - side / 2, side, side);
  avatars_.paint(*painter, avatar, user, shownIn, look_.onlineDot);

  // QRect's right() is the last pixel inside, hence the + 1. In a row 240 wide starting at 0,
  // content ends at 235 and the mark box starts at 235 + 1 - 24 = 212.
  const QRect mark(content.right() + 1 - kMarkBox, content.center().y() + 1 - kMarkBox / 2, kMarkBox, kMarkBox);
  // Stays empty for an unchosen person when the look has no empty mark; nothing is drawn then, but
  // the box still keeps its space.
  std::string_view symbol;
  QColor tint;
  if (chosen) {
    symbol = "checkmark.circle.fill";
    tint = resolved(appearance, look::Palette::text);
  } else if (look_.emptyMark) {
    symbol = "circle";
    tint = resolved(appearance, look::Palette::line);
  }
  if (!symbol.empty()) {
    const QPixmap pixmap = symbols_.pixmap(symbol, kMarkSide, tint, ratio);
    const QRectF square(mark.center().x() + 0.5 - kMarkSide / 2.0, mark.center().y() + 0.5 - kMarkSide / 2.0,
                        kMarkSide, kMarkSide);
    painter->drawPixmap(square, pixmap, QRectF(pixmap.rect()));
  }

  const int textLeft = static_cast<int>(avatar.right()) + kPersonRowSpacing;
  // In that 240-pixel row with a 36-pixel avatar, text starts at 4 + 36 + 12 = 52 and is 212 - 12
  // - 52 = 148 wide. A row too narrow for any text gets width 0, not a negative one.
  const QRect text(textLeft, content.top(), std::max(0, mark.left() - kPersonRowSpacing - textLeft), content.height());
  const QFont nameFont = textFont(look::TextStyle::body);
  const QFontMetrics nameMetrics(nameFont);
  const QColor textColor = resolved(appearance, look::Palette::text);
  const QColor secondary = resolved(appearance, look::Palette::secondaryText);
  if (assistant && look_.assistantTag == PersonRowLook::AssistantTag::below) {
    const QFont tagFont = textFont(look::TextStyle::caption);
    const QFontMetrics tagMetrics(tagFont);
    // The two lines are centred as one block. With heights of 18 and 14 the block is 33, so in a
    // text area of 38 the name starts 2 pixels down and the tag at 2 + 18 + 1 = 21.
    const int block = nameMetrics.height() + kTagSpacing + tagMetrics.height();
    const int top = text.top() + (text.height() - block) / 2;
    painter->setFont(nameFont);
    painter->setPen(textColor);
    painter->drawText(QRect(text.left(), top, text.width(), nameMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                      nameMetrics.elidedText(name, Qt::ElideRight, text.width()));
    painter->setFont(tagFont);
    painter->setPen(secondary);
    painter->drawText(QRect(text.left(), top + nameMetrics.height() + kTagSpacing, text.width(), tagMetrics.height()),
                      Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("AI assistant"));
  } else if (assistant) {
    QFont tagFont = textFont(look::TextStyle::caption2, QFont::Bold);
    const QFontMetrics tagMetrics(tagFont);
    const QString tag = QStringLiteral("AI");
    const int tagWidth = tagMetrics.horizontalAdvance(tag);
    // Room for the tag is set aside before the name is shortened, so a long name loses letters and
    // the tag stays whole. With 148 pixels and a tag of 14, the name gets at most 148 - 12 - 14 =
    // 122.
    const QString shown =
        nameMetrics.elidedText(name, Qt::ElideRight, std::max(0, text.width() - kPersonRowSpacing - tagWidth));
    // Measured on the shortened text, so the tag follows the name as drawn, not the end of the
    // space allowed for it.
    const int nameWidth = nameMetrics.horizontalAdvance(shown);
    painter->setFont(nameFont);
    painter->setPen(textColor);
    painter->drawText(QRect(text.left(), text.top(), nameWidth, text.height()), Qt::AlignLeft | Qt::AlignVCenter, shown);
    painter->setFont(tagFont);
    painter->setPen(secondary);
    painter->drawText(QRect(text.left() + nameWidth + kPersonRowSpacing, text.top(), tagWidth + 1, text.height()),
                      Qt::AlignLeft | Qt::AlignVCenter, tag);
  } else {
    painter->setFont(nameFont);
    painter->setPen(textColor);
    painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter, nameMetrics.elidedText(name, Qt::ElideRight, text.width()));
  }
  painter->restore();
}

}  // namespace corvane::app::desktop
