#pragma once
// The core's session as the account features use it: uploads answer with a file reference, sends
// and read marks are noted, downloads answer from `files` and are counted, new rooms answer
// `createdRoom`.
#include <exception>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/model/tests/ModelFixture.h"

namespace corvane::app::model::testing {

class AccountCore final : public FakeChatSession {
 public:
  using FakeChatSession::FakeChatSession;

  struct Upload {
    std::string room;
    bridge::Bytes bytes;
    std::string name;
    std::string mime;
  };

  async::Task<std::string> uploadFile(std::string room, bridge::Bytes bytes, std::string name,
                                      std::string mime) override {
    uploads.push_back(Upload{room, bytes, name, mime});
    if (uploadFailure) std::rethrow_exception(uploadFailure);
    std::function<std::string()> answer = [text = uploadAnswer] { return text; };
    std::string uploaded = co_await uploadGate.pass(std::move(answer));
    co_return uploaded;
  }
  async::Task<bridge::SentMessage> send(std::string room, std::string payloadJson) override {
    sends.emplace_back(room, payloadJson);
    bridge::SentMessage sent{7, "m-sent"};
    co_return sent;
  }
  async::Task<bridge::Bytes> downloadFile(std::string room, std::string fileRefJson) override {
    downloads.emplace_back(room, fileRefJson);
    const auto found = files.find(fileRefJson);
    if (found == files.end()) throw bridge::NativeError::http(404, "no such file");
    const bridge::Bytes bytes = found->second;
    co_return bytes;
  }
  void markRead(const std::string& room, std::uint64_t seq) override { readMarks.emplace_back(room, seq); }
  async::Task<std::string> createRoom(std::string, std::string, std::optional<std::string>,
                                      std::optional<std::string>) override {
    std::function<std::string()> answer = [room = createdRoom] { return room; };
    std::string created = co_await createGate.pass(std::move(answer));
    co_return created;
  }

  std::exception_ptr uploadFailure;
  std::string uploadAnswer;
  Gate<std::string> uploadGate;  // uploads wait for their answer while it is closed
  std::vector<Upload> uploads;
  std::vector<std::pair<std::string, std::string>> sends;
  std::map<std::string, bridge::Bytes> files;  // by the reference's JSON text
  std::vector<std::pair<std::string, std::string>> downloads;
  std::vector<std::pair<std::string, std::uint64_t>> readMarks;
  std::string createdRoom = "new-room";
  Gate<std::string> createGate;  // room creations wait for their answer while it is closed
};

}  // namespace corvane::app::model::testing
