#pragma once
// What a composer reads of the application model and asks of it: the signed-in facts (the user,
// names, room titles), the keys state, the room, handles for mentions, its kept draft, the typing
// signal, sending and uploading. AppModelComposer answers it from AppModel; the composer's tests
// use a fake.
#include <optional>
#include <string>
#include <vector>

#include "app/async/Task.h"
#include "app/bridge/SessionRecords.h"
#include "app/desktop/components/SignedInFacts.h"
#include "app/model/Failure.h"
#include "app/model/values/Payload.h"
#include "app/model/values/RoomSummary.h"

namespace corvane::app::desktop {

class ComposerModel {
 public:
  virtual ~ComposerModel() = default;

  // The signed-in facts every area shares: the user, names, room titles, presence.
  virtual const SignedInFacts& facts() const = 0;
  virtual bridge::KeysNeed keys() const = 0;
  // The room's summary while the room list holds the room; valid until the list changes.
  virtual const model::RoomSummary* room(const std::string& room) const = 0;
  virtual std::string mentionHandle(const std::string& user) const = 0;
  virtual std::vector<std::string> mentionsIn(const std::string& text, const std::string& room) const = 0;
  virtual std::vector<std::string> mentionCandidates(const std::string& room, const std::string& prefix) const = 0;

  // The draft kept under its "draft:" key (ComposerState.h); none when nothing is kept.
  virtual async::Task<std::optional<std::string>> draft(std::string key) = 0;
  // Keeps the draft under its key; none removes it.
  virtual void keepDraft(const std::string& key, const std::optional<std::string>& text) = 0;
  // Tells the room's other members that the user is typing; nothing without a session.
  virtual void typing(const std::string& room) = 0;
  // Done when the core queued the payload; else the core's refusal, or a cancellation without a
  // session.
  virtual async::Task<model::Done> send(std::string room, model::Payload payload) = 0;
  // Uploads the JPEGs and sends them as one message with the text; the first failed upload or the
  // send's failure; a cancellation for no photos.
  virtual async::Task<model::Done> sendPhotos(std::string room, std::vector<bridge::Bytes> photos,
                                              std::optional<std::string> text,
                                              std::optional<std::string> threadRoot) = 0;
  // The uploaded file's reference as JSON text; a cancellation without a session.
  virtual async::Task<model::Outcome<std::string>> uploadFile(std::string room, bridge::Bytes bytes, std::string name,
                                                              std::string mime) = 0;
  // Shows the failure in the model's error banner, unless it is a cancellation.
  virtual void showFailure(const model::Failure& failure) = 0;
};

}  // namespace corvane::app::desktop
