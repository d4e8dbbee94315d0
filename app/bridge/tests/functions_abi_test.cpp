/*
 * Calls the core's stateless key, sealing, link and preview functions through the real library
 * rather than a stub. Most cases use the typed wrappers: values are locked and opened again, bad
 * input must surface as CoreError, and some functions answer false, empty or absent instead. The
 * last case calls the raw exports itself, so it has to prepare the call status, ensure readiness
 * and free the returned buffers on its own.
 */
#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "app/bridge/CoreCall.h"
#include "app/bridge/CoreError.h"
#include "app/bridge/CoreFunctions.h"
#include "app/bridge/HostObjects.h"
#include "app/bridge/ValueWriter.h"

// The core's stateless functions through its shared library, as the application calls them.
namespace corvane::app::bridge {
namespace {

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

// These two contexts are passed to both the locking and the opening side of the round trips below,
// so the sides agree on them.
const MembershipContext kWhose{"corvane", "org-1", "alice"};
const GrantContext kGrant{"corvane", "org-1", 3, "admin"};

// Returns the reason of the CoreError that the call throws, after checking that what() carries the
// same text. A call that throws nothing records a failure and yields an empty string; an exception
// of another type passes through and fails the test.
template <class Call>
std::string functionCoreErrorOf(Call call) {
  try {
    call();
  } catch (const CoreError& error) {
    EXPECT_STREQ(error.what(), error.reason().c_str());
    return error.reason();
  }
  ADD_FAILURE() << "no CoreError";
  return {};
}

TEST(FunctionsThroughTheLibrary, PairsRoundTrip) {
  const PersonalKey personal = newPersonalKey(2);
  EXPECT_EQ(personal.version, 2U);
  EXPECT_FALSE(isClassicKey(personal.publicKey));
  const MembershipSecret membership = newMembershipKey(5);
  EXPECT_EQ(membership.signSeed.size(), 32U);
  const KeyPair org = newKeyPair();

  EXPECT_EQ(decodePersonalKey(encodePersonalKey(personal)), personal);
  EXPECT_EQ(decodeMembership(encodeMembership(membership)), membership);
  // The 5 repeats the version given to newMembershipKey above, so the opener asks for the version
  // that was locked.
  EXPECT_EQ(openMembership(personal, kWhose, 5, lockMembership(personal.publicKey, kWhose, membership)), membership);
  // The same membership again, now locked to the organisation's public key; the 3 is given on both
  // sides.
  EXPECT_EQ(openMembershipWithOrg(org.privateKey, org.publicKey, 3, kWhose, 5,
                                  lockMembershipToOrg(org.publicKey, 3, kWhose, membership)),
            membership);
  // Here the roles turn round: the organisation's private key is the content, sealed to the
  // membership's public key and opened with the membership secret.
  EXPECT_EQ(openOrgRecoveryGrant(membership, kGrant, grantOrgRecovery(membership.publicKey, kGrant, org.privateKey)),
            org.privateKey);
  EXPECT_EQ(membershipSigningKey(membership).size(), 32U);

  const NewRecoveryKey recovery = newRecoveryKey();
  EXPECT_EQ(recovery.bytes.size(), 16U);
  EXPECT_EQ(parseRecoveryKey(recovery.code), recovery.bytes);
  // "alice" is named on both sides, and 2 is the version that personal was created with.
  EXPECT_EQ(openWithRecovery(recovery.bytes, "alice", 2, lockWithRecovery(recovery.bytes, "alice", personal)),
            personal);

  const KeyPair link = newKeyPair();
  EXPECT_EQ(openLink(link.privateKey, link.publicKey, "link-session-1",
                     sealForLink(link.publicKey, "link-session-1", personal)),
            personal);
  // The parsed code holds the hash of the link's public key, not the key that was passed in.
  EXPECT_EQ(parseLinkQr(linkQr("link-session-1", link.publicKey)),
            (LinkQr{"link-session-1", linkKeyHash(link.publicKey)}));

  const Bytes key(32, 9);
  EXPECT_EQ(aeadOpen(key, bytesOf("aad"), aeadSeal(key, bytesOf("aad"), bytesOf("plain"))), bytesOf("plain"));
}

TEST(FunctionsThroughTheLibrary, FailuresAreCoreErrorsWithTheReasonUnderneath) {
  MembershipSecret shortSeed = newMembershipKey(1);
  // One byte below the required 32, with the other fields left as generated, so the seed's length
  // is the one thing wrong.
  shortSeed.signSeed.truncate(31);
  const PersonalKey personal = newPersonalKey(1);
  // These calls all take a membership secret. The last also passes sealed bytes that could not be
  // opened, yet must report the seed, so the length is checked before any opening.
  const std::function<void()> seedChecked[] = {
      [&] { (void)encodeMembership(shortSeed); },
      [&] { (void)membershipSigningKey(shortSeed); },
      [&] { (void)lockMembership(personal.publicKey, kWhose, shortSeed); },
      [&] { (void)lockMembershipToOrg(personal.publicKey, 1, kWhose, shortSeed); },
      [&] { (void)openOrgRecoveryGrant(shortSeed, kGrant, bytesOf("sealed")); },
  };
  for (std::size_t i = 0; i < std::size(seedChecked); ++i) {
    EXPECT_EQ(functionCoreErrorOf(seedChecked[i]), "a membership signing seed is 32 bytes") << "case " << i;
  }

  const Bytes key(32, 9);
  const Bytes sealed = aeadSeal(key, bytesOf("aad"), bytesOf("plain"));
  // Each lambda makes its function fail for its own reason: different associated data, input that
  // is too short, a requested length that is refused, or bytes in the wrong format. The loop
  // requires a reason to be present, not a particular wording.
  const std::function<void()> failing[] = {
      [&] { (void)aeadOpen(key, bytesOf("other"), sealed); },
      [&] { (void)aeadOpen(key, {}, Bytes(27, 0)); },
      [&] { (void)deriveKey("label", bytesOf("ikm"), {}, 8161); },
      [&] { (void)decodePersonalKey(bytesOf("nonsense")); },
      [&] { (void)decryptRecord(key, Bytes(32, 1), "r1", 1, "dev", "m1", bytesOf("not a record"), false); },
  };
  for (std::size_t i = 0; i < std::size(failing); ++i) {
    EXPECT_FALSE(functionCoreErrorOf(failing[i]).empty()) << "case " << i;
  }
}

TEST(FunctionsThroughTheLibrary, FunctionsWithoutAnErrorAnswerFalseEmptyOrAbsent) {
  const struct {
    // The bytes are the same in each case, so the size alone separates the classic key of 32 bytes
    // from the others.
    std::size_t size;
    bool classic;
  } keys[] = {{32, true}, {31, false}, {33, false}, {1216, false}};
  for (const auto& k : keys) EXPECT_EQ(isClassicKey(Bytes(k.size, 1)), k.classic) << k.size;
  // Zero is a valid request and gives an empty result, not an error.
  EXPECT_TRUE(randomBytes(0).empty());
  EXPECT_EQ(randomBytes(300).size(), 300U);
  // Derivation must be repeatable: equal inputs give equal keys.
  EXPECT_EQ(deriveKey("label", bytesOf("ikm"), bytesOf("info"), 32),
            deriveKey("label", bytesOf("ikm"), bytesOf("info"), 32));
  // Malformed input to these parsers is an ordinary answer, so they return no value, whereas
  // decodePersonalKey throws on nonsense.
  EXPECT_EQ(parseLinkQr("not a link"), std::nullopt);
  EXPECT_EQ(parseRecoveryKey("not a recovery key"), std::nullopt);
  EXPECT_EQ(decodeKeyMaterial(bytesOf("not material")), std::nullopt);
  EXPECT_FALSE(verifyKeyMaterial(Bytes(32, 1), "r1", bytesOf("commit"), bytesOf("not material")));
  EXPECT_EQ(keyFingerprint(Bytes(32, 1)).size(), 39U);
}

TEST(FunctionsThroughTheLibrary, TooManyRandomBytesAreRefusedBeforeTheCall) {
  // This is 2^31, one more than a signed 32-bit integer can hold. The error type differs from
  // CoreError because the refusal comes from the application's side.
  EXPECT_THROW((void)randomBytes(0x80000000U), ValueTooLargeError);
}

// A store that records what it is asked and holds nothing.
class ReadingStore final : public NativeStore {
 public:
  std::optional<Bytes> get(const std::string& key) override {
    const std::lock_guard lock(mutex_);
    asked_.push_back("get " + key);
    return std::nullopt;
  }
  void put(const std::string& key, const Bytes&) override { record("put " + key); }
  void deleteKey(const std::string& key) override { record("delete " + key); }
  std::vector<std::string> list(const std::string& prefix) override {
    record("list " + prefix);
    return {};
  }
  // Returns a copy made under the lock, so the caller can walk it while the store stays usable.
  std::vector<std::string> asked() {
    const std::lock_guard lock(mutex_);
    return asked_;
  }

