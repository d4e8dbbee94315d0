#pragma once
// A photo the user picked from a file (the customise sheet's, the profile card's): a regular file
// read whole only up to a bound, then decoded as a picture from outside (PNG, JPEG or GIF only, a
// bounded number of JPEG scans, orientation applied, pixels bounded). Qt Widgets-free; slow on
// hostile files, so it runs on the pool.
#include <cstdint>
#include <optional>

#include <QImage>
#include <QString>

namespace corvane::app::desktop {

// A larger file counts as one that is no photo.
inline constexpr std::int64_t kMaxPhotoFileBytes = std::int64_t{64} * 1024 * 1024;

// The file's picture; none when it is no regular file, cannot be read, is larger than
// kMaxPhotoFileBytes or is no picture that model::readPicture reads.
std::optional<QImage> readPhotoFile(const QString& path, std::int64_t maxBytes = kMaxPhotoFileBytes);

}  // namespace corvane::app::desktop
