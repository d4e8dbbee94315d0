// The service's frames that the core hands on unchanged, and the device-link prompt they lead to.
// A frame is outside input: anything malformed, or a member of the wrong JSON type, changes nothing.
#include <algorithm>
#include <cstdio>

#include "app/async/Run.h"
#include "app/kit/service/UserMessage.h"
#include "app/model/AppModel.h"
#include "app/model/StrictJson.h"
#include "app/model/ModelLog.h"

namespace corvane::app::model {

namespace {

using FrameJson = strict::Json;

std::optional<std::string> frameText(const FrameJson& frame, const char* key) {
  const auto found = frame.find(key);
  if (found == frame.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

// Presence entries in order; the first entry of a user wins, an entry without both texts is skipped.
std::map<std::string, std::string> presenceFromList(const FrameJson& users) {
  std::map<std::string, std::string> presence;
  for (const FrameJson& entry : users) {
    if (!entry.is_object()) continue;
    const auto user = frameText(entry, "user");
    const auto status = frameText(entry, "status");
    if (user && status) presence.emplace(*user, *status);
  }
  return presence;
}

void printFrameDiagnostic(const std::string& operation, const std::exception_ptr& failure) {
  printChatLine(operation + ": " + kit::userMessage(failure));
}

}  // namespace

void AppModel::handleFrame(const std::string& json) {
  const auto parsed = strict::parse(json);
  if (!parsed || !parsed->is_object()) return;
  const FrameJson& frame = *parsed;
  const auto type = frameText(frame, "type");
  if (!type) return;

  if (*type == "link-request") {
    const auto linkSession = frameText(frame, "session");
    if (linkSession) async::spawnDetached(*services_.main, runLinkPrompt(anchor_, sessionGeneration_, *linkSession));
  } else if (*type == "link-result") {
    const auto status = frameText(frame, "status");
    const auto linkSession = frameText(frame, "session");
    const auto& shown = notices_.linkPrompt.get();
    if (status == "approved" || status == "denied") {
      if (linkSession) closeLinkSession(*linkSession);
    } else if (linkSession && shown && shown->session == *linkSession) {
      // The prompt changed (its digits arrive this way): read it again.
      async::spawnDetached(*services_.main, runLinkPrompt(anchor_, sessionGeneration_, *linkSession));
    }
  } else if (*type == "presence-list") {
    const auto users = frame.find("users");
    if (users != frame.end() && users->is_array()) presence_.replacePresence(presenceFromList(*users), directory_);
    if (const auto me = frameText(frame, "me")) presence_.myStatus.set(*me);
  } else if (*type == "presence") {
    const auto user = frameText(frame, "user");
    if (!user) return;
    const auto online = frame.find("online");
    const bool isOnline = online != frame.end() && online->is_boolean() && online->get<bool>();
    const std::string status = frameText(frame, "status").value_or(PresenceBoard::defaultStatus);
    presence_.notePresence(*user, isOnline ? std::optional<std::string>(status) : std::nullopt, directory_);
  } else if (*type == "security-alert") {
    notices_.securityAlert.set(SecurityAlert{frameText(frame, "kind").value_or("recovery-key-used"),
                                             frameText(frame, "device"), frameText(frame, "request"),
                                             frameText(frame, "at")});
  } else if (*type == "read") {
    const auto room = frameText(frame, "room");
    const auto seq = frame.find("seq");
    // Only an exact unsigned 64-bit number: a negative, fractional or larger one is not a mark.
    if (!room || seq == frame.end() || !seq->is_number_unsigned()) return;
    const std::uint64_t mark = seq->get<std::uint64_t>();
    const auto& rooms = directory_.rooms.get();
    const auto found = std::find_if(rooms.begin(), rooms.end(),
                                    [&room](const RoomSummary& summary) { return summary.roomId == *room; });
    if (found == rooms.end() || (found->readSeq && *found->readSeq >= mark)) return;
    directory_.editRoom(*room, [mark](RoomSummary& summary) { summary.readSeq = mark; });
  }
}

void AppModel::closeLinkSession(const std::string& linkSession) {
  closedLinkSessions_.insert(linkSession);
  const auto& shown = notices_.linkPrompt.get();
  if (shown && shown->session == linkSession) notices_.linkPrompt.set(std::nullopt);
}

async::Task<void> AppModel::runLinkPrompt(std::weak_ptr<ModelAnchor> anchor, std::uint64_t generation,
                                          std::string linkSession) {
  AppModel* model = alive(anchor);
  // A device that is not linked itself cannot approve another.
  if (!model || !model->session_ || model->keys() == bridge::KeysNeed::link) co_return;
  const std::shared_ptr<bridge::ChatSessionProtocol> session = model->session_;
  std::optional<bridge::LinkPrompt> prompt;
  std::exception_ptr failure;
  try {
    prompt = co_await session->linkRequest(linkSession);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    printFrameDiagnostic("link request " + linkSession, failure);
    co_return;
  }
  model = alive(anchor);
  if (!model || model->sessionGeneration_ != generation) co_return;
  if (model->closedLinkSessions_.contains(linkSession) || prompt->elsewhere) co_return;
  model->notices_.linkPrompt.set(std::move(prompt));
}

async::Task<void> AppModel::approveLink() { return runLinkAnswer(anchor_, true); }

async::Task<void> AppModel::denyLink() { return runLinkAnswer(anchor_, false); }

async::Task<void> AppModel::runLinkAnswer(std::weak_ptr<ModelAnchor> anchor, bool approve) {
  AppModel* model = alive(anchor);
  if (!model || !model->session_ || !model->notices_.linkPrompt.get()) co_return;
  // Approving stands for "both screens show the same digits": not before there are digits.
  if (approve && !model->notices_.linkPrompt.get()->code) co_return;
  const std::string linkSession = model->notices_.linkPrompt.get()->session;
  const std::uint64_t generation = model->sessionGeneration_;
  const std::shared_ptr<bridge::ChatSessionProtocol> session = model->session_;
  std::exception_ptr failure;
  try {
    if (approve) {
      co_await session->approveLink(linkSession);
    } else {
      co_await session->denyLink(linkSession);
    }
  } catch (...) {
    failure = std::current_exception();
  }
  model = alive(anchor);
  if (!model || model->sessionGeneration_ != generation) co_return;
  if (failure && approve) {
    model->notices_.error.set(kit::userMessage(failure));
    co_return;
  }
  if (failure) printFrameDiagnostic("deny link " + linkSession, failure);
  // Only this session's prompt closes: one for another session that came meanwhile stays.
  model->closeLinkSession(linkSession);
}

}  // namespace corvane::app::model
