// The offline queue against bare SQLite: 1,000 requests queued and then flushed through a
// transport that answers at once, against the same inserts and deletes on a bare connection to a
// file of the same schema. The ratio of the two (printed at the end) is what matters: the queue's
// hops onto its executor, its row reads and rebuilt requests over the statements themselves.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <string>

#include "app/async/ManualTimerSource.h"
#include "app/async/Run.h"
#include "app/async/ThreadPool.h"
#include "app/kit/service/APIClient.h"
#include "app/offline/OfflineQueue.h"
#include "app/offline/SQLiteDatabase.h"

namespace {

using namespace corvane::app;

// Both benchmarks use this count, so their times can be divided without scaling.
constexpr int requestCount = 1'000;
// The same bytes go into the queue's requests and the bare inserts, so both store bodies of equal
// size.
const std::string body = R"({"name":"Reading list","items":[1,2,3]})";

// Owns a new temporary folder for one round and deletes it with its contents at the end of the
// scope. Whatever has files open in it must be declared after it, so as to be destroyed first.
class ScratchFolder {
 public:
  ScratchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "offline-bench-XXXXXX").string();
    path = ::mkdtemp(pattern.data());
  }
  ~ScratchFolder() {
    // The error code form of remove_all reports failure without a filesystem exception, which must
    // not leave a destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  std::filesystem::path path;
};

// Answers each request at once with status 200 and an empty JSON object, so the flush spends no
// time on a network.
class InstantTransport final : public kit::HTTPTransport {
 public:
  async::Task<kit::HTTPResponse> send(kit::HTTPRequest) override { co_return kit::HTTPResponse(200, {}, {'{', '}'}); }
};

// Gives the same instant on each call, so nothing the queue derives from the time differs between
// rounds.
class FixedClock final : public kit::KitClock {
 public:
  kit::Date now() const override { return kit::Date(std::chrono::duration<double>(1741338300.0)); }
};

// The same user and organisation that the bare inserts write as u1 and o1.
async::Task<std::optional<kit::Principal>> benchPrincipal() { co_return kit::Principal{"u1", std::string("o1")}; }

// Awaits each enqueue before making the next request, and flushes only once all 1,000 are queued.
// The queue is borrowed through a bare pointer, so the caller must keep it alive until the task
// ends.
async::Task<offline::FlushReport> enqueueAndFlush(offline::OfflineQueue* queue) {
  for (int i = 0; i < requestCount; ++i) {
    // Each request carries its own copy of the body and its own idempotency key, key-0 to key-999,
    // the same keys the bare side stores.
    kit::APIRequest request(kit::HTTPMethod::post, "/lists", {}, kit::Bytes(body.begin(), body.end()), std::nullopt,
                            {}, "key-" + std::to_string(i), 20, std::nullopt, true);
    (void)co_await queue->enqueue(std::move(request), "List", "default", std::nullopt, {}, {});
  }
  co_return co_await queue->flush();
}

void OfflineQueueEnqueueAndFlush(benchmark::State& state) {
  async::ThreadPool pool(2);
  async::ManualTimerSource timers;
  // The client is shared by all rounds. Its address is never contacted, because the transport
  // answers by itself.
  auto client = std::make_shared<kit::APIClient>("https://chat.example/api/chat/v1", nullptr,
                                                 std::make_shared<InstantTransport>(),
                                                 kit::ClientIdentity{"bench", "1", "1", "linux", "1"}, timers);
  for (auto _ : state) {
    state.PauseTiming();
    {
      // The inner scope ends while timing is paused, so closing the queue and deleting the folder
      // are not measured. Locals go in reverse order, which releases the queue here before its
      // folder.
      ScratchFolder folder;
      auto queue = offline::OfflineQueue::open({client, &pool, std::make_shared<FixedClock>()}, folder.path,
                                               kit::FailurePolicy::standard(), &benchPrincipal);
      state.ResumeTiming();
      // Blocks this thread until the queueing and the flush have both finished on the pool, so the
      // measured span holds the complete work.
      const offline::FlushReport report = async::blockOn(pool, enqueueAndFlush(queue.get()));
      // A flush that sent fewer requests did less work, and its time would make the ratio
      // meaningless, so the program stops.
      if (report.sent != requestCount) std::abort();
      state.PauseTiming();
    }
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * requestCount);
}

