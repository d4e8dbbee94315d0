/*
 * Gives tests a complete chat session in which each operation throws std::logic_error through
 * unused. A fake derives from it and overrides the operations its test expects; a call to one it
 * left alone ends in that exception instead of a made-up answer. The class holds no state, so no
 * order of calls matters.
 */
#pragma once

#include <stdexcept>

#include "app/bridge/ChatSessionProtocol.h"

namespace corvane::app::bridge::testing {

// A chat session whose every operation fails as unused; a fake overrides the few it plays.
class ChatSessionStub : public bridge::ChatSessionProtocol {
 public:
  // Being [[noreturn]], it lets operations with a result type end without a return statement. The
  // overrides below call it with T as void, since no result is ever produced.
  template <class T>
  [[noreturn]] static T unused() {
    throw std::logic_error("not used by these tests");
  }
  using Bytes = bridge::Bytes;

  // The Task operations hold no co_await or co_return, so they are plain functions, not
  // coroutines: the exception leaves the call itself, before there is a Task to await. A test that
  // needs the failure to come out of the await must override the operation with a coroutine.
  async::Task<bridge::LinkPrompt> approveFromQr(std::string) override { unused<void>(); }
  async::Task<void> approveLink(std::string, std::string) override { unused<void>(); }
  async::Task<bridge::CachedHistory> cachedHistory(std::string) override { unused<void>(); }
  async::Task<bridge::CachedPage> cachedPage(std::string, std::optional<std::uint64_t>, std::uint32_t) override {
    unused<void>();
  }
  async::Task<void> cancelRecovery(std::string) override { unused<void>(); }
  async::Task<bridge::LinkState> checkLink() override { unused<void>(); }
  // The protocol declares connectQuery and process as never throwing, so a fake used with code
  // that relies on this must override both.
  async::Task<std::string> connectQuery() override { unused<void>(); }
  bool connected() override { unused<void>(); }
  async::Task<std::string> createRoom(std::string, std::string, std::optional<std::string>,
                                      std::optional<std::string>) override {
    unused<void>();
  }
  async::Task<void> deleteFile(std::string, std::string) override { unused<void>(); }
  async::Task<void> denyLink(std::string) override { unused<void>(); }
  std::string deviceId() override { unused<void>(); }
  bool discardQueued(const std::string&) override { unused<void>(); }
  async::Task<Bytes> downloadFile(std::string, std::string) override { unused<void>(); }
  async::Task<std::uint32_t> flushOutbox() override { unused<void>(); }
  async::Task<std::vector<bridge::ChatMessage>> history(std::string, std::uint64_t) override { unused<void>(); }
  std::optional<std::string> linkDigits() override { unused<void>(); }
  async::Task<bridge::LinkPrompt> linkRequest(std::string) override { unused<void>(); }
  async::Task<void> linkWithRecoveryKey(std::string) override { unused<void>(); }
  async::Task<std::string> listRooms() override { unused<void>(); }
  async::Task<std::string> lockdown(std::optional<std::string>) override { unused<void>(); }
  void markRead(const std::string&, std::uint64_t) override { unused<void>(); }
  async::Task<std::string> myDevices() override { unused<void>(); }
  async::Task<bridge::KeysNeed> need() override { unused<void>(); }
  std::string newRecoveryCode() override { unused<void>(); }
  // The exception would reach whoever reports the close, so a fake for tests that close sockets
  // overrides this even when it has nothing to record.
  void onClose(const bridge::NativeSocket&) override { unused<void>(); }
  async::Task<std::optional<std::string>> onOpen(std::shared_ptr<bridge::NativeSocket>, bool) override {
    unused<void>();
  }
  std::string orgId() override { unused<void>(); }
  std::string ownMemberKey() override { unused<void>(); }
  std::vector<bridge::QueuedMessage> outbox(const std::optional<std::string>&) override { unused<void>(); }
  async::Task<void> process() override { unused<void>(); }
  bridge::QueuedMessage queue(const std::string&, const std::string&) override { unused<void>(); }
  bool receive(const std::string&) override { unused<void>(); }
  async::Task<void> recheck(std::string) override { unused<void>(); }
  async::Task<void> removeDevice(std::string) override { unused<void>(); }
  async::Task<void> saveRecoveryKey(std::string) override { unused<void>(); }
  async::Task<std::string> securityEvents(std::string) override { unused<void>(); }
  async::Task<bridge::SentMessage> send(std::string, std::string) override { unused<void>(); }
  bool setStatus(const std::string&) override { unused<void>(); }
  // A fake that gets shut down needs its own version, if only an empty one.
  void shutdown() override { unused<void>(); }
  async::Task<bridge::LinkStart> startLink() override { unused<void>(); }
  void typing(const std::string&) override { unused<void>(); }
  async::Task<void> upgrade(std::string) override { unused<void>(); }
  async::Task<std::string> uploadFile(std::string, Bytes, std::string, std::string) override { unused<void>(); }
  std::string userId() override { unused<void>(); }
};

}  // namespace corvane::app::bridge::testing
