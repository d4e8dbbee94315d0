// What hostile inputs cost beside a normal input of the same kind, in time and in peak heap (the
// counter "peak_MiB"). Argument 0 is the normal input, 1 the hostile one:
// - a packed state of 1.4 MB that inflates to 264 MB of JSON holding 33 million empty storage pairs;
// - a ratchet tree of a million blank nodes (1 MB);
// - a key package with 65,000 leaf extensions and 400,000 filler capability entries;
// - a GroupInfo with 65,000 group context extensions;
// - a member's commit with 40,000 PreSharedKey proposals;
// - a stored service group with 40,000 pending proposals.
// A hostile service's answers to the chat client are in hostile_service_bench.cpp; a long message
// text laid out as a message row is in hostile_text_bench.cpp.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "bench_must.h"
#include "counting_allocator.h"
#include "groupbase/state_pack.h"
#include "keys/base64.h"
#include "mls/codec/codec.h"
#include "mls/codec/fields.h"
#include "mls/group/group.h"
#include "mls/keypackages/key_package_builder.h"
#include "mls/messages/extensions.h"
#include "mls/messages/mls_message.h"
#include "mls/messages/ratchet_tree.h"
#include "mls/protection/group_info_auth.h"
#include "mls/schedule/suite.h"
#include "room/key_packages.h"
#include "room/room.h"
#include "room_bench_devices.h"
#include "service/check_key_package.h"
#include "service/posted.h"
#include "service/saved_group.h"
#include "service/service_group.h"
#include "valid_key_package.h"

