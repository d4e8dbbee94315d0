/*
 * Draws GIFs and image attachments that may arrive later than their widgets. Each widget starts as
 * a rounded fill and asks the shared component model for its picture through its own load_. The
 * two GIF widgets then lay an AnimatedImage child over themselves, cut by a mask to the rounded
 * frame on each resize; ImageThumb keeps the decoded image and paints it itself. The functions
 * that fetch hold copies of what they need and not the widget, while those that take the answer
 * change the widget.
 */
#include "app/desktop/components/PictureViews.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>

#include <cmath>

#include "app/desktop/components/AnimatedImage.h"
#include "app/desktop/components/PictureRules.h"
#include "app/desktop/components/WidgetLook.h"
#include "app/look/Palette.h"

namespace corvane::app::desktop {
namespace {

QProgressBar* pictureSpinner(QWidget* parent) {
  auto* spinner = new QProgressBar(parent);
  // Equal bounds make the bar run as a busy sign, with no share done to show.
  spinner->setRange(0, 0);
  spinner->setTextVisible(false);
  spinner->setFixedSize(48, 6);
  spinner->setAccessibleName(QStringLiteral("Loading"));
  return spinner;
}

void centreIn(QWidget* child, const QRect& area) {
  child->move(area.center() - QPoint(child->width() / 2, child->height() / 2));
}

QPainterPath roundedPicture(const QRectF& rect, double radius) {
  QPainterPath path;
  path.addRoundedRect(rect, radius, radius);
  return path;
}

// The rounded-corner mask that clips a child player to its frame.
void clipPlayer(QWidget* player, const QRect& rect, double radius) {
  if (!player) return;
  player->setGeometry(rect);
  // A mask is in the child's own coordinates, so the outline starts at 0, 0 and not at the rect's
  // corner; a region takes whole-pixel points, hence the flattened curve.
  const QPolygon outline = roundedPicture(QRectF(0, 0, rect.width(), rect.height()), radius).toFillPolygon().toPolygon();
  player->setMask(QRegion(outline));
}

int roundedSide(double value) { return static_cast<int>(std::lround(value)); }

}  // namespace

// ---- GifView

GifView::GifView(ComponentContext context, model::GifRef gif, double maxWidth, QWidget* parent)
    : QWidget(parent), context_(std::move(context)), maxWidth_(maxWidth), load_(*context_.main),
      spinner_(pictureSpinner(this)) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  context_.appearance->follow(this, [this] { update(); });
  setGif(std::move(gif));
}

// Serves the constructor and later swaps alike. Name and size follow the new GIF at once, before
// any bytes, so the surroundings need not move when the bytes arrive.
void GifView::setGif(model::GifRef gif) {
  gif_ = std::move(gif);
  setAccessibleName(qtText(gifAccessibleName(gif_)));
  const PictureSize size = gifViewSize(gif_, maxWidth_);
  setFixedSize(roundedSide(size.width), roundedSide(size.height));
  const std::shared_ptr<ComponentModel> source = context_.model;
  const std::string url = gif_.url;
  // Compared before load() is given the new URL. The same URL leaves the player on screen; another
  // removes it, so the old GIF does not stand in for the new one while that loads.
  if (load_.key() != url) {
    delete player_;
    player_ = nullptr;
    spinner_->show();
  }
  load_.load(url, [source, url] { return source->gifData(url); },
             [this](std::optional<QByteArray> bytes) { showBytes(std::move(bytes)); });
}

void GifView::showBytes(std::optional<QByteArray> bytes) {
  // Without bytes the box keeps its fill and spinner: there is no retry.
  if (!bytes) return;
  spinner_->hide();
  delete player_;
  player_ = new AnimatedImage(std::move(*bytes), this);
  // No resize event need follow, so the new child is placed and clipped here.
  clipPlayer(player_, rect(), kGifViewRadius);
  // A child added to a parent already on screen stays hidden until it is shown.
  player_->show();
}

bool GifView::loading() const { return !spinner_->isHidden(); }

QSize GifView::sizeHint() const {
  const PictureSize size = gifViewSize(gif_, maxWidth_);
  return {roundedSide(size.width), roundedSide(size.height)};
}

void GifView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.fillPath(roundedPicture(QRectF(rect()), kGifViewRadius), context_.appearance->resolve(look::Palette::fill));
}

void GifView::resizeEvent(QResizeEvent*) {
  centreIn(spinner_, rect());
  clipPlayer(player_, rect(), kGifViewRadius);
}

// ---- GifCell

GifCell::GifCell(ComponentContext context, model::GifRef gif, QWidget* parent)
    : QWidget(parent), context_(std::move(context)), gif_(std::move(gif)), load_(*context_.main) {
  setAccessibleName(qtText(gifAccessibleName(gif_)));
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  context_.appearance->follow(this, [this] { update(); });
  const std::shared_ptr<ComponentModel> source = context_.model;
  const std::string url = gif_.url;
  load_.load(url, [source, url] { return source->gifData(url); }, [this](std::optional<QByteArray> bytes) {
    if (!bytes) return;
    player_ = new AnimatedImage(std::move(*bytes), this);
    clipPlayer(player_, rect(), kGifCellRadius);
    player_->show();
  });
}

