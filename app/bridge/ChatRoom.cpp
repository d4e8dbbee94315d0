/*
 * Forwards room operations to a room object in the core and turns the answers back into C++
 * values. The object holds one reference for its lifetime, and the methods pass the core a clone
 * of it, so the room stays usable after a call. Records, lists, text and byte strings cross as
 * encoded buffers, while integers and flags cross as plain values. The room's state lives in the
 * core: nothing is cached here, so a getter asks again on each call.
 */
#include "app/bridge/ChatRoom.h"

#include "app/bridge/RoomCalls.h"

// Every operation encodes its arguments first, then takes a reference for the call, calls the
// export, checks the status (CoreError for the operations that declare it; any failure of the
// others stops the application) and lifts the result.
namespace corvane::app::bridge {

namespace {

// Pairs the pointer with the clone function for its type. Building the pair takes no reference
// yet; that happens in cloneForCall or callCoreMethod. The pointer is untyped, so the compiler
// would not notice a clone function that belongs to another type.
CoreObjectRef roomRef(void* pointer) { return CoreObjectRef{pointer, corvane_chat_ffi_fn_clone_chatroom}; }

// Gives a pointer fresh from a core constructor its owner, whose destructor frees it. Passing a
// pointer that something else also owns would free it twice.
std::shared_ptr<ChatRoom> adopt(void* pointer) { return std::make_shared<ChatRoom>(pointer); }

// Has a name so that it can be handed to liftBuffer as a reader. The outer call reads the list and
// the lambda reads one element.
std::vector<std::uint64_t> readU64List(ValueReader& reader) {
  return reader.readSequence([](ValueReader& r) { return r.readU64(); });
}

}  // namespace

ChatRoom::~ChatRoom() {
  // A room without a core object has no reference to give up.
  if (pointer_ == nullptr) return;
  callCore(nullptr, [this](CallStatus* status) { corvane_chat_ffi_fn_free_chatroom(pointer_, status); });
}

std::shared_ptr<ChatRoom> ChatRoom::empty(const std::string& room, const DeviceKeys& device, const Authority& ca) {
  const auto roomArg = room_calls::text(room);
  const auto deviceArg = room_calls::encoded(device);
  const auto caArg = room_calls::encoded(ca);
  // A core failure throws out of callCore before adopt runs, so no room is ever built around the
  // pointer of a failed call.
  return adopt(callCore(liftCoreError, [&](CallStatus* status) {
    return corvane_chat_ffi_fn_constructor_chatroom_empty(roomArg.lower(), deviceArg.lower(), caArg.lower(), status);
  }));
}

std::shared_ptr<ChatRoom> ChatRoom::load(const Bytes& state, const DeviceKeys& device, const Authority& ca) {
  // The saved state goes over as an opaque byte string and is not parsed here. The device and the
  // authority are separate arguments, to be supplied again at each load.
  const auto stateArg = room_calls::byteString(state);
  const auto deviceArg = room_calls::encoded(device);
  const auto caArg = room_calls::encoded(ca);
  return adopt(callCore(liftCoreError, [&](CallStatus* status) {
    return corvane_chat_ffi_fn_constructor_chatroom_load(stateArg.lower(), deviceArg.lower(), caArg.lower(), status);
  }));
}

// The caller receives a reference of its own and must hand it on to the core or free it; the
// destructor here gives up only pointer_.
void* ChatRoom::cloneHandle() const { return cloneForCall(roomRef(pointer_)); }

void ChatRoom::absorbKeyMaterial(const std::vector<Bytes>& keyRecords, const std::optional<Committer>& committer) {
  const auto records = room_calls::bytesList(keyRecords);
  // An absent committer is still sent, as an empty optional, because the export takes a fixed
  // number of arguments.
  const auto by = room_calls::encodedWith([&committer](ValueWriter& writer) {
    writer.writeOptional(committer, [](ValueWriter& w, const Committer& value) { write(w, value); });
  });
  callCoreMethod(roomRef(pointer_), nullptr, [&](void* self, CallStatus* status) {
    corvane_chat_ffi_fn_method_chatroom_absorb_key_material(self, records.lower(), by.lower(), status);
  });
}

// No value and an empty list are different answers and both reach the caller: the optional is read
// first, and the sequence only when it is present. A test for emptiness alone would have to check
// has_value() before looking at the list.
std::optional<std::vector<DeviceChange>> ChatRoom::applyCommit(const Bytes& commit,
                                                               const std::vector<Bytes>& keyRecords, std::int64_t now) {
  const auto commitArg = room_calls::byteString(commit);
  const auto records = room_calls::bytesList(keyRecords);
  const CoreBuffer result = callCoreMethod(roomRef(pointer_), liftCoreError, [&](void* self, CallStatus* status) {
    return corvane_chat_ffi_fn_method_chatroom_apply_commit(self, commitArg.lower(), records.lower(), now, status);
  });
  return liftBuffer(result, [](ValueReader& reader) {
    return reader.readOptional([](ValueReader& r) { return r.readSequence(readDeviceChange); });
  });
}

bool ChatRoom::applyProposal(const Bytes& proposal) {
  const auto proposalArg = room_calls::byteString(proposal);
  // The core answers with a number, and anything but 0 counts as true. A refusal that the core
  // reports as an error is thrown and does not come back as false.
  return callCoreMethod(roomRef(pointer_), liftCoreError, [&](void* self, CallStatus* status) {
           return corvane_chat_ffi_fn_method_chatroom_apply_proposal(self, proposalArg.lower(), status);
         }) != 0;
}

std::vector<Candidate> ChatRoom::candidates(const std::vector<Bytes>& adds) {
  const auto addsArg = room_calls::bytesList(adds);
  const CoreBuffer result = callCoreMethod(roomRef(pointer_), liftCoreError, [&](void* self, CallStatus* status) {
    return corvane_chat_ffi_fn_method_chatroom_candidates(self, addsArg.lower(), status);
  });
  // The candidates come back as one buffer; a sequence of length 0 gives an empty vector, not an
  // error.
  return liftBuffer(result, [](ValueReader& reader) { return reader.readSequence(readCandidate); });
}

CommitOutput ChatRoom::commit(const CommitRequest& request, const std::vector<Member>& members) {
  // The request and the member list travel as two separate buffers, in the order of the export's
  // parameters.
  const auto requestArg = room_calls::encoded(request);
  const auto membersArg = room_calls::list(members);
  const CoreBuffer result = callCoreMethod(roomRef(pointer_), liftCoreError, [&](void* self, CallStatus* status) {
    return corvane_chat_ffi_fn_method_chatroom_commit(self, requestArg.lower(), membersArg.lower(), status);
  });
  return liftBuffer(result, readCommitOutput);
}

// Nothing passed here says which commit is meant, only the time, so the core goes by its own
// state. The same holds for commitRefused.
void ChatRoom::commitAccepted(std::int64_t now) {
  callCoreMethod(roomRef(pointer_), liftCoreError, [now](void* self, CallStatus* status) {
    corvane_chat_ffi_fn_method_chatroom_commit_accepted(self, now, status);
  });
}

void ChatRoom::commitRefused() {
  // The export already takes just the reference and the status, so it is passed as it is; a lambda
  // is needed only where further arguments must be bound.
  callCoreMethod(roomRef(pointer_), liftCoreError, corvane_chat_ffi_fn_method_chatroom_commit_refused);
}

void ChatRoom::createGroup(const Bytes& groupId, const Bytes& externalSender, RoomSuite suite,
                           std::uint64_t epochBase) {
  // The group id and the external sender have the same type, so swapping them here or in the call
  // below would still compile. Only the order ties them to the right parameter.
  const auto groupArg = room_calls::byteString(groupId);
  const auto senderArg = room_calls::byteString(externalSender);
  const auto suiteArg = room_calls::encoded(suite);
  callCoreMethod(roomRef(pointer_), liftCoreError, [&](void* self, CallStatus* status) {
    corvane_chat_ffi_fn_method_chatroom_create_group(self, groupArg.lower(), senderArg.lower(), suiteArg.lower(),
                                                     epochBase, status);
  });
}

// There are three outcomes to tell apart: a payload, which may be empty, no value, and a thrown
// CoreError. The sender and the message id are both text, and the record and the key are both
// bytes, so the compiler does not catch a swap within either pair.
std::optional<Bytes> ChatRoom::decrypt(std::uint64_t epoch, const std::string& sender, const std::string& msgId,
                                       const Bytes& record, const Bytes& senderKey, bool allowV1) {
  const auto senderArg = room_calls::text(sender);
  const auto idArg = room_calls::text(msgId);
  const auto recordArg = room_calls::byteString(record);
  const auto keyArg = room_calls::byteString(senderKey);
  const CoreBuffer result = callCoreMethod(roomRef(pointer_), liftCoreError, [&](void* self, CallStatus* status) {
    // The flag is spelled out as 1 or 0, the form in which booleans are passed to the core.
    return corvane_chat_ffi_fn_method_chatroom_decrypt(self, epoch, senderArg.lower(), idArg.lower(), recordArg.lower(),
                                                       keyArg.lower(), allowV1 ? 1 : 0, status);
  });
  return liftBuffer(result, room_calls::readOptionalBytes);
}

void ChatRoom::deferUpdate(std::int64_t now) {
  // The null error reader marks an operation that declares no error, so callers have no CoreError
  // to handle here.
  callCoreMethod(roomRef(pointer_), nullptr, [now](void* self, CallStatus* status) {
    corvane_chat_ffi_fn_method_chatroom_defer_update(self, now, status);
  });
}

Encrypted ChatRoom::encrypt(const std::string& msgId, const Bytes& payload) {
  const auto idArg = room_calls::text(msgId);
  const auto payloadArg = room_calls::byteString(payload);
  // The reference for the call is cloned only after both arguments are encoded. If encoding
  // throws, the core has not been called and the room is as it was.
  const CoreBuffer result = callCoreMethod(roomRef(pointer_), liftCoreError, [&](void* self, CallStatus* status) {
    return corvane_chat_ffi_fn_method_chatroom_encrypt(self, idArg.lower(), payloadArg.lower(), status);
  });
  return liftBuffer(result, readEncrypted);
}

// Epoch 0 is a value like the others: a present 0 arrives as an optional holding 0, which differs
// from no epoch at all. Callers must test has_value() and not compare with 0.
std::optional<std::uint64_t> ChatRoom::epoch() {
  const CoreBuffer result = callCoreMethod(roomRef(pointer_), nullptr, corvane_chat_ffi_fn_method_chatroom_epoch);
  const auto readEpoch = [](ValueReader& reader) {
    return reader.readOptional([](ValueReader& r) { return r.readU64(); });
  };
  // Lifting can fail even when the call succeeded, for instance on a buffer that is too short. As
  // this method declares no error, that failure is handled by liftOrStop and not passed to the
  // caller.
  return room_calls::liftOrStop([result, readEpoch] { return liftBuffer(result, readEpoch); });
}

std::optional<Bytes> ChatRoom::epochKey(std::uint64_t epoch) {
  const CoreBuffer result = callCoreMethod(roomRef(pointer_), nullptr, [epoch](void* self, CallStatus* status) {
    return corvane_chat_ffi_fn_method_chatroom_epoch_key(self, epoch, status);
  });
  // No value means that the core returned no key for this epoch, which is an ordinary answer and
  // not a failure.
  return room_calls::liftOrStop([result] { return liftBuffer(result, room_calls::readOptionalBytes); });
}

Bytes ChatRoom::groupInfo() {
  const CoreBuffer result =
      callCoreMethod(roomRef(pointer_), liftCoreError, corvane_chat_ffi_fn_method_chatroom_group_info);
  // This operation declares CoreError, so the result is lifted directly and a failure to read it
  // may reach the caller as an exception. Changing the error reader of a call means changing this
  // step with it.
  return liftBuffer(result, room_calls::readBytesValue);
}

std::vector<std::uint64_t> ChatRoom::heldGenerations() {
  const CoreBuffer result =
      callCoreMethod(roomRef(pointer_), nullptr, corvane_chat_ffi_fn_method_chatroom_held_generations);
  // The values are unsigned here, while noteGeneration takes a signed number, so passing one to
  // the other involves a conversion.
  return room_calls::liftOrStop([result] { return liftBuffer(result, readU64List); });
}

bool ChatRoom::historyAuthenticated() {
  return callCoreMethod(roomRef(pointer_), nullptr, corvane_chat_ffi_fn_method_chatroom_history_authenticated) != 0;
}

std::string ChatRoom::historyMode() {
  // A string result has its own lifting function, because it is not wrapped as an encoded value
  // with a reader.
  return liftString(callCoreMethod(roomRef(pointer_), nullptr, corvane_chat_ffi_fn_method_chatroom_history_mode));
}

// Both lists have the same element type, so exchanging them would compile and import the keys
// under the wrong role. The order must match the export in the signature, in the encoding and in
// the call.
std::uint32_t ChatRoom::importKeys(const std::vector<NumberedKey>& archives, const std::vector<NumberedKey>& epochs) {
  const auto archivesArg = room_calls::list(archives);
  const auto epochsArg = room_calls::list(epochs);
  return callCoreMethod(roomRef(pointer_), nullptr, [&](void* self, CallStatus* status) {
    return corvane_chat_ffi_fn_method_chatroom_import_keys(self, archivesArg.lower(), epochsArg.lower(), status);
  });
}

bool ChatRoom::inGroup() {
  return callCoreMethod(roomRef(pointer_), nullptr, corvane_chat_ffi_fn_method_chatroom_in_group) != 0;
}

CommitOutput ChatRoom::joinByExternalCommit(const Bytes& groupInfo, const std::vector<Member>& members,
                                            std::uint64_t epochBase, std::int64_t now,
                                            const std::optional<Bytes>& ratchetTree) {
  const auto infoArg = room_calls::byteString(groupInfo);
  const auto membersArg = room_calls::list(members);
  // Without a tree an empty optional is encoded. That differs from a tree of zero bytes, which is
  // sent as present.
  const auto treeArg = room_calls::optionalBytes(ratchetTree);
  const CoreBuffer result = callCoreMethod(roomRef(pointer_), liftCoreError, [&](void* self, CallStatus* status) {
    return corvane_chat_ffi_fn_method_chatroom_join_by_external_commit(self, infoArg.lower(), membersArg.lower(),
                                                                       epochBase, now, treeArg.lower(), status);
  });
  return liftBuffer(result, readCommitOutput);
}

void ChatRoom::joinWelcome(const Bytes& welcome, const ChatKeyPackages& keyPackages, std::uint64_t epochBase,
                           std::int64_t now, const std::optional<Bytes>& ratchetTree) {
  const auto welcomeArg = room_calls::byteString(welcome);
  const auto treeArg = room_calls::optionalBytes(ratchetTree);
  callCoreMethod(roomRef(pointer_), liftCoreError, [&](void* self, CallStatus* status) {
    // The store's reference for the call, taken last: nothing can fail between here and the export.
    void* const packages = keyPackages.cloneHandle();
    // Neither self nor packages is freed afterwards: both are references made for this call and
    // handed to the core. The store keeps its own reference, so keyPackages remains usable whether
    // or not the join succeeds.
    corvane_chat_ffi_fn_method_chatroom_join_welcome(self, welcomeArg.lower(), packages, epochBase, now,
                                                     treeArg.lower(), status);
  });
}

std::vector<Leaf> ChatRoom::leaves() {
  const CoreBuffer result = callCoreMethod(roomRef(pointer_), nullptr, corvane_chat_ffi_fn_method_chatroom_leaves);
  // The inner lambda adapts readSequence, a member that needs the element reader, to the
  // single-argument form liftBuffer expects.
  return room_calls::liftOrStop(
      [result] { return liftBuffer(result, [](ValueReader& r) { return r.readSequence(readLeaf); }); });
}

bool ChatRoom::needsUpdate(std::int64_t now) {
  // The time comes from the caller, so this check and deferUpdate should be given times from the
  // same clock.
  return callCoreMethod(roomRef(pointer_), nullptr, [now](void* self, CallStatus* status) {
           return corvane_chat_ffi_fn_method_chatroom_needs_update(self, now, status);
         }) != 0;
}

void ChatRoom::noteGeneration(std::int64_t generation) {
  callCoreMethod(roomRef(pointer_), nullptr, [generation](void* self, CallStatus* status) {
    corvane_chat_ffi_fn_method_chatroom_note_generation(self, generation, status);
  });
}

std::uint32_t ChatRoom::openEnvelopes(const std::vector<Envelope>& envelopes,
                                      const std::vector<MembershipPair>& memberships) {
  const auto envelopesArg = room_calls::list(envelopes);
  const auto membershipsArg = room_calls::list(memberships);
  // The 32-bit result is returned by value, so there is no buffer to lift and no reading step that
  // could fail.
  return callCoreMethod(roomRef(pointer_), nullptr, [&](void* self, CallStatus* status) {
    return corvane_chat_ffi_fn_method_chatroom_open_envelopes(self, envelopesArg.lower(), membershipsArg.lower(),
                                                              status);
  });
}

Bytes ChatRoom::ratchetTree() {
  const CoreBuffer result =
      callCoreMethod(roomRef(pointer_), liftCoreError, corvane_chat_ffi_fn_method_chatroom_ratchet_tree);
  return liftBuffer(result, room_calls::readBytesValue);
}

Bytes ChatRoom::save() {
  const CoreBuffer result = callCoreMethod(roomRef(pointer_), nullptr, corvane_chat_ffi_fn_method_chatroom_save);
  return room_calls::liftOrStop([result] { return liftBuffer(result, room_calls::readBytesValue); });
}

std::vector<Envelope> ChatRoom::sealEnvelopes(const std::vector<Member>& members,
                                              const std::optional<std::vector<std::uint64_t>>& generations) {
  const auto membersArg = room_calls::list(members);
  // No value and an empty list are encoded differently: the first writes only an absent optional,
  // the second a present one with zero items. For 5 and 7 the writer puts down a present optional,
  // then a sequence of two 64-bit numbers.
  const auto generationsArg = room_calls::encodedWith([&generations](ValueWriter& writer) {
    writer.writeOptional(generations, [](ValueWriter& w, const std::vector<std::uint64_t>& values) {
      w.writeSequence(values, [](ValueWriter& v, std::uint64_t value) { v.writeU64(value); });
    });
  });
  const CoreBuffer result = callCoreMethod(roomRef(pointer_), liftCoreError, [&](void* self, CallStatus* status) {
    return corvane_chat_ffi_fn_method_chatroom_seal_envelopes(self, membersArg.lower(), generationsArg.lower(), status);
  });
  return liftBuffer(result, [](ValueReader& reader) { return reader.readSequence(readEnvelope); });
}

void ChatRoom::setHistoryMode(const std::string& mode, bool authenticated) {
  const auto modeArg = room_calls::text(mode);
  callCoreMethod(roomRef(pointer_), nullptr, [&](void* self, CallStatus* status) {
    corvane_chat_ffi_fn_method_chatroom_set_history_mode(self, modeArg.lower(), authenticated ? 1 : 0, status);
  });
}

RoomSuite ChatRoom::suite() {
  const CoreBuffer result = callCoreMethod(roomRef(pointer_), nullptr, corvane_chat_ffi_fn_method_chatroom_suite);
  // The suite arrives encoded in a buffer, not as a plain number, so readRoomSuite has to turn it
  // into the C++ type.
  return room_calls::liftOrStop([result] { return liftBuffer(result, readRoomSuite); });
}

}  // namespace corvane::app::bridge
