#pragma once
// What the shared components read of the application model and ask of it: the signed-in facts
// (names, presence, room titles), photo versions of people, the pieces of a room that its avatar
// shows, and the keyed loads of pictures and GIFs. The shell implements it over AppModel; tests
// over a fake. Loads never throw: a failure comes back as none.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <QByteArray>
#include <QImage>

#include "app/async/Task.h"
#include "app/desktop/components/SignedInFacts.h"
#include "app/model/Failure.h"
#include "app/model/values/FileRef.h"
#include "app/model/values/MessageExtras.h"
#include "app/model/values/RoomLog.h"

namespace corvane::app::desktop {

class ComponentModel {
 public:
  virtual ~ComponentModel() = default;

  // The signed-in facts every area shares: the user, names, room titles, presence.
  virtual const SignedInFacts& facts() const = 0;

  // ---- People
  // The version of the person's profile photo; none without one.
  virtual std::optional<std::int64_t> avatarVersion(const std::string& user) const = 0;

  // ---- Rooms
  virtual const model::RoomLog* roomLog(const std::string& room) const = 0;
  virtual std::optional<std::string> dmPartner(const std::string& room) const = 0;
  virtual std::optional<std::string> aiMember(const std::string& room) const = 0;

  // ---- Loads, decoded from bytes the model fetched through the service
  virtual async::Task<std::optional<QImage>> avatarImage(std::string user) = 0;
  virtual async::Task<std::optional<QImage>> image(std::string room, model::FileRef file) = 0;
  virtual async::Task<std::optional<QByteArray>> gifData(std::string url) = 0;
  // The GIFs found, or the failure of the request or the decoding, said in its sentence.
  virtual async::Task<model::Outcome<std::vector<model::GifRef>>> searchGifs(std::string query) = 0;
};

}  // namespace corvane::app::desktop
