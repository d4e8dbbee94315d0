/*
 * Derives the texts and choices a message needs to show a quote or an attachment. These are plain
 * functions of their arguments with no shared state; quoteContent builds on linePreviewText, and
 * fileChipDetail on fileSizeText.
 */
#include "app/desktop/conversation/Attachments.h"

#include <algorithm>

#include "app/look/Utf8Text.h"

namespace corvane::app::desktop {

// The order of the checks decides: a GIF with the text "hi" gives "GIF", but files with the text
// "hi" give "hi". A line without a payload gives an empty string.
QString linePreviewText(const model::Line& line) {
  if (line.deleted) return QStringLiteral("Message deleted");
  if (!line.payload.has_value()) return {};
  const model::Payload& payload = *line.payload;
  if (payload.gif) return QStringLiteral("GIF");
  const bool noText = !payload.text || payload.text->empty();
  if (payload.files && !payload.files->empty() && noText) {
    return QStringLiteral("\U0001F4CE ") + look::utf8Text(payload.files->front().name);
  }
  return payload.text ? look::utf8Text(*payload.text) : QString();
}

QuoteContent quoteContent(const std::optional<model::Line>& quoted,
                          const std::function<std::string(const std::string&)>& personName) {
  if (!quoted) return {QStringLiteral("Earlier message"), QStringLiteral("Not loaded on this device")};
  // Without a name function the raw user value serves as the title.
  const std::string name = personName ? personName(quoted->user) : quoted->user;
  return {look::utf8Text(name), linePreviewText(*quoted)};
}

AttachmentView attachmentView(const model::FileRef& file) {
  // The limit itself is excluded: an image of 14,999,999 bytes is a thumbnail, one of 15,000,000 a
  // chip.
  return file.type.starts_with("image/") && file.size < kThumbnailSizeLimit ? AttachmentView::thumbnail
                                                                           : AttachmentView::fileChip;
}

bool thumbnailBytesMatch(const model::FileRef& file, std::uint64_t byteCount) {
  // The sign is tested before the cast, which would turn -1 into the largest 64-bit value.
  return file.size >= 0 && static_cast<std::uint64_t>(file.size) == byteCount;
}

std::string_view fileChipSymbol(std::string_view type) {
  if (type.starts_with("image/")) return "photo";
  if (type.starts_with("video/")) return "film";
  if (type == "application/pdf") return "doc.richtext";
  if (type.starts_with("audio/")) return "waveform";
  return "doc";
}

QString fileSizeText(std::int64_t size, const QLocale& locale) {
  return locale.formattedDataSize(std::max<std::int64_t>(0, size), 1, QLocale::DataSizeSIFormat);
}

QString fileChipDetail(const model::FileRef& file, const QLocale& locale) {
  return QStringLiteral("Encrypted · ") + fileSizeText(file.size, locale);
}

}  // namespace corvane::app::desktop
