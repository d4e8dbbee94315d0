#pragma once
// The customise sheet's first row: on the background of the chosen colour, an 88-point rounded
// tile with a soft shadow that shows the waiting photo, else the chosen picture (a symbol or an
// emoji on the room colour, else the initials of the name on the room's hue gradient), else
// nothing when the room is not in the room list.
#include <optional>
#include <string>

#include <QImage>
#include <QWidget>

#include "app/desktop/components/FilledPanel.h"
#include "app/desktop/components/NotNull.h"
#include "app/desktop/rooms/CustomizeRules.h"
#include "app/look/CurrentAppearance.h"

namespace corvane::app::desktop {

// The tile alone.
class CustomizePreview final : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kSide = 88;
  static constexpr qreal kRadius = 28;

  explicit CustomizePreview(NotNull<const look::CurrentAppearance> appearance, QWidget* parent = nullptr);

  // The room's id sets the gradient's hue; `photo`, when it decoded, wins over the rest.
  void show(const std::string& roomId, const PreviewContent& content, const std::optional<QImage>& photo);
  const PreviewContent& content() const { return content_; }
  bool showsPhoto() const { return photo_.has_value(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  NotNull<const look::CurrentAppearance> appearance_;
  std::string roomId_;
  PreviewContent content_;
  std::optional<QImage> photo_;
};

// The row: the tile centred on the colour's background, 8 points above and below.
class CustomizePreviewRow final : public FilledPanel {
  Q_OBJECT

 public:
  static constexpr qreal kBackgroundRadius = 10;

  explicit CustomizePreviewRow(NotNull<const look::CurrentAppearance> appearance, QWidget* parent = nullptr);

  CustomizePreview* preview() const { return preview_; }
  void setBackgroundColor(const std::string& colorId);
  // Nothing in the row, only its background.
  void setEmpty(bool empty);

 private:
  CustomizePreview* preview_;
};

}  // namespace corvane::app::desktop
