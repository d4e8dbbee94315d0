#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/bridge/ChatKeyPackages.h"
#include "app/bridge/RoomRecords.h"

// A device's view of one room kept by the core (one MLS group with the room's epoch and keys), as
// a host that runs rooms itself holds it: one reference to the core object, given up once when
// this goes. Every call takes a reference of its own and hands it to the core, so a call in flight
// keeps the core object alive. Failing operations throw CoreError; the others do not throw. Times
// are Unix milliseconds.
namespace corvane::app::bridge {

class ChatRoom {
 public:
  // Takes over one reference to a core object.
  explicit ChatRoom(void* unsafeFromRawPointer) noexcept : pointer_(unsafeFromRawPointer) {}
  ~ChatRoom();
  ChatRoom(const ChatRoom&) = delete;
  ChatRoom& operator=(const ChatRoom&) = delete;

  // A room this device belongs to but holds no group for yet.
  [[nodiscard]] static std::shared_ptr<ChatRoom> empty(const std::string& room, const DeviceKeys& device,
                                                       const Authority& ca);
  // The room rebuilt from what save() returned.
  [[nodiscard]] static std::shared_ptr<ChatRoom> load(const Bytes& state, const DeviceKeys& device,
                                                      const Authority& ca);

  // A new reference to the same core object, for one call.
  [[nodiscard]] void* cloneHandle() const;

  void absorbKeyMaterial(const std::vector<Bytes>& keyRecords, const std::optional<Committer>& committer);
  // Absent when the commit is not for this epoch.
  [[nodiscard]] std::optional<std::vector<DeviceChange>> applyCommit(const Bytes& commit,
                                                                     const std::vector<Bytes>& keyRecords,
                                                                     std::int64_t now);
  // False when the proposal is for another epoch.
  [[nodiscard]] bool applyProposal(const Bytes& proposal);
  [[nodiscard]] std::vector<Candidate> candidates(const std::vector<Bytes>& adds);
  // Staged until commitAccepted or commitRefused.
  [[nodiscard]] CommitOutput commit(const CommitRequest& request, const std::vector<Member>& members);
  void commitAccepted(std::int64_t now);
  void commitRefused();
  void createGroup(const Bytes& groupId, const Bytes& externalSender, RoomSuite suite, std::uint64_t epochBase);
  // Absent when this device holds no key for that epoch.
  [[nodiscard]] std::optional<Bytes> decrypt(std::uint64_t epoch, const std::string& sender, const std::string& msgId,
                                             const Bytes& record, const Bytes& senderKey, bool allowV1);
  void deferUpdate(std::int64_t now);
  [[nodiscard]] Encrypted encrypt(const std::string& msgId, const Bytes& payload);
  // Absent without a group.
  [[nodiscard]] std::optional<std::uint64_t> epoch();
  [[nodiscard]] std::optional<Bytes> epochKey(std::uint64_t epoch);
  [[nodiscard]] Bytes groupInfo();
  [[nodiscard]] std::vector<std::uint64_t> heldGenerations();
  [[nodiscard]] bool historyAuthenticated();
  // "from-join" when none was set.
  [[nodiscard]] std::string historyMode();
  // How many keys were new.
  [[nodiscard]] std::uint32_t importKeys(const std::vector<NumberedKey>& archives,
                                         const std::vector<NumberedKey>& epochs);
  [[nodiscard]] bool inGroup();
  [[nodiscard]] CommitOutput joinByExternalCommit(const Bytes& groupInfo, const std::vector<Member>& members,
                                                  std::uint64_t epochBase, std::int64_t now,
                                                  const std::optional<Bytes>& ratchetTree);
  // keyPackages stays valid: the core gets a reference of its own for the call.
  void joinWelcome(const Bytes& welcome, const ChatKeyPackages& keyPackages, std::uint64_t epochBase, std::int64_t now,
                   const std::optional<Bytes>& ratchetTree);
  [[nodiscard]] std::vector<Leaf> leaves();
  [[nodiscard]] bool needsUpdate(std::int64_t now);
  void noteGeneration(std::int64_t generation);
  // How many room keys were new.
  [[nodiscard]] std::uint32_t openEnvelopes(const std::vector<Envelope>& envelopes,
                                            const std::vector<MembershipPair>& memberships);
  [[nodiscard]] Bytes ratchetTree();
  [[nodiscard]] Bytes save();
  [[nodiscard]] std::vector<Envelope> sealEnvelopes(const std::vector<Member>& members,
                                                    const std::optional<std::vector<std::uint64_t>>& generations);
  void setHistoryMode(const std::string& mode, bool authenticated);
  [[nodiscard]] RoomSuite suite();

 private:
  void* pointer_ = nullptr;
};

}  // namespace corvane::app::bridge