 private:
  // Takes the mutex itself, and std::mutex is not recursive, so a method that already holds the
  // lock must not call this.
  void record(std::string what) {
    const std::lock_guard lock(mutex_);
    asked_.push_back(std::move(what));
  }
  std::mutex mutex_;
  std::vector<std::string> asked_;
};

TEST(FunctionsThroughTheLibrary, NotificationPreviewLendsTheStoreForTheCallOnly) {
  const auto store = std::make_shared<ReadingStore>();
  // The preview hands the store over under a handle and has to remove it before returning. A count
  // that grew would mean the store is kept alive after the call.
  const std::size_t handlesBefore = hostObjects().store.size();

  EXPECT_EQ(notificationPreview(store, "not a push"), std::nullopt);
  EXPECT_EQ(hostObjects().store.size(), handlesBefore);

  // A push for a room whose epoch key this device does not hold: read, found missing, absent.
  const std::string push = R"({"user":"alice","room":"r1","sender":"dev-b","msgId":"m1","epoch":3,"rec":"AAAA"})";
  EXPECT_EQ(notificationPreview(store, push), std::nullopt);
  EXPECT_EQ(hostObjects().store.size(), handlesBefore);
  // A preview may read but not change anything, so a put, delete or list in the log fails here.
  for (const std::string& asked : store->asked()) EXPECT_TRUE(asked.starts_with("get ")) << asked;
}

// Raw calls through the exports: an argument that does not lift is code 2 naming the argument.
TEST(FunctionsThroughTheLibrary, AnArgumentThatDoesNotLiftIsAnUnexpectedFailureNamingIt) {
  // Byte arguments cross with their length in front, so they go through a ValueWriter, while the
  // strings below are wrapped directly.
  const auto encodedBytes = [](const Bytes& value) {
    ValueWriter writer;
    writer.writeBytes(value);
    return EncodedArgument::value(writer.take());
  };
  const auto key = encodedBytes(Bytes(32, 1)), record = encodedBytes(bytesOf("record"));
  const auto room = EncodedArgument::string("r1"), sender = EncodedArgument::string("dev"),
             msg = EncodedArgument::string("m1");
  // Runs one raw export and returns the text of its failure. The status must carry the
  // unexpected-error code, and checkCallStatus must turn that into a BoundaryError of kind
  // corePanic.
  const auto failureText = [](const std::function<void(CallStatus*)>& call) {
    // The raw exports are called without a wrapper, so readiness is established here first.
    ensureCoreReady();
    CallStatus status = freshCallStatus();
    call(&status);
    EXPECT_EQ(status.code, CORVANE_CALL_UNEXPECTED_ERROR);
    try {
      checkCallStatus(status, liftCoreError);
    } catch (const BoundaryError& error) {
      EXPECT_EQ(error.kind(), BoundaryError::Kind::corePanic);
      return error.description();
    }
    // Reached if the status check did not throw; this text matches neither expected message, so
    // the comparison fails too.
    return std::string("no failure");
  };

  // The 2 just before status is the allow_v1 argument, and a Boolean accepts no such byte. The
  // returned buffer goes to freeCoreBuffer even though the call fails.
  EXPECT_EQ(failureText([&](CallStatus* status) {
              freeCoreBuffer(corvane_chat_ffi_fn_func_decrypt_record(
                  key.lower(), key.lower(), room.lower(), 1, sender.lower(), msg.lower(), record.lower(), 2, status));
            }),
            "Failed to convert arg 'allow_v1': unexpected byte for Boolean");

  // A personal key with its last byte missing.
  ValueWriter shortKey;
  // A u64 version, then two byte fields that each announce 4 bytes. Dropping the last byte leaves
  // 3 for the second field, which is the "3 < 4" in the expected text.
  shortKey.writeU64(1);
  shortKey.writeBytes(Bytes(4, 1));
  shortKey.writeBytes(Bytes(4, 2));
  Bytes truncated = shortKey.take();
  truncated.pop_back();
  const auto personal = EncodedArgument::value(truncated);
  EXPECT_EQ(failureText([&](CallStatus* status) {
              freeCoreBuffer(corvane_chat_ffi_fn_func_encode_personal_key(personal.lower(), status));
            }),
            "Failed to convert arg 'key': not enough bytes remaining in buffer (3 < 4)");
}

}  // namespace
}  // namespace corvane::app::bridge
