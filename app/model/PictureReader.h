#pragma once
// Pictures from bytes that other people send: only PNG, JPEG and GIF (told by their first bytes,
// never by a name or a guess of the image library), read with bounded memory and work, on the
// worker pool.
#include <QImage>
#include <QSize>
#include <cstdint>
#include <optional>

#include "app/async/Executor.h"
#include "app/async/Task.h"
#include "app/kit/http/Bytes.h"

namespace corvane::app::model {

// The largest side of a picture as read; larger pictures are scaled down while they are read.
inline constexpr int kMaxPictureSide = 4096;

// The largest picture file that is fetched to be shown in a conversation.
inline constexpr std::int64_t kMaxPictureFileSize = 15'000'000;

// The largest sizes, in points, at which the screens draw pictures from others: an attachment's
// thumbnail (a room's photo is drawn smaller), and the largest avatar.
inline constexpr QSize kAttachmentPictureBox{240, 300};
inline constexpr int kAvatarPictureSide = 64;
// A size in points as pixels on a screen of `devicePixelRatio` (at least 1).
QSize pixelsOf(QSize points, double devicePixelRatio);

// How a picture is brought down to a box: to fit inside it (a thumbnail), or to cover it (an
// avatar, whose overflow is cut). It is never made larger.
enum class PictureFit { inside, covering };

// The picture, or none for bytes that are no PNG, JPEG or GIF, a JPEG of more than kMaxJpegScans
// scans, a picture whose size cannot be known before reading, or whose pixels would take more than
// 64 MiB (about 16.7 million pixels). With a valid `box`, the picture is scaled down to it.
std::optional<QImage> readPicture(const kit::Bytes& bytes, QSize box = {}, PictureFit fit = PictureFit::inside);

// readPicture on `pool`; the awaiting task resumes on its own executor.
async::Task<std::optional<QImage>> readPictureOn(async::Executor* pool, kit::Bytes bytes, QSize box = {},
                                                 PictureFit fit = PictureFit::inside);

}  // namespace corvane::app::model
