#pragma once
// The picture views of messages and pickers: a GIF drawn at its fixed size with a spinner until its
// bytes arrive (GifView), one tile of the GIF picker's grid (GifCell), and an encrypted image
// attachment (ImageThumb). Bytes and images come only from the model's loads, keyed by the GIF's url
// or the file id; none of these views handles clicks.
#include <memory>
#include <optional>
#include <string>

#include <QImage>
#include <QWidget>

#include "app/desktop/components/ComponentModel.h"
#include "app/desktop/components/KeyedLoad.h"
#include "app/desktop/components/NotNull.h"
#include "app/desktop/components/PickerFolders.h"
#include "app/look/CurrentAppearance.h"
#include "app/look/SymbolPixmaps.h"

class QProgressBar;

namespace corvane::app::desktop {

class AnimatedImage;

// Where the views' loads run, and what they ask.
struct ComponentContext {
  std::shared_ptr<ComponentModel> model = {};
  NotNull<async::Executor> main;  // the main thread's executor
  // The application's one appearance: every screen built with this context paints and restyles
  // from it. It outlives the screens.
  NotNull<const look::CurrentAppearance> appearance;
  // Where the file pickers start: the last pick's folder, shared by every copy of the context.
  std::shared_ptr<PickerFolders> pickerFolders = std::make_shared<PickerFolders>();
};

class GifView final : public QWidget {
  Q_OBJECT

 public:
  GifView(ComponentContext context, model::GifRef gif, double maxWidth, QWidget* parent = nullptr);

  void setGif(model::GifRef gif);
  const model::GifRef& gif() const { return gif_; }
  AnimatedImage* player() const { return player_; }
  bool loading() const;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void showBytes(std::optional<QByteArray> bytes);

  ComponentContext context_;
  model::GifRef gif_;
  double maxWidth_;
  KeyedLoad<std::optional<QByteArray>> load_;
  QProgressBar* spinner_;
  AnimatedImage* player_ = nullptr;
};

// A result tile: the fill colour, then the GIF fitted into the column's width at its aspect ratio,
// in a rounded square of radius 10. It keeps the fill when the bytes do not come.
class GifCell final : public QWidget {
  Q_OBJECT

 public:
  GifCell(ComponentContext context, model::GifRef gif, QWidget* parent = nullptr);

  const model::GifRef& gif() const { return gif_; }
  AnimatedImage* player() const { return player_; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;

 signals:
  void chosen(const corvane::app::model::GifRef& gif);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  ComponentContext context_;
  model::GifRef gif_;
  KeyedLoad<std::optional<QByteArray>> load_;
  AnimatedImage* player_ = nullptr;
};

class ImageThumb final : public QWidget {
  Q_OBJECT

 public:
  ImageThumb(ComponentContext context, std::string room, model::FileRef file, QWidget* parent = nullptr);

  // A new file id starts a new load; the previous picture stays until its result is stored.
  void setFile(model::FileRef file);
  bool failed() const { return failed_; }
  const std::optional<QImage>& image() const { return image_; }
  std::uint64_t loadsStarted() const { return load_.started(); }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void refreshLabel();

  ComponentContext context_;
  std::string room_;
  model::FileRef file_;
  KeyedLoad<std::optional<QImage>> load_;
  std::optional<QImage> image_;
  bool failed_ = false;
  QProgressBar* spinner_;
  look::SymbolPixmaps symbols_{2};  // the failed thumb's photo symbol
};

}  // namespace corvane::app::desktop
