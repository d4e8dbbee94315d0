#pragma once
// How a message shows what it quotes and what it carries: the one-line description of a quoted
// line, the quote's title and preview, whether an attachment is a thumbnail or a file chip, and the
// chip's symbol and size.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <QLocale>
#include <QString>

#include "app/model/values/FileRef.h"
#include "app/model/values/Line.h"

namespace corvane::app::desktop {

// Images from this size on are never downloaded for a thumbnail.
inline constexpr std::int64_t kThumbnailSizeLimit = 15'000'000;

// "Message deleted", "GIF", "📎 " and the first file's name for files without text, else the text.
QString linePreviewText(const model::Line& line);

struct QuoteContent {
  QString title;    // the sender's name, or "Earlier message"
  QString preview;  // linePreviewText, or "Not loaded on this device"
  bool operator==(const QuoteContent&) const = default;
};
// The quote of the line a reply refers to; none when this device has not loaded it.
QuoteContent quoteContent(const std::optional<model::Line>& quoted,
                          const std::function<std::string(const std::string&)>& personName);

enum class AttachmentView { thumbnail, fileChip };
// A thumbnail for an image below the limit (the size the sender declared), else a chip.
AttachmentView attachmentView(const model::FileRef& file);
// The declared size is the sender's word: a thumbnail is decoded only from exactly that many bytes.
bool thumbnailBytesMatch(const model::FileRef& file, std::uint64_t byteCount);

// The chip's symbol by media type: "photo", "film", "doc.richtext", "waveform" or "doc".
std::string_view fileChipSymbol(std::string_view type);
// The size in decimal units of the locale ("1.5 MB"); a negative size reads as zero.
QString fileSizeText(std::int64_t size, const QLocale& locale);
// "Encrypted · " and the size.
QString fileChipDetail(const model::FileRef& file, const QLocale& locale);

}  // namespace corvane::app::desktop
