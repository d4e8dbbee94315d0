#pragma once
// A room's picture, carried by room-state payloads and kept in the room log.
#include <string>
#include <string_view>
#include <variant>

#include "app/model/values/DecodeError.h"
#include "app/model/values/FileRef.h"

namespace corvane::app::model {

struct RoomIcon {
  // Letters on the room's colour.
  struct Letters {
    bool operator==(const Letters&) const = default;
  };
  // One of the room symbols; `color` selects the coloured variant of its image.
  struct Symbol {
    std::string name;
    bool color = false;
    bool operator==(const Symbol&) const = default;
  };
  // Any text the user chose.
  struct Emoji {
    std::string value;
    bool operator==(const Emoji&) const = default;
  };
  // An uploaded picture.
  struct Image {
    FileRef file;
    bool operator==(const Image&) const = default;
  };

  std::variant<Letters, Symbol, Emoji, Image> value;

  bool operator==(const RoomIcon&) const = default;
  std::string json() const;
};

// An unknown "kind" reads as letters; a missing one fails.
Decoded<RoomIcon> decodeRoomIcon(std::string_view text);

}  // namespace corvane::app::model
