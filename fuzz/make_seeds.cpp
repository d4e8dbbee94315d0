// Writes the fixed states of the group targets (fuzz/fixtures) and the meaningful inputs of their
// kept corpora (fuzz/corpus/TARGET): a room that Alice creates and Bob joins, its commits,
// Welcome, GroupInfos and saved states, and key material and envelopes under the targets' fixed
// keys. Run it by hand after a change of format:  fuzz_make_seeds FUZZ_FOLDER
// It overwrites the fixtures, so every kept input of the group targets must be made again with them.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "crypto/ed25519.h"
#include "crypto/hpke.h"
#include "groupbase/state_pack.h"
#include "keys/frame.h"
#include "room/envelope.h"
#include "room/key_material.h"
#include "room/tests/room_fixture.h"
#include "room/tests/sequencer.h"
#include "service/service_group.h"

using namespace corvane;

namespace {

// Ends the program on a failed step and names only that step, so a caller that wants the cause
// must test the result itself, as group_seeds does for check_commit. Files written before the
// failure stay, so a failed run leaves new and old ones mixed.
template <class T>
T must(T result, const char* what) {
  if (!result) {
    std::cerr << what << " failed\n";
    std::exit(1);
  }
  return result;
}

// Writes into FUZZ_FOLDER/where/name.
class Writer {
 public:
  explicit Writer(std::filesystem::path root) : root_(std::move(root)) {}
  // Replaces a file of the same name, in binary so that no byte is translated. Files of other
  // names are left alone, so a seed renamed here leaves its old file behind.
  void operator()(const std::string& where, const std::string& name, crypto::ByteView bytes) const {
    const auto folder = root_ / where;
    std::filesystem::create_directories(folder);
    std::ofstream out(folder / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }

 private:
  std::filesystem::path root_;
};

// `first` becomes part 0 and `rest` follows in order: a commit with two key records gives three
// parts. `parts_of` in fixed_state.h splits such an input again in the same order.
crypto::Bytes framed(const crypto::Bytes& first, const std::vector<crypto::Bytes>& rest) {
  std::vector<keys::FramePart> parts{first};
  for (const auto& part : rest) parts.emplace_back(part);
  return keys::frame(parts);
}

// The unpacked bytes are copied into the return value before the temporary result of unpack is
// destroyed.
crypto::Bytes plain_json(const crypto::SecretBytes& packed) {
  return must(groupbase::state::unpack(packed.view()), "unpack")->expose();
}

// Plays one room forward: Alice alone at epoch 0, then Bob's add, then three commits on epoch 1.
// The rooms move on as it runs, so the place of each write decides which epoch the saved bytes
// belong to.
void group_seeds(const Writer& write) {
  // One fixed time serves both the sequencer and the service rules, so the commit check does not
  // depend on the clock of the machine.
  constexpr int64_t kNow = 1'800'000'000'000;
  room::testing::Sequencer seq("fuzz-room", groupbase::Suite::Classic, kNow);
  seq.add_device("alice", "alice-device", 0x11);
  seq.add_device("bob", "bob-device", 0x22);
  seq.add_device("carol", "carol-device", 0x33);
  seq.create("alice-device", "full");
  room::Room& alice = seq.room("alice-device");

  const crypto::Bytes group_info_0 = *must(alice.group_info(), "group info");
  write("fixtures", "group-info-epoch-0.mls", group_info_0);
  const service::ServiceRules rules{room::testing::authority(), room::testing::service_key(), kNow,
                                    groupbase::Suite::Classic};
  auto imported = must(service::ServiceGroup::import(group_info_0, "alice-device", rules), "import");
  write("corpus/fuzz_service_group", "epoch-0-packed", imported->group.save());

  // A rotation Alice made at epoch 0 but did not post.
  room::CommitRequest rotate;
  rotate.rotate = true;
  const auto rotation_0 = *must(seq.commit("alice-device", rotate), "rotate");
  // The rotation is never posted, so Alice is told that it was refused. The add below is then
  // built on epoch 0 as well, the epoch at which `imported` checks it.
  must(alice.commit_refused(), "refuse");
  write("corpus/fuzz_check_commit", "rotate-with-group-info", framed(rotation_0.commit, {rotation_0.group_info}));
  write("corpus/fuzz_check_commit", "rotate-bare", rotation_0.commit);

  const crypto::Bytes bob_key_package = seq.key_package("bob-device");
  // Saved after the key package is made and before the post that brings Bob in: this is the store
  // that the Welcome below is addressed to.
  write("fixtures", "key-packages-bob.state", seq.key_packages("bob-device").save().view());
  write("corpus/fuzz_room_state", "key-packages-packed", seq.key_packages("bob-device").save().view());
  write("corpus/fuzz_room_state", "key-packages-json", plain_json(seq.key_packages("bob-device").save()));
  write("corpus/fuzz_mls_message", "key-package", bob_key_package);

  room::CommitRequest add_bob;
  add_bob.adds = {bob_key_package};
  const auto adding = *must(seq.commit("alice-device", add_bob), "add bob");
  write("corpus/fuzz_check_commit", "add-with-group-info", framed(adding.commit, {adding.group_info}));
  write("corpus/fuzz_mls_message", "add-commit", adding.commit);
  write("corpus/fuzz_mls_message", "group-info", adding.group_info);
  write("corpus/fuzz_mls_message", "welcome", *adding.welcome);
  write("corpus/fuzz_room_join", "welcome", *adding.welcome);
  auto accepted = imported->group.check_commit(adding.commit, adding.group_info, {}, "alice-device", rules);
  // Tested here and not through `must`, which would drop the reason of the refusal.
  if (!accepted) {
    std::cerr << "check_commit: " << accepted.error().reason << "\n";
    std::exit(1);
  }
  write("corpus/fuzz_service_group", "epoch-1-packed", accepted->state);
  write("corpus/fuzz_service_group", "epoch-1-json",
        must(groupbase::state::unpack(accepted->state), "unpack")->expose());
  if (!seq.post("alice-device", 0, adding)) std::exit(1);
  // The tree has to be read after the post: a Welcome describes the epoch that the commit opens,
  // and only then does Alice's tree contain Bob.
  write("corpus/fuzz_room_join", "welcome-with-tree", framed(*adding.welcome, {*alice.ratchet_tree()}));

  // Taken before the commits below are made, so that they start from the very epoch this fixture
  // holds.
  const crypto::SecretBytes bob_saved = seq.room("bob-device").save();
  write("fixtures", "room-bob-epoch-1.state", bob_saved.view());
  write("corpus/fuzz_room_state", "room-packed", bob_saved.view());
  write("corpus/fuzz_room_state", "room-json", plain_json(bob_saved));

  // Commits of epoch 1 that Bob applies: a rotation, an add and his own removal.
  const crypto::Bytes carol_key_package = seq.key_package("carol-device");
  room::CommitRequest add_carol;
  add_carol.adds = {carol_key_package};
  room::CommitRequest remove_bob;
  // Alice created the group and has leaf 0; Bob, the first one added, took the next free leaf, 1.
  remove_bob.remove_leaves = {mls::LeafIndex{1}};
  const std::pair<const char*, room::CommitRequest> requests[] = {
      {"rotate", rotate}, {"add-carol", add_carol}, {"remove-bob", remove_bob}};
  for (const auto& [name, request] : requests) {
    const auto output = *must(seq.commit("alice-device", request), name);
    // Each commit is refused before the next is made, so all three start from epoch 1. Without
    // this they could not each be applied to the one saved state of Bob.
    must(alice.commit_refused(), "refuse");
    write("corpus/fuzz_room_apply", std::string(name) + "-with-key-records", framed(output.commit, output.key_records));
    write("corpus/fuzz_room_apply", std::string(name) + "-bare", output.commit);
    // `name` is a plain char pointer, so it is wrapped to compare the text and not the address.
    if (std::string_view(name) == "rotate") {
      for (size_t i = 0; i < output.key_records.size(); ++i) {
        write("corpus/fuzz_room_keys", "commit-record-" + std::to_string(i), output.key_records[i]);
      }
    }
  }
}

void key_seeds(const Writer& write) {
  constexpr std::string_view kRoom = "fuzz-room";
  // Fixed fills, which a target can rebuild without reading a file. A change here must be made in
  // the targets too, or their keys no longer match these seeds.
  const crypto::Bytes room_key(32, 0x4b);
  const crypto::Bytes epoch_key(32, 0x45);
  const crypto::Bytes commit_hash(32, 0xc0);
  const crypto::Bytes seed(32, 0x11);
  const auto epoch_record = *must(room::epoch_key_material(kRoom, 3, 7, room_key, epoch_key), "epoch material");
  // The two keys trade places against the line above. Both have the same type, so the compiler
  // does not notice a swap.
  const auto archive_record = *must(room::archive_key_material(kRoom, 3, 7, epoch_key, room_key), "archive material");
  write("corpus/fuzz_room_keys", "epoch-v1", room::encode_key_material(epoch_record));
  write("corpus/fuzz_room_keys", "archive-v1", room::encode_key_material(archive_record));
  const auto signed_record =
      *must(room::sign_key_material(seed, kRoom, commit_hash, "alice-device", epoch_record), "sign material");
  write("corpus/fuzz_room_keys", "epoch-v2-signed", room::encode_key_material(signed_record));

  const room::EnvelopeContext context{kRoom, "bob", 3, 1};
  // Both key pairs are derived from the same 32 bytes, so the private halves need not be written
  // out: deriving again with the same flag gives them back.
  for (const bool post_quantum : {false, true}) {
    const auto pair = *must(crypto::hpke_derive_key_pair(post_quantum, crypto::Bytes(32, 0x6d)), "key pair");
    const auto sealed = *must(room::seal_envelope(pair.public_key, context, room_key), "seal");
    write("corpus/fuzz_room_keys", post_quantum ? "envelope-post-quantum" : "envelope-classic", sealed);
  }

  // The same arguments as for Bob's device in group_seeds, so the certificate is for the same
  // user, device and seed byte.
  write("corpus/fuzz_credential", "bob-identity", room::testing::make_device("bob", "bob-device", 0x22).certificate);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: " << argv[0] << " FUZZ_FOLDER\n";
    return 2;
  }
  const Writer write{std::filesystem::path(argv[1])};
  group_seeds(write);
  key_seeds(write);
  std::cout << "fixtures and seeds written under " << argv[1] << "\n";
  return 0;
}