// The rows the queue writes, inserted and deleted one statement at a time, prepared each time as
// the queue does.
void exec(sqlite3* db, const std::string& sql, const std::function<void(sqlite3_stmt*)>& bind) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) std::abort();
  // Values are bound after the statement is prepared and before its first step, as SQLite
  // requires.
  bind(statement);
  // An insert or delete returns no rows, so a single step carries it out and the loop body stays
  // empty.
  while (sqlite3_step(statement) == SQLITE_ROW) {
  }
  sqlite3_finalize(statement);
}

// The baseline: each round starts with a new database file, and only the inserts and deletes are
// timed. Opening, creating the schema, closing and removing the file fall in the pauses.
void BareSQLiteInsertAndDelete(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    {
      ScratchFolder folder;
      sqlite3* db = nullptr;
      sqlite3_open_v2((folder.path / "bare.sqlite").c_str(), &db,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
      sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
      // The table and index come from the queue's own constants, so a schema change there reaches
      // the baseline too. The INSERT below names its columns by hand and has to follow such a
      // change.
      for (const auto statement : {offline::kCreateOpsTable, offline::kCreateOpsIndex}) {
        sqlite3_exec(db, std::string(statement).c_str(), nullptr, nullptr, nullptr);
      }
      state.ResumeTiming();
      // No transaction is opened around the loop, so SQLite commits each statement by itself.
      for (int i = 0; i < requestCount; ++i) {
        const std::string key = "key-" + std::to_string(i);
        exec(db,
             "INSERT INTO ops (owner, owner_sub, owner_org, kind, lane, method, path, body, idempotency_key, label, "
             "created_at) VALUES ('o1:u1', 'u1', 'o1', 'request', 'default', 'POST', '/lists', ?, ?, 'List', 1)",
             [&](sqlite3_stmt* s) {
               // SQLITE_TRANSIENT makes SQLite take its own copy of the bytes before the call
               // returns.
               sqlite3_bind_blob(s, 1, body.data(), static_cast<int>(body.size()), SQLITE_TRANSIENT);
               sqlite3_bind_text(s, 2, key.c_str(), -1, SQLITE_TRANSIENT);
             });
      }
      // Counts on a new table numbering its rows from 1, so the ids 1 to 1,000 are the rows just
      // inserted.
      for (int i = 1; i <= requestCount; ++i) {
        exec(db, "DELETE FROM ops WHERE id = ?", [&](sqlite3_stmt* s) { sqlite3_bind_int64(s, 1, i); });
      }
      state.PauseTiming();
      // Closed before the scope ends, so the connection is gone when the folder is deleted.
      sqlite3_close(db);
    }
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * requestCount);
}

// main looks up the two times by these function names, so renaming either means changing its
// string there. Both report in milliseconds, which lets the times be divided directly.
BENCHMARK(OfflineQueueEnqueueAndFlush)->Unit(benchmark::kMillisecond);
BENCHMARK(BareSQLiteInsertAndDelete)->Unit(benchmark::kMillisecond);

// Keeps each run's time per iteration, for the ratio printed at the end.
class RatioReporter final : public benchmark::ConsoleReporter {
 public:
  // Keeps the times of plain iteration runs and leaves out aggregates such as means. A later run
  // with the same name replaces the earlier one. The base class still prints the usual table.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      if (run.run_type == Run::RT_Iteration) times[run.benchmark_name()] = run.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
};

}  // namespace

// Runs the benchmarks through the reporter, then divides the two stored times: 30 ms against 10 ms
// prints 3. When a filter leaves one of them out, its name is not found and no ratio is printed.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const auto queue = reporter.times.find("OfflineQueueEnqueueAndFlush");
  const auto bare = reporter.times.find("BareSQLiteInsertAndDelete");
  if (queue != reporter.times.end() && bare != reporter.times.end() && bare->second > 0) {
    std::cout << "offline queue / bare SQLite: " << queue->second / bare->second << "\n";
  }
  benchmark::Shutdown();
  return 0;
}
