#pragma once
// The QR code of a text as an image: its UTF-8 bytes in byte mode, the smallest version that holds
// them, error correction level M; each module an 8 × 8 block of black or white pixels, in a white
// quiet zone of 4 modules, so that it scans on a dark window too.
#include <optional>

#include <QImage>
#include <QString>

namespace corvane::app::desktop {

inline constexpr int kQrModulePixels = 8;
inline constexpr int kQrQuietModules = 4;

// None when there is no symbol to draw: an empty text, one too long for any version, or any other
// failure of the encoder.
std::optional<QImage> qrImage(const QString& text);

}  // namespace corvane::app::desktop
