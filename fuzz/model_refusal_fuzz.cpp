// Feeds arbitrary answer bodies to the refusal sentence of the application's requests: it must
// never fail, and its text must be valid UTF-8 whenever the body was.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <QByteArray>
#include <QString>

#include "app/model/values/RefusalText.h"

namespace {

bool isValidUtf8(std::string_view text) {
  const QString decoded = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  return decoded.toUtf8() == QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const int status = 100 + data[0] * 2;
  const std::string_view body(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::string text = corvane::app::model::refusalText(status, body);
  if (isValidUtf8(body) && !isValidUtf8(text)) std::abort();
  return 0;
}
