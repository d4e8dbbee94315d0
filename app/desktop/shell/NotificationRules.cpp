/*
 * Writes a device token as hexadecimal text and reads the "chat" map of a notification, where both
 * rules use one type-checked lookup.
 */
#include "app/desktop/shell/NotificationRules.h"

#include <QMetaType>

namespace corvane::app::desktop {
namespace {

std::optional<QString> chatEntryText(const QVariantMap& userInfo, const QString& key) {
  const QVariant chat = userInfo.value(QStringLiteral("chat"));
  // The types are compared exactly because QVariant would convert: a number 5 as "room" would
  // otherwise read as the text "5".
  if (chat.metaType().id() != QMetaType::QVariantMap) return std::nullopt;
  const QVariant entry = chat.toMap().value(key);
  if (entry.metaType().id() != QMetaType::QString) return std::nullopt;
  return entry.toString();
}

}  // namespace

std::string hexToken(std::span<const std::uint8_t> token) {
  static constexpr char kHexDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(token.size() * 2);
  for (const std::uint8_t byte : token) {
    // The high half comes first: 0xA7 gives 'a', then '7'.
    text.push_back(kHexDigits[byte >> 4]);
    text.push_back(kHexDigits[byte & 0x0F]);
  }
  return text;
}

bool showsWhileInFront(const QVariantMap& userInfo) {
  // An empty optional equals no text, so a notification without a "kind" gives false.
  return chatEntryText(userInfo, QStringLiteral("kind")) == QStringLiteral("security-alert");
}

std::optional<std::string> clickedRoom(const QVariantMap& userInfo) {
  const std::optional<QString> room = chatEntryText(userInfo, QStringLiteral("room"));
  if (!room) return std::nullopt;
  return room->toStdString();
}

}  // namespace corvane::app::desktop