int GifCell::heightForWidth(int width) const {
  // At a width of 150, a 300 × 200 GIF is 100 high; a 10 × 1000 one would be 15000 high and is
  // held to four widths, 600.
  const double aspect = gifCellAspect(gif_);
  // A GIF without a width gets a square tile rather than none.
  return aspect > 0 ? std::min(roundedSide(width / aspect), 4 * width) : width;
}

QSize GifCell::sizeHint() const { return {150, heightForWidth(150)}; }

void GifCell::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.fillPath(roundedPicture(QRectF(rect()), kGifCellRadius), context_.appearance->resolve(look::Palette::fill));
  if (hasFocus()) {
    painter.setPen(QPen(context_.appearance->resolve(look::Palette::accent), 2));
    // The pen is 2 wide and straddles its path, so an inset of 1 keeps the whole focus ring inside
    // the cell.
    painter.drawPath(roundedPicture(QRectF(rect()).adjusted(1, 1, -1, -1), kGifCellRadius));
  }
}

void GifCell::resizeEvent(QResizeEvent*) { clipPlayer(player_, rect(), kGifCellRadius); }

void GifCell::mouseReleaseEvent(QMouseEvent* event) {
  // A press that is dragged off the cell and let go outside chooses nothing.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit chosen(gif_);
}

void GifCell::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
    emit chosen(gif_);
    return;
  }
  QWidget::keyPressEvent(event);
}

// ---- ImageThumb

ImageThumb::ImageThumb(ComponentContext context, std::string room, model::FileRef file, QWidget* parent)
    : QWidget(parent), context_(std::move(context)), room_(std::move(room)), load_(*context_.main),
      spinner_(pictureSpinner(this)) {
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  context_.appearance->follow(this, [this] { update(); });
  setFile(std::move(file));
}

void ImageThumb::setFile(model::FileRef file) {
  file_ = std::move(file);
  setAccessibleName(qtText(file_.name));
  const std::shared_ptr<ComponentModel> source = context_.model;
  const std::string room = room_;
  const model::FileRef ref = file_;
  load_.load(file_.fileId, [source, room, ref] { return source->image(room, ref); },
             [this](std::optional<QImage> image) {
               // A null image counts as a failure, just like no answer, so a set image_ has
               // something to draw.
               if (image && image->isNull()) image.reset();
               image_ = std::move(image);
               failed_ = !image_;
               refreshLabel();
             });
  refreshLabel();
}

void ImageThumb::refreshLabel() {
  // Three states: image_ set, failed_ set, or neither, which alone shows the spinner. The size
  // hint differs between them, so the layout has to ask again.
  spinner_->setVisible(!image_ && !failed_);
  updateGeometry();
  update();
}

QSize ImageThumb::sizeHint() const {
  if (image_) {
    const QSizeF points = image_->deviceIndependentSize();
    const PictureSize fitted = thumbFittedSize(points.width(), points.height(), kThumbMaxWidth, kThumbMaxHeight);
    // A 10000 × 1 image fits as 240 × 0.024, which would round to no height at all; it is raised
    // to 1.
    return {std::max(1, roundedSide(fitted.width)), std::max(1, roundedSide(fitted.height))};
  }
  if (!failed_) return {roundedSide(kThumbPlaceholder.width), roundedSide(kThumbPlaceholder.height)};
  // The name is drawn from x = 32, so 48 leaves 16 after it.
  return {fontMetrics().horizontalAdvance(qtText(file_.name)) + 48, 36};
}

void ImageThumb::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  const look::Appearance appearance = context_.appearance->appearance();
  if (image_) {
    const QSizeF points = image_->deviceIndependentSize();
    // Fitted again to the size the layout really gave; the picture keeps to the top left corner,
    // and what is left over stays unpainted.
    const PictureSize fitted = thumbFittedSize(points.width(), points.height(), width(), height());
    const QRectF target(0, 0, fitted.width, fitted.height);
    painter.setClipPath(roundedPicture(target, kThumbRadius));
    painter.drawImage(target, *image_);
    return;
  }
  if (!failed_) {
    const QRectF box(0, 0, kThumbPlaceholder.width, kThumbPlaceholder.height);
    painter.fillPath(roundedPicture(box, kThumbRadius), look::Palette::fill.resolve(appearance));
    // Placed while painting because the placeholder box has a fixed size at the top left, whatever
    // the widget's own size.
    centreIn(spinner_, box.toRect());
    return;
  }
  const QColor text = look::Palette::text.resolve(appearance);
  painter.drawPixmap(QPointF(8, (height() - 18) / 2.0), symbols_.pixmap("photo", 18, text, 2));
  painter.setPen(text);
  painter.drawText(rect().adjusted(32, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                   qtText(file_.name));
}

}  // namespace corvane::app::desktop
