#include "app/desktop/components/MessageTextCut.h"

namespace corvane::app::desktop {

namespace {

bool continuationByte(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// How many bytes a sequence that begins with `lead` has when it is whole.
std::size_t sequenceLength(char lead) {
  const auto byte = static_cast<unsigned char>(lead);
  if (byte < 0x80) return 1;
  if (byte >= 0xF5) return 1;
  if (byte >= 0xF0) return 4;
  if (byte >= 0xE0) return 3;
  if (byte >= 0xC2) return 2;
  return 1;  // a stray continuation byte or an overlong lead
}

}  // namespace

ShownMessageText shownMessageText(std::string_view text, std::size_t limit) {
  std::size_t at = 0;
  for (std::size_t characters = 0; at < text.size(); ++characters) {
    if (characters == limit) return {text.substr(0, at), true};
    // A lead byte takes the continuation bytes that follow it, up to its length: a cut after
    // them never splits a character, whole or broken.
    const std::size_t length = sequenceLength(text[at]);
    std::size_t taken = 1;
    while (taken < length && at + taken < text.size() && continuationByte(text[at + taken])) ++taken;
    at += taken;
  }
  return {text, false};
}

}  // namespace corvane::app::desktop
