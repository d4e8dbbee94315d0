// The room and key-package constructors, and the exports of host-interface objects that live in
// the core (made here directly, since no operation of this interface hands one out).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ffi/corvane_chat_ffi.h"
#include "ffi/objects.h"
#include "ffi/records.h"
#include "ffi/testing/export_calls.h"
#include "ffi/testing/test_host.h"
#include "session/testing/native_fakes.h"

namespace corvane::ffi {
namespace {

using ffi_types::CoreError;
using testing::core_buffer;
using testing::encoded;
using testing::Status;
using testing::take_bytes;
using testing::take_text;

// Only the length of the seed varies. A record with 31 bytes encodes and lifts like one with 32,
// so a refusal of it comes from the constructor's own check and not from decoding.
ffi_types::DeviceKeys device_with_seed(std::size_t seed_size) {
  ffi_types::DeviceKeys keys;
  keys.user = "alice";
  keys.device = "dev-1";
  keys.seed = crypto::SecretBytes(seed_size);
  keys.certificate = crypto::Bytes{1, 2, 3};
  return keys;
}

TEST(ObjectConstructors, MakeObjectsOrReportCoreErrors) {
  Status status;
  void* packages = corvane_chat_ffi_fn_constructor_chatkeypackages_new(&status);
  ASSERT_NE(packages, nullptr);
  // Cloning a core object hands back the same pointer with one more reference behind it, so two
  // frees follow: one for the constructor's reference and one for the clone's.
  EXPECT_EQ(corvane_chat_ffi_fn_clone_chatkeypackages(packages, &status), packages);
  corvane_chat_ffi_fn_free_chatkeypackages(packages, &status);
  corvane_chat_ffi_fn_free_chatkeypackages(packages, &status);
  EXPECT_EQ(status.code, 0);

  Writer garbage;
  // The two bytes go out behind a length, as 0, 0, 0, 2, 9, 9. That lifts as a byte string, so the
  // failure is in the content and is reported as code 1, not as code 2.
  garbage.bytes(crypto::Bytes{9, 9});
  Status load;
  EXPECT_EQ(corvane_chat_ffi_fn_constructor_chatkeypackages_load(
                core_buffer(std::vector<std::uint8_t>(garbage.view().begin(), garbage.view().end())), &load),
            nullptr);
  EXPECT_EQ(load.code, 1);
  load.error();

  const ffi_types::Authority ca{"corvane", "org", crypto::Bytes(32, 7)};
  Status seed;
  EXPECT_EQ(corvane_chat_ffi_fn_constructor_chatroom_empty(core_buffer(std::string("room")),
                                                           encoded(device_with_seed(31)), encoded(ca), &seed),
            nullptr);
  // Fatal, because the next line decodes the error buffer as a CoreError, and only code 1 carries
  // an encoded one; code 2 carries plain text.
  ASSERT_EQ(seed.code, 1);
  EXPECT_EQ(lift_all(seed.error(), read_core_error), (CoreError{"a device seed is 32 bytes"}));

  Status room;
  void* made = corvane_chat_ffi_fn_constructor_chatroom_empty(core_buffer(std::string("room")),
                                                              encoded(device_with_seed(32)), encoded(ca), &room);
  EXPECT_NE(made, nullptr);
  corvane_chat_ffi_fn_free_chatroom(made, &room);
  EXPECT_EQ(room.code, 0);
}

TEST(ObjectConstructors, ARecordWithBytesLeftOverIsCode2NamingTheArgument) {
  Writer device;
  write(device, device_with_seed(32));
  // One byte after a complete record. Every field of the device reads correctly, and the lift
  // still fails because the whole buffer has to be used up.
  device.u8(0);
  Status status;
  EXPECT_EQ(corvane_chat_ffi_fn_constructor_chatroom_empty(
                core_buffer(std::string("room")),
                core_buffer(std::vector<std::uint8_t>(device.view().begin(), device.view().end())),
                encoded(ffi_types::Authority{"p", "o", {}}), &status),
            nullptr);
  EXPECT_EQ(status.code, 2);
  // take_text takes the buffer over, so an empty one is left in the status; otherwise both would
  // refer to the same memory.
  EXPECT_EQ(take_text(std::exchange(status.errorBuf, CoreBuffer{0, 0, nullptr})),
            "Failed to convert arg 'device': junk data left in buffer after lifting (count: 1)");
}

TEST(CoreHostObjects, StoreMethodsTakeOverTheirCellAndCloneMakesANewOne) {
  auto store = std::make_shared<session::testing::HostStore>();
  using Cell = HostCell<session::NativeStore>;
  void* cell = Cell::make(store);
  Status status;
  // Unlike the room and key-package objects, a cloned host object gets a different cell; both
  // cells lead to the same store.
  void* second = corvane_chat_ffi_fn_clone_nativestore(cell, &status);
  EXPECT_NE(second, cell);
  Writer value;
  value.bytes(crypto::Bytes{4, 5});
  // The call uses up the second cell, which is therefore not freed here. The value travels with
  // its length in front, while the key is just its characters.
  corvane_chat_ffi_fn_method_nativestore_put(
      second, core_buffer(std::string("k")),
      core_buffer(std::vector<std::uint8_t>(value.view().begin(), value.view().end())), &status);
  EXPECT_EQ(status.code, 0);
  EXPECT_TRUE(store->contains("k"));
  void* third = corvane_chat_ffi_fn_clone_nativestore(cell, &status);
  // The answer is an optional byte string: 1 for present, 0, 0, 0, 2 for the length, then the
  // bytes 4 and 5.
  EXPECT_EQ(take_bytes(corvane_chat_ffi_fn_method_nativestore_get(third, core_buffer(std::string("k")), &status)),
            (std::vector<std::uint8_t>{1, 0, 0, 0, 2, 4, 5}));
  // The method calls used up the second and third cells, so the first is the only one left to
  // free.
  corvane_chat_ffi_fn_free_nativestore(cell, &status);
  EXPECT_EQ(status.code, 0);
}

TEST(CoreHostObjects, AnEventThatDoesNotLiftIsCode2) {
  auto events = std::make_shared<session::testing::HostEvents>();
  void* cell = HostCell<session::NativeEvents>::make(events);
  Status status;
  // Four bytes, high byte first, select the kind of event, here 12. The cell goes with the call
  // even though lifting fails, so no free follows.
  corvane_chat_ffi_fn_method_nativeevents_event(cell, core_buffer(std::vector<std::uint8_t>{0, 0, 0, 12}), &status);
  EXPECT_EQ(status.code, 2);
  EXPECT_EQ(take_text(std::exchange(status.errorBuf, CoreBuffer{0, 0, nullptr})),
            "Failed to convert arg 'event': Invalid ChatEvent enum value: 12");
  EXPECT_TRUE(events->events().empty());
}

}  // namespace
}  // namespace corvane::ffi
