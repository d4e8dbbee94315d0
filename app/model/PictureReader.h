#pragma once
// Pictures from bytes that other people send: read with bounded memory.
#include <QImage>
#include <optional>

#include "app/kit/http/Bytes.h"

namespace corvane::app::model {

// The largest side of a picture as read; larger pictures are scaled down while they are read.
inline constexpr int kMaxPictureSide = 4096;

// The picture, or none for bytes that are no readable picture, whose size cannot be known before
// reading, or whose pixels would take more than 64 MiB (about 16.7 million pixels).
std::optional<QImage> readPicture(const kit::Bytes& bytes);

}  // namespace corvane::app::model
