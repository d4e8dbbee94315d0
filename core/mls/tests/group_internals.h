#pragma once

// A member's secrets of the current epoch, read back from the group's stored state. Tests use them
// to send what the group API never sends (PrivateMessage handshakes, Update proposals), to give
// forged messages a valid membership tag so that the check behind it is reached, and to keep a
// past epoch's resumption PSK as an application could.
#include <gtest/gtest.h>

#include <cstdlib>
#include <utility>

#include "mls/codec/codec.h"
#include "mls/group/group.h"
#include "mls/schedule/key_schedule.h"
#include "mls/schedule/secret_tree.h"
#include "mls/storage.h"

namespace corvane::mls::internals {

struct EpochInternals {
  EpochSecrets secrets;
  SecretTree secret_tree;
};

// The stored form is: a version byte, the public group, the private tree, the epoch secrets and
// the secret tree (group_storage.cpp).
inline EpochInternals read(const Group& group) {
  Storage storage;
  EXPECT_TRUE(group.save(storage));
  const SecretBytes* value = storage.get(Group::storage_key(group.group_id()));
  if (value == nullptr) {
    ADD_FAILURE() << "group state not saved";
    std::abort();
  }
  Reader reader(value->view());
  EXPECT_TRUE(reader.u8());
  EXPECT_TRUE(PublicGroup::decode(reader));
  EXPECT_TRUE(PrivateTree::decode(reader));
  const SuiteKdf& kdf = group.suite().kdf();
  auto secrets = EpochSecrets::decode(kdf, reader);
  auto tree = SecretTree::decode(kdf, reader);
  if (!secrets || !tree) {
    ADD_FAILURE() << "group state does not read back";
    std::abort();
  }
  return EpochInternals{std::move(*secrets), std::move(*tree)};
}

}  // namespace corvane::mls::internals
