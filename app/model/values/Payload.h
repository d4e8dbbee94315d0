#pragma once
// The content of one chat message: one flat record for every kind. The key names, types and
// optionality are a wire format read by the core and by other clients.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/model/values/DecodeError.h"
#include "app/model/values/FileRef.h"
#include "app/model/values/MessageExtras.h"
#include "app/model/values/MessageKind.h"
#include "app/model/values/RoomIcon.h"

namespace corvane::app::model {

struct Payload {
  MessageKind kind{};
  std::optional<std::string> text{};
  std::optional<std::string> name{};
  std::optional<std::string> topic{};
  std::optional<std::string> historyMode{};
  std::optional<std::string> target{};  // the msgId an edit, deletion or reaction acts on
  std::optional<std::string> emoji{};
  std::optional<bool> on{};
  std::optional<std::vector<FileRef>> files{};
  std::optional<std::string> replyTo{};
  std::optional<std::string> threadRoot{};
  std::optional<std::vector<std::string>> mentions{};
  std::optional<std::string> priority{};
  std::optional<bool> bot{};
  std::optional<std::string> senderName{};
  std::optional<GifRef> gif{};
  std::optional<AiUsage> ai{};
  std::optional<RoomIcon> icon{};
  std::optional<std::string> color{};
  std::optional<std::string> device{};

  bool operator==(const Payload&) const = default;

  // Compact JSON with "kind" and every present field; absent fields are left out, never null.
  // "{}" when the payload cannot be written (a non-finite ai.costUsd, text that is not UTF-8),
  // which the core refuses.
  std::string json() const;
};

// Strict: "kind" must be a string (read into a MessageKind); any present value of the wrong type fails the
// whole payload.
Decoded<Payload> decodePayload(std::string_view text);

}  // namespace corvane::app::model
