// The passive-client interop vectors: a client joins from a Welcome made for its key package, then
// follows the group through every epoch's proposals and commit, and must reach the same epoch
// authenticator as the group each time.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "mls/codec/fields.h"
#include "mls/group/group.h"
#include "mls/keypackages/key_package_store.h"
#include "mls/messages/mls_message.h"
#include "mls/tests/group_internals.h"
#include "mls/tests/schedule_vectors.h"

namespace corvane::mls {
namespace {

using test::field;
using test::json;

// Lies within every lifetime the vectors' key packages carry (the joiner's and the added ones).
constexpr uint64_t kVectorNow = 1'700'000'000;

Result<MlsMessage> message_field(const json& value) {
  const Bytes bytes = testing::from_hex(value.get<std::string>());
  return decode_mls_message(bytes);
}

// The PSKs this client can name: the case's external PSKs, and the resumption PSKs of the epochs
// it has left. The group keeps only its current epoch's; like an application that wants to accept
// resumption PSKs of earlier epochs, the client keeps those itself and hands them in.
class KeptPsks {
 public:
  explicit KeptPsks(const json& entry) {
    for (const json& psk : entry.at("external_psks")) external_.emplace_back(field(psk, "psk_id"), field(psk, "psk"));
  }

  // Called before the group leaves its epoch.
  void keep_current(const Group& group) {
    resumption_.push_back(
        Resumption{group.group_id(), group.epoch(), internals::read(group).secrets.resumption_psk.clone()});
  }

  [[nodiscard]] PskLookup lookup() const {
    return [this](const PreSharedKeyId& id) -> Result<SecretBytes> {
      if (const auto* external = std::get_if<ExternalPskId>(&id.id)) {
        for (const auto& [psk_id, psk] : external_) {
          if (psk_id == external->psk_id) return SecretBytes(ByteView(psk));
        }
        return fail("unknown external PSK");
      }
      const auto& resumption = std::get<ResumptionPskId>(id.id);
      for (const Resumption& kept : resumption_) {
        if (kept.group_id == resumption.psk_group_id && kept.epoch == resumption.psk_epoch) return kept.psk.clone();
      }
      return fail("resumption PSK of an epoch not kept");
    };
  }

 private:
  struct Resumption {
    Bytes group_id;
    Epoch epoch;
    SecretBytes psk;
  };
  std::vector<std::pair<Bytes, Bytes>> external_;
  std::vector<Resumption> resumption_;
};

// The joiner's key package and private keys, kept where join_welcome looks for them.
Status store_key_package(Storage& storage, const SuiteProvider& suite, const json& entry) {
  auto message = message_field(entry.at("key_package"));
  if (!message) return std::unexpected(message.error());
  auto* key_package = std::get_if<KeyPackage>(&message->body);
  if (key_package == nullptr) return fail("key_package is not a KeyPackage");
  const Bytes init_private = field(entry, "init_priv");
  const Bytes encryption_private = field(entry, "encryption_priv");
  const KeyPackageBundle bundle{std::move(*key_package), SecretBytes(ByteView(init_private)),
                                SecretBytes(ByteView(encryption_private))};
  return put_key_package(storage, suite, bundle);
}

Result<Group> join(const SuiteProvider& suite, const json& entry, const ProcessRules& rules) {
  Storage storage;
  if (auto stored = store_key_package(storage, suite, entry); !stored) return std::unexpected(stored.error());
  auto welcome = message_field(entry.at("welcome"));
  if (!welcome) return std::unexpected(welcome.error());
  if (!std::holds_alternative<Welcome>(welcome->body)) return fail("welcome is not a Welcome");
  WelcomeJoin options;
  options.external_psks = rules.external_psks;
  if (!entry.at("ratchet_tree").is_null()) {
    auto tree = decode_bytes<RatchetTreeNodes>(field(entry, "ratchet_tree"));
    if (!tree) return std::unexpected(tree.error());
    options.ratchet_tree = std::move(*tree);
  }
  return Group::join_welcome(storage, std::get<Welcome>(welcome->body), options);
}

// One epoch: every proposal, then the commit, merged.
Status follow_epoch(Group& group, const json& epoch, const ProcessRules& rules, KeptPsks& psks) {
  for (const json& encoded : epoch.at("proposals")) {
    auto message = message_field(encoded);
    if (!message) return fail("proposal does not decode: " + message.error().message());
    auto processed = group.process(*message, rules);
    if (!processed) return fail("proposal refused: " + processed.error().message());
    const auto* proposal = std::get_if<ProcessedProposal>(&*processed);
    if (proposal == nullptr) return fail("proposal processed as a commit");
    if (auto stored = group.store_proposal(*proposal); !stored)
      return fail("proposal not kept: " + stored.error().message());
  }
  auto message = message_field(epoch.at("commit"));
  if (!message) return fail("commit does not decode: " + message.error().message());
  auto processed = group.process(*message, rules);
  if (!processed) return fail("commit refused: " + processed.error().message());
  auto* staged = std::get_if<StagedCommit>(&*processed);
  if (staged == nullptr) return fail("commit processed as a proposal");
  psks.keep_current(group);
  return group.merge(std::move(*staged));
}

TEST(PassiveClientVectors, JoinAndFollowEveryEpoch) {
  test::CaseCount count;
  int epochs_checked = 0;
  for (const auto& file : testing::vector_files("mls", "passive-client-", ".json")) {
    const json cases = testing::read_json(file);
    for (size_t i = 0; i < cases.size(); ++i) {
      SCOPED_TRACE(test::where(file, i));
      const json& entry = cases[i];
      auto suite = SuiteProvider::of(static_cast<CipherSuite>(entry.at("cipher_suite").get<uint16_t>()));
      if (!suite) {
        count.skipped();
        continue;
      }
      KeptPsks psks(entry);
      ProcessRules rules;
      rules.proposal_rules.now = kVectorNow;
      rules.external_psks = psks.lookup();

      auto group = join(*suite, entry, rules);
      if (!group) {
        ADD_FAILURE() << "join: " << group.error().message();
        continue;
      }
      test::expect_field(group->epoch_authenticator(), entry, "initial_epoch_authenticator");
      const json& epochs = entry.at("epochs");
      for (size_t e = 0; e < epochs.size(); ++e) {
        SCOPED_TRACE("epoch entry " + std::to_string(e));
        auto followed = follow_epoch(*group, epochs[e], rules, psks);
        if (!followed) {
          ADD_FAILURE() << followed.error().message();
          break;
        }
        test::expect_field(group->epoch_authenticator(), epochs[e], "epoch_authenticator");
        ++epochs_checked;
      }
      count.checked();
    }
  }
  EXPECT_GT(epochs_checked, 0) << "no epoch of any case was followed";
}

}  // namespace
}  // namespace corvane::mls