namespace corvane {
namespace {

using bench::must;
using crypto::Bytes;
using room::bench::bench_authority;
using room::bench::bench_device;
using room::bench::kNow;
using room::bench::kNowSeconds;
using room::bench::kServiceSeed;

// Times one library call per benchmark and records its largest heap peak, with the input built
// before the timed loop starts. Set-up makes real keys, groups and messages, enlarges them for
// argument 1, and unwraps results through must or passed. The measured calls hand their result to
// DoNotOptimize without looking at it, so a refusal is timed just like an acceptance. The parts
// that several benchmarks share (the suite, the empty pairs, the imported group) are function
// statics, built on first use and kept until exit.
constexpr double kMiB = 1024.0 * 1024.0;

// A service check that must pass in set-up.
template <class T>
T passed(service::Checked<T> result) {
  // Without a value there is nothing to measure, so the reason goes to stderr and the whole
  // process stops, not just this benchmark.
  if (!result) {
    std::fprintf(stderr, "benchmark set-up refused: %s\n", result.error().reason.c_str());
    std::abort();
  }
  // The result is this function's own parameter, so its value can be moved out instead of copied.
  return std::move(*result);
}

// Runs `call` per iteration and reports its largest peak heap.
template <class Call>
void measure(benchmark::State& state, Call call) {
  // Keeps the maximum over the iterations, not the sum or the last: peaks of 3, 5 and 4 MiB are
  // reported as 5. The call runs inside peak_heap_of, so the time includes that wrapper's own
  // work.
  size_t peak = 0;
  for (auto _ : state) peak = std::max(peak, bench::peak_heap_of(call));
  state.counters["peak_MiB"] = static_cast<double>(peak) / kMiB;
}

const mls::SuiteProvider& classic() {
  static const mls::SuiteProvider suite =
      must(mls::SuiteProvider::of(groupbase::Suite(groupbase::Suite::Classic).cipher_suite()));
  return suite;
}

// Built anew on every call. The import, key package and commit benchmarks call it inside the timed
// lambda, so deriving the service's public key is part of their time, equally for both arguments.
service::ServiceRules rules() {
  return {bench_authority(), must(crypto::ed25519_public_key(kServiceSeed)), kNow, groupbase::Suite::Classic};
}

// The capabilities are the defaults and nothing more. The context extension benchmark relies on
// this: the types it adds must not be listed by the creator.
mls::MemberIdentity identity(const room::Device& device) {
  return {mls::Credential::basic(device.certificate), mls::default_capabilities(), {}};
}

// Holds exactly one sender, the service, so it has index 0. The proposals in with_pending name
// their sender by that index.
mls::Extension service_sender() {
  const std::string_view name = service::kServiceIdentity;
  return must(mls::make_extension(mls::ExternalSenders{{mls::ExternalSender{
      must(crypto::ed25519_public_key(kServiceSeed)), mls::Credential::basic(Bytes(name.begin(), name.end()))}}}));
}

// Every group gets the same id, sixteen bytes of 7. A caller that passes its own extensions
// replaces the default list and must put service_sender() in it to keep the service as a sender.
mls::Group new_group(const room::Device& creator, std::vector<mls::Extension> extensions = {service_sender()}) {
  return must(mls::Group::create(classic(), Bytes(16, 7), identity(creator), mls::key_package_lifetime(kNowSeconds),
                                 creator.seed.view(), std::move(extensions)));
}

// Adds the outer MlsMessage framing that the service's import and check calls are given. The
// ratchet tree benchmark encodes its nodes without it, because it decodes them bare.
template <class T>
Bytes message_bytes(T body) {
  return must(mls::encode_bytes(mls::MlsMessage{std::move(body)}));
}

// The lifetime is counted from the fixed kNowSeconds, not the real clock, so the package stays
// valid against rules() whenever the benchmark runs. A type put in leaf_extensions must also be in
// the capabilities, as MLS requires of a leaf.
mls::KeyPackage key_package(const room::Device& device, mls::Capabilities capabilities = mls::default_capabilities(),
                            std::vector<mls::Extension> leaf_extensions = {}) {
  mls::KeyPackageOptions options;
  options.credential = mls::Credential::basic(device.certificate);
  options.lifetime = mls::key_package_lifetime(kNowSeconds);
  options.capabilities = std::move(capabilities);
  options.leaf_extensions = std::move(leaf_extensions);
  return must(mls::build_key_package(classic(), device.seed.view(), std::move(options))).key_package;
}

// --- saved states -------------------------------------------------------------------------------

const std::string& bomb_pairs() {
  // Built once for the three load benchmarks that splice it into their JSON. After the first use
  // the text stays in memory until the process ends.
  static const std::string pairs = [] {
    // The first pair carries the opening bracket in place of a comma, which is why the loop starts
    // at 1.
    std::string json = "[[\"\",\"\"]";
    // Each pair takes 8 bytes with its comma or bracket, so 33,000,000 * 8 = 264,000,000 bytes are
    // reserved and the loop never has to regrow the string. The closing bracket is added to a
    // copy.
    json.reserve(33'000'000 * 8);
    for (size_t i = 1; i < 33'000'000; ++i) json += ",[\"\",\"\"]";
    return json + "]";
  }();
  return pairs;
}

Bytes packed(std::string_view json) { return groupbase::state::pack(crypto::as_bytes(json)).expose(); }

void BM_Hostile_RoomLoad(benchmark::State& state) {
  const room::Device device = bench_device(1, 0x71);
  Bytes input;
  // The normal input is a newly created room, saved through the same format that load reads.
  if (state.range(0) == 0) {
    input = must(room::Room::create("room-1", device, bench_authority(), groupbase::fixed_clock(kNow), Bytes(16, 9),
                                    must(crypto::ed25519_public_key(kServiceSeed)), groupbase::Suite::Classic,
                                    room::RoomEpoch{0}, "full"))
                .save()
                .expose();
  } else {
    // The pairs become the storage array, and the fields around it are as small as they can be, so
    // nearly all of the inflated text is storage.
    input = packed(R"({"room":"r","group_id":null,"storage":)" + bomb_pairs() +
                   R"(,"keys":{"epochs":{},"archives":{},"generation":-1,"seen_generation":-1}})");
  }
  // The size as handed to load, still packed. Set beside peak_MiB, it shows how far the input
  // grows in memory.
  state.counters["input_KiB"] = static_cast<double>(input.size()) / 1024.0;
  measure(state, [&] {
    benchmark::DoNotOptimize(room::Room::load(input, device, bench_authority(), groupbase::fixed_clock(kNow)));
  });
}
BENCHMARK(BM_Hostile_RoomLoad)->ArgName("hostile")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_Hostile_KeyPackagesLoad(benchmark::State& state) {
  const room::Device device = bench_device(1, 0x72);
  Bytes input;
  if (state.range(0) == 0) {
    room::KeyPackages packages = room::KeyPackages::create();
    for (int i = 0; i < 10; ++i) must(packages.generate(device, groupbase::Suite::Classic, kNowSeconds));
    input = packages.save().expose();
  } else {
    // Here the array of pairs is the whole document, with no object around it as in the other two
    // load benchmarks.
    input = packed(bomb_pairs());
  }
  state.counters["input_KiB"] = static_cast<double>(input.size()) / 1024.0;
  measure(state, [&] { benchmark::DoNotOptimize(room::KeyPackages::load(input)); });
}
BENCHMARK(BM_Hostile_KeyPackagesLoad)->ArgName("hostile")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

const service::ServiceGroup& imported_group() {
  // The import runs once, and both service group load benchmarks use the result. It is handed out
  // as const, so neither can change what the other starts from.
  static const service::ServiceGroup group = [] {
    const room::Device alice = bench_device(1, 0x73);
    const mls::Group created = new_group(alice);
    return passed(service::ServiceGroup::import(message_bytes(must(created.group_info(alice.seed.view(), true))),
                                                alice.device, rules()))
        .group;
  }();
  return group;
}

void BM_Hostile_ServiceGroupLoad(benchmark::State& state) {
  // The normal input is the group's own save(). The other has a group id and the pairs, but no
  // real group behind them.
  const Bytes input =
      state.range(0) == 0 ? imported_group().save() : packed(R"({"group_id":"AA==","storage":)" + bomb_pairs() + "}");
  state.counters["input_KiB"] = static_cast<double>(input.size()) / 1024.0;
  measure(state, [&] { benchmark::DoNotOptimize(service::ServiceGroup::load(input)); });
}
BENCHMARK(BM_Hostile_ServiceGroupLoad)->ArgName("hostile")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The imported group's saved state with `count` pending proposals appended to its stored form.
Bytes with_pending(size_t count) {
  const service::ServiceGroup& group = imported_group();
  mls::Writer stored;
  // These writes repeat the layout of a stored group: a leading byte 1, then the encoded public
  // group, whose last field is the list of pending proposals. If that layout changes, this must
  // change with it.
  stored.u8(1);
  group.public_group().encode(stored);
  Bytes value = stored.take();
  // An empty list is just its length, a single zero byte, so dropping one byte removes it. This
  // holds only while the imported group has no pending proposals.
  value.pop_back();  // the empty list of pending proposals
  mls::Writer pending;
  pending.vector([count](mls::Writer& items) {
    for (size_t i = 0; i < count; ++i) {
      Bytes ref(32, 0);
      // Writes the counter into the first four bytes, lowest first, so that no two references are
      // equal: 300 gives 44, 1, 0, 0 and then zeros.
      for (size_t b = 0; b < 4; ++b) ref[b] = static_cast<uint8_t>(i >> (8 * b));
      mls::write_fields(items, ref, mls::Proposal{mls::Remove{mls::LeafIndex(0)}},
                        mls::Sender{mls::ExternalSenderIndex{0}});
    }
  });
  const Bytes list = pending.take();
  // The new list, with its own length in front, takes the place of the byte removed above.
  value.insert(value.end(), list.begin(), list.end());
  groupbase::StorageDump dump;
  // Key and value are both base64 text in the dump, and the key is derived from the group id so
  // that load finds the entry under this group.
  dump.push_back({keys::to_base64(service::ServiceGroup::storage_key(group.group_id()), keys::kBase64Standard),
                  crypto::SecretBytes(crypto::as_bytes(keys::to_base64(value, keys::kBase64Standard)))});
  return groupbase::state::pack(service::saved_group_json(group.group_id(), dump).view()).expose();
}

void BM_Hostile_ServiceGroupLoadPending(benchmark::State& state) {
  const Bytes input = with_pending(state.range(0) == 0 ? 10 : 40'000);
  // Loads once outside the timing and requires success, so that both arguments time a complete
  // load and not an early refusal.
  must(service::ServiceGroup::load(input));
  measure(state, [&] { benchmark::DoNotOptimize(service::ServiceGroup::load(input)); });
}
BENCHMARK(BM_Hostile_ServiceGroupLoadPending)->ArgName("hostile")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// --- trees and group infos ----------------------------------------------------------------------

// The creator's GroupInfo, with its ratchet_tree extension replaced by `tree` and signed again.
Bytes group_info_with_tree(const room::Device& creator, const mls::Group& group, Bytes tree) {
  mls::GroupInfo info = must(group.group_info(creator.seed.view(), true));
  // Only the tree's bytes are swapped. The group context still describes the creator's real
  // one-member tree.
  for (mls::Extension& extension : info.extensions) {
    if (extension.extension_type == mls::ExtensionType::RatchetTree) extension.extension_data = tree;
  }
  // The signature covers the extensions, so without a new one the import could stop at the
  // signature and never show the cost of the tree.
  must(mls::sign_group_info(classic(), info, creator.seed.view()));
  return message_bytes(std::move(info));
}

Bytes million_blanks() {
  mls::Writer writer;
  writer.vector([](mls::Writer& items) {
    // A blank node is one zero byte, the mark of an absent optional value, so a million nodes take
    // 1,000,000 bytes plus the length in front.
    for (size_t i = 0; i < 1'000'000; ++i) items.u8(0);
  });
  return writer.take();
}

void BM_Hostile_ServiceImportTree(benchmark::State& state) {
  const room::Device alice = bench_device(1, 0x74);
  const mls::Group group = new_group(alice);
  const Bytes input = state.range(0) == 0 ? message_bytes(must(group.group_info(alice.seed.view(), true)))
                                          : group_info_with_tree(alice, group, million_blanks());
  state.counters["input_KiB"] = static_cast<double>(input.size()) / 1024.0;
  measure(state, [&] { benchmark::DoNotOptimize(service::ServiceGroup::import(input, alice.device, rules())); });
}
BENCHMARK(BM_Hostile_ServiceImportTree)->ArgName("hostile")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_Hostile_RatchetTreeDecode(benchmark::State& state) {
  Bytes input;
  if (state.range(0) == 0) {
    // A real tree of 64 members.
    const room::Device alice = bench_device(0, 0x75);
    mls::Group group = new_group(alice);
    mls::CommitRequest request;
    request.rules.now = kNowSeconds;
    // The creator is device 0 and devices 1 to 63 are added, which makes 64 leaves and, in a full
    // binary tree, 2 * 64 - 1 = 127 nodes.
    for (uint32_t i = 1; i < 64; ++i) {
      request.adds.push_back(bench::valid_key_package(key_package(bench_device(i, 0x75)), kNowSeconds));
    }
    must(group.commit(request, alice.seed.view()));
    // The commit stays pending until it is merged. Encoded before this line, the tree would still
    // hold the creator alone.
    must(group.merge_pending_commit());
    input = must(mls::encode_bytes(group.ratchet_tree()));
  } else {
    input = million_blanks();
  }
  state.counters["input_KiB"] = static_cast<double>(input.size()) / 1024.0;
  // Times the codec alone, with no signature or group around the tree. Beside the import
  // benchmark, which carries the same blanks, it shows how much of the cost is decoding.
  measure(state, [&] { benchmark::DoNotOptimize(mls::decode_bytes<mls::RatchetTreeNodes>(input)); });
}
BENCHMARK(BM_Hostile_RatchetTreeDecode)->ArgName("hostile")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_Hostile_ServiceImportContextExtensions(benchmark::State& state) {
  const room::Device alice = bench_device(1, 0x76);
  std::vector<mls::Extension> extensions = {service_sender()};
  Bytes input;
  if (state.range(0) == 0) {
    input = message_bytes(must(new_group(alice, extensions).group_info(alice.seed.view(), true)));
  } else {
    // Made from a sound group, then given the extensions and signed again: the creator's own
    // capabilities list none of them, so the import must refuse it.
    const mls::Group group = new_group(alice, extensions);
    mls::GroupInfo info = must(group.group_info(alice.seed.view(), true));
    for (uint32_t type = 0x1000; type < 0x1000 + 65'000; ++type) {
      info.group_context.extensions.push_back({mls::ExtensionType(static_cast<uint16_t>(type)), {}});
    }
    // The group context is under the GroupInfo's signature too, so it is signed again after the
    // last extension has been added.
    must(mls::sign_group_info(classic(), info, alice.seed.view()));
    input = message_bytes(std::move(info));
  }
  state.counters["input_KiB"] = static_cast<double>(input.size()) / 1024.0;
  measure(state, [&] { benchmark::DoNotOptimize(service::ServiceGroup::import(input, alice.device, rules())); });
}
BENCHMARK(BM_Hostile_ServiceImportContextExtensions)->ArgName("hostile")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// --- key packages and commits -------------------------------------------------------------------

void BM_Hostile_CheckKeyPackage(benchmark::State& state) {
  const room::Device device = bench_device(1, 0x77);
  mls::Capabilities capabilities = mls::default_capabilities();
  std::vector<mls::Extension> leaf_extensions;
  if (state.range(0) != 0) {
    // The same type is repeated, and these entries stand before the ones the leaf needs. A check
    // that scanned the list from the front for each of 65,000 leaf extensions would make about
    // 65,000 * 400,000 = 26 billion comparisons.
    for (uint32_t i = 0; i < 400'000; ++i) capabilities.extensions.push_back(mls::ExtensionType(0xff00));
    for (uint32_t type = 0x1000; type < 0x1000 + 65'000; ++type) {
      // Each type goes into both lists, since a leaf may only carry extensions that its
      // capabilities name. Without this entry the package would break that rule.
      capabilities.extensions.push_back(mls::ExtensionType(static_cast<uint16_t>(type)));
      leaf_extensions.push_back({mls::ExtensionType(static_cast<uint16_t>(type)), {}});
    }
  }
  const Bytes input = message_bytes(key_package(device, std::move(capabilities), std::move(leaf_extensions)));
  // Comes from the same seed that signs the package, so the key the service is told to expect is
  // the one in the leaf.
  const Bytes signature_key = must(crypto::ed25519_public_key(device.seed.view()));
  state.counters["input_KiB"] = static_cast<double>(input.size()) / 1024.0;
  measure(state,
          [&] { benchmark::DoNotOptimize(service::check_key_package(input, device.device, signature_key, rules())); });
}
BENCHMARK(BM_Hostile_CheckKeyPackage)->ArgName("hostile")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_Hostile_CheckCommitProposals(benchmark::State& state) {
  const room::Device alice = bench_device(1, 0x78);
  const room::Device bob = bench_device(2, 0x78);
  mls::Group group = new_group(alice);
  // The service's view is taken before the commit is made, so it stands at the epoch that the
  // commit starts from. It is const, so each iteration checks against the same state.
  const service::ServiceGroup service =
      passed(service::ServiceGroup::import(message_bytes(must(group.group_info(alice.seed.view(), true))), alice.device,
                                           rules()))
          .group;
  mls::CommitRequest request;
  request.rules.now = kNowSeconds;
  request.adds.push_back(bench::valid_key_package(key_package(bob), kNowSeconds));
  const auto messages = must(group.commit(request, alice.seed.view()));
  const Bytes group_info = must(mls::encode_bytes(messages.group_info));
  Bytes commit = must(mls::encode_bytes(messages.commit));
  if (state.range(0) != 0) {
    auto message = std::get<mls::PublicMessage>(must(mls::decode_mls_message(commit)).body);
    // A reference into message, so message must not be moved until the loop below is done.
    auto& proposals = std::get<mls::Commit>(message.content.content.value).proposals;
    for (uint32_t i = 0; i < 40'000; ++i) {
      Bytes id(4);
      // Distinct ids, lowest byte first as in with_pending, so that no proposal repeats another.
      for (size_t b = 0; b < 4; ++b) id[b] = static_cast<uint8_t>(i >> (8 * b));
      proposals.push_back(mls::ProposalOrRef{
          mls::Proposal{mls::PreSharedKey{mls::PreSharedKeyId{mls::ExternalPskId{id}, Bytes(32, 1)}}}});
    }
    // Not signed again, unlike the altered group infos: the signature still belongs to the commit
    // with one added member. What is timed is the work done on the longer list up to the answer.
    commit = message_bytes(std::move(message));
  }
  state.counters["input_KiB"] = static_cast<double>(commit.size()) / 1024.0;
  measure(state,
          [&] { benchmark::DoNotOptimize(service.check_commit(commit, group_info, {}, alice.device, rules())); });
}
BENCHMARK(BM_Hostile_CheckCommitProposals)->ArgName("hostile")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace corvane
