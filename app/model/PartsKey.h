#pragma once
// The key to the model's parts for writing. Everyone reads them through AppModel's const
// accessors; only the model's own layer writes them: AppModel itself, the feature objects that
// change a part, and the tests' seeding helper. Only these can make a key (its constructor is
// private to them), so the compiler keeps a screen from writing a field.

namespace corvane::app::model {

class AppModel;
class DeviceChecks;
class DiskSpace;
class LinkPrompts;
class Refresh;
class RoomAdmin;
class RoomMembership;
class RoomOpening;
class Sending;

namespace testing {
class ModelSeed;
}

class PartsKey {
  PartsKey() = default;

  friend class AppModel;
  friend class DeviceChecks;
  friend class DiskSpace;
  friend class LinkPrompts;
  friend class Refresh;
  friend class RoomAdmin;
  friend class RoomMembership;
  friend class RoomOpening;
  friend class Sending;
  friend class testing::ModelSeed;
};

}  // namespace corvane::app::model
