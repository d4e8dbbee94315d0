/*
 * Decodes with a fresh QStringDecoder per call, whose ConvertInitialBom flag makes a leading
 * U+FEFF come out as a character.
 */
#include "app/look/Utf8Text.h"

#include <QStringDecoder>

namespace corvane::app::look {

QString utf8Text(std::string_view text) {
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
  return decoder(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
}

}  // namespace corvane::app::look
