// The device store against bare SQLite: the same table, statements, journal and locking, without
// the sealing; 10,000 values of 1 KiB put, then read. The ratio of the two is what matters. And
// opening a store of that size again (its file checked whole, a few values opened under its key)
// against reading every value once.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "app/kit/secrets/DeviceStores.h"
#include "app/kit/secrets/Keychain.h"

namespace {

using namespace corvane::app::kit;

// Fills and reads two stores through the same templates, putAll and getAll, so that both sides do
// the same calls with the same keys and values. The put benchmarks make a new folder and store for
// each iteration with the clock paused; the get benchmarks fill one store before the loop and read
// it again and again. SecureStoreOpenAgain keeps one DeviceStores, and with it one keychain, for
// the filling and the later openings. In each benchmark the folder is declared before the store,
// so the store is destroyed first and the folder removed after it.
constexpr int valueCount = 10'000;
const Bytes value(1024, 0x5A);

std::string keyOf(int index) { return "room/bench/" + std::to_string(index); }

class ScratchFolder {
 public:
  ScratchFolder() {
    // mkdtemp writes the chosen name over the six X's, so the pattern has to be a mutable string.
    std::string pattern = (std::filesystem::temp_directory_path() / "kit-bench-XXXXXX").string();
    path = ::mkdtemp(pattern.data());
  }
  ~ScratchFolder() {
    std::error_code ignored;
    // The error_code overload reports failure without throwing, which a destructor must not do.
    std::filesystem::remove_all(path, ignored);
  }
  std::filesystem::path path;
};

class FixedClock final : public KitClock {
 public:
  Date now() const override { return Date{}; }
};

DeviceStores storesIn(const ScratchFolder& folder, std::shared_ptr<Keychain> keychain) {
  // Made before UserDefaults is constructed on it; a folder already there is no error.
  std::filesystem::create_directories(folder.path / "settings");
  return DeviceStores(DeviceStoreSettings{std::move(keychain), folder.path / "data",
                                          std::make_shared<UserDefaults>(folder.path / "settings"),
                                          std::make_shared<FixedClock>(), "bench"});
}

std::shared_ptr<SecureStore> openSecureStore(const ScratchFolder& folder) {
  // Each call starts a new, empty keychain, so this is for one opening per folder; reopening a
  // filled store needs the keychain it was filled with.
  return storesIn(folder, std::make_shared<InMemoryKeychain>()).open("bench:owner");
}

// The store's statements on a connection opened the same way, values written as they are.
class BareStore {
 public:
  explicit BareStore(const std::filesystem::path& file) {
    sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
    sqlite3_busy_timeout(db_, 5000);
    sqlite3_exec(db_, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    sqlite3_exec(db_, "CREATE TABLE IF NOT EXISTS kv (k TEXT PRIMARY KEY, v BLOB NOT NULL) WITHOUT ROWID", nullptr,
                 nullptr, nullptr);
  }
  ~BareStore() { sqlite3_close(db_); }

  void put(const std::string& key, const Bytes& bytes) {
    // One caller at a time holds the connection from prepare to finalize.
    std::lock_guard guard(lock_);
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db_, "INSERT OR REPLACE INTO kv (k, v) VALUES (?, ?)", -1, &statement, nullptr);
    sqlite3_bind_text(statement, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
    sqlite3_bind_blob(statement, 2, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
    // No transaction is open, so each step commits by itself: one putAll makes 10,000 commits.
    if (sqlite3_step(statement) != SQLITE_DONE) std::abort();
    sqlite3_finalize(statement);
  }

  std::optional<Bytes> get(const std::string& key) {
    std::lock_guard guard(lock_);
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db_, "SELECT v FROM kv WHERE k = ?", -1, &statement, nullptr);
    sqlite3_bind_text(statement, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
    std::optional<Bytes> found;
    if (sqlite3_step(statement) == SQLITE_ROW) {
      const auto* blob = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement, 0));
      // Copied before finalize, since SQLite's blob pointer is valid no longer than the
      // statement's current row.
      found = Bytes(blob, blob + sqlite3_column_bytes(statement, 0));
    }
    sqlite3_finalize(statement);
    return found;
  }

 private:
  std::mutex lock_;
  sqlite3* db_ = nullptr;
};

template <class Store>
void putAll(Store& store) {
  for (int i = 0; i < valueCount; ++i) store.put(keyOf(i), value);
}

template <class Store>
void getAll(Store& store) {
  for (int i = 0; i < valueCount; ++i) {
    auto found = store.get(keyOf(i));
    // A missing or short value ends the run, so a failed read can't pass for a quick one.
    if (!found || found->size() != value.size()) std::abort();
    benchmark::DoNotOptimize(found);
  }
}

void SecureStorePut(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    ScratchFolder folder;
    auto store = openSecureStore(folder);
    state.ResumeTiming();
    putAll(*store);
  }
  // Items are single values: 3 iterations of 10,000 puts count as 30,000.
  state.SetItemsProcessed(state.iterations() * valueCount);
}

void BareSQLitePut(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    ScratchFolder folder;
    BareStore store(folder.path / "bare.sqlite");
    state.ResumeTiming();
    putAll(store);
  }
  state.SetItemsProcessed(state.iterations() * valueCount);
}

void SecureStoreGet(benchmark::State& state) {
  ScratchFolder folder;
  auto store = openSecureStore(folder);
  putAll(*store);
  for (auto _ : state) getAll(*store);
  state.SetItemsProcessed(state.iterations() * valueCount);
}

void BareSQLiteGet(benchmark::State& state) {
  ScratchFolder folder;
  BareStore store(folder.path / "bare.sqlite");
  putAll(store);
  for (auto _ : state) getAll(store);
  state.SetItemsProcessed(state.iterations() * valueCount);
}

void SecureStoreOpenAgain(benchmark::State& state) {
  ScratchFolder folder;
  auto keychain = std::make_shared<InMemoryKeychain>();
  DeviceStores stores = storesIn(folder, keychain);
  {
    // The scope drops this pointer before the loop, so the benchmark holds no open store when the
    // timed openings begin.
    auto store = stores.open("bench:owner");
    putAll(*store);
  }
  for (auto _ : state) {
    auto store = stores.open("bench:owner");
    benchmark::DoNotOptimize(store);
  }
}

}  // namespace

BENCHMARK(SecureStoreOpenAgain)->Unit(benchmark::kMillisecond);
BENCHMARK(BareSQLitePut)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(SecureStorePut)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BareSQLiteGet)->Unit(benchmark::kMillisecond);
BENCHMARK(SecureStoreGet)->Unit(benchmark::kMillisecond);
