#pragma once
// Pictures encoded as JPEG for upload: whole, scaled to a size, or cropped to a square.
#include <optional>

#include <QByteArray>
#include <QImage>
#include <QRectF>

namespace corvane::app::look {

// The image drawn into a width × height RGB picture (no alpha; scaled to fill, its aspect ratio not
// kept, smoothly) and encoded as JPEG at quality 85. None when the size is not positive, the picture
// cannot be made or the encoder fails.
std::optional<QByteArray> jpegData(const QImage& image, int width, int height);

// The image cropped to `rect` (in the image's points: pixels divided by its device pixel ratio) and
// encoded as a side × side JPEG. The rectangle is scaled to pixels, cut to the image and grown to
// whole pixels; none when nothing of it is inside the image.
std::optional<QByteArray> croppedJPEG(const QImage& image, int side, const QRectF& rect);

}  // namespace corvane::app::look
