// Key packages held in a Storage: the stored form reads back to the same bundle and the same bytes,
// entries are found, replaced and removed by reference, and damaged entries are refused.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "mls/codec/fields.h"
#include "mls/keypackages/key_package_store.h"
#include "mls/tests/member_fixture.h"

namespace corvane::mls {
namespace {

Bytes ref_of(const SuiteProvider& suite, const KeyPackage& key_package) {
  return suite.make_key_package_ref(encode_bytes(key_package).value()).value();
}

void expect_same_bundle(const KeyPackageBundle& a, const KeyPackageBundle& b) {
  EXPECT_EQ(a.key_package, b.key_package);
  EXPECT_TRUE(a.init_private_key == b.init_private_key);
  EXPECT_TRUE(a.encryption_private_key == b.encryption_private_key);
}

class KeyPackageStoreTest : public ::testing::TestWithParam<CipherSuite> {
 protected:
  SuiteProvider suite_ = fixture::provider(GetParam());
  fixture::TestMember member_ = fixture::make_member("alice");
};

TEST_P(KeyPackageStoreTest, StoredFormReadsBackToTheSameBundleAndBytes) {
  KeyPackageBundle bundle = fixture::make_key_package(suite_, member_);
  auto encoded = encode_key_package_bundle(bundle);
  ASSERT_TRUE(encoded) << encoded.error().message();
  auto decoded = decode_key_package_bundle(encoded->view());
  ASSERT_TRUE(decoded) << decoded.error().message();
  expect_same_bundle(*decoded, bundle);
  auto again = encode_key_package_bundle(*decoded);
  ASSERT_TRUE(again);
  EXPECT_TRUE(*again == *encoded);
}

TEST_P(KeyPackageStoreTest, PutGetRemoveByReference) {
  KeyPackageBundle first = fixture::make_key_package(suite_, member_);
  KeyPackageBundle second = fixture::make_key_package(suite_, member_);
  const Bytes first_ref = ref_of(suite_, first.key_package);
  const Bytes second_ref = ref_of(suite_, second.key_package);
  Storage storage;
  ASSERT_TRUE(put_key_package(storage, suite_, first));
  ASSERT_TRUE(put_key_package(storage, suite_, second));
  EXPECT_EQ(storage.entries().size(), 2u);
  EXPECT_TRUE(storage.contains(key_package_storage_key(first_ref)));

  auto found = get_key_package(storage, first_ref);
  ASSERT_TRUE(found) << found.error().message();
  ASSERT_TRUE(found->has_value());
  expect_same_bundle(**found, first);

  // Putting the same key package again replaces its entry rather than adding one.
  ASSERT_TRUE(put_key_package(storage, suite_, first));
  EXPECT_EQ(storage.entries().size(), 2u);

  EXPECT_TRUE(remove_key_package(storage, first_ref));
  EXPECT_FALSE(remove_key_package(storage, first_ref));
  auto gone = get_key_package(storage, first_ref);
  ASSERT_TRUE(gone);
  EXPECT_FALSE(gone->has_value());
  auto kept = get_key_package(storage, second_ref);
  ASSERT_TRUE(kept && kept->has_value());
  expect_same_bundle(**kept, second);
}

TEST_P(KeyPackageStoreTest, KeyPackageOfAnotherSuiteIsNotStored) {
  const CipherSuite other = GetParam() == fixture::kClassic ? fixture::kPostQuantum : fixture::kClassic;
  KeyPackageBundle bundle = fixture::make_key_package(fixture::provider(other), member_);
  Storage storage;
  auto put = put_key_package(storage, suite_, bundle);
  ASSERT_FALSE(put);
  EXPECT_EQ(put.error().kind(), ErrorKind::Misuse);
  EXPECT_TRUE(storage.empty());
}

// Every truncation, a trailing byte, another version and an empty key are refused.
TEST_P(KeyPackageStoreTest, DamagedStoredFormIsRefused) {
  KeyPackageBundle bundle = fixture::make_key_package(suite_, member_);
  const Bytes good = encode_key_package_bundle(bundle).value().expose();
  for (size_t size = 0; size < good.size(); ++size) {
    EXPECT_FALSE(decode_key_package_bundle(ByteView(good).first(size))) << "truncated to " << size;
  }
  Bytes trailing = good;
  trailing.push_back(0);
  EXPECT_FALSE(decode_key_package_bundle(trailing));
  Bytes version = good;
  version[0] = 2;
  auto wrong_version = decode_key_package_bundle(version);
  ASSERT_FALSE(wrong_version);
  EXPECT_EQ(wrong_version.error().kind(), ErrorKind::Malformed);

  KeyPackageBundle empty_key{bundle.key_package, SecretBytes(), bundle.encryption_private_key.clone()};
  EXPECT_FALSE(encode_key_package_bundle(empty_key));
  Bytes no_key = good;
  // The encryption key is last: cut it and write an empty opaque<V> in its place.
  no_key.resize(good.size() - bundle.encryption_private_key.size() - 1);
  no_key.push_back(0);
  auto empty = decode_key_package_bundle(no_key);
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().kind(), ErrorKind::Malformed);
}

// An entry that is not the key package its key names is refused, so that it never opens a Welcome.
TEST_P(KeyPackageStoreTest, EntryUnderAnotherReferenceIsRefused) {
  KeyPackageBundle first = fixture::make_key_package(suite_, member_);
  KeyPackageBundle second = fixture::make_key_package(suite_, member_);
  const Bytes first_ref = ref_of(suite_, first.key_package);
  Storage storage;
  storage.put(key_package_storage_key(first_ref), encode_key_package_bundle(second).value());
  auto found = get_key_package(storage, first_ref);
  ASSERT_FALSE(found);
  EXPECT_EQ(found.error().kind(), ErrorKind::Malformed);

  storage.put(key_package_storage_key(first_ref), SecretBytes(Bytes{1, 2, 3}));
  EXPECT_FALSE(get_key_package(storage, first_ref));
}

INSTANTIATE_TEST_SUITE_P(Suites, KeyPackageStoreTest, ::testing::Values(fixture::kClassic, fixture::kPostQuantum),
                         fixture::suite_name);

}  // namespace
}  // namespace corvane::mls
