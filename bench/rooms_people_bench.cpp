// The people sheets' ordering (newRoomPeople: the display names of 10,000 people filtered by a
// one-letter search, case-insensitively, and sorted stably by the locale's collator) against a plain
// std::stable_sort of the same names as bytes. Both are timed in each iteration of the same run;
// the counter "ratio" is the ordering's time over the plain sort's, and "ms_per_keystroke" the
// ordering's time, which a keystroke in the search field costs:
// ./build/bench/corvane_rooms_bench
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <QCollator>
#include <QLocale>

#include "app/desktop/rooms/PeopleOrder.h"

namespace {

namespace desktop = corvane::app::desktop;
namespace model = corvane::app::model;

constexpr int kPeople = 10'000;

// Names of two words from a mix of plain and accented syllables, some people without a name.
std::map<std::string, model::Person> organisation() {
  const std::vector<std::string> syllables = {"an", "be", "ca", "dé", "el", "fi", "go", "hu", "is",
                                              "jo", "ka", "lu", "mi", "no", "ö",  "pa", "ri", "so",
                                              "ta", "ul", "va", "wi", "xe", "yo", "zé"};
  std::mt19937 random(7);
  std::uniform_int_distribution<std::size_t> pick(0, syllables.size() - 1);
  const auto word = [&] {
    std::string text = syllables[pick(random)] + syllables[pick(random)] + syllables[pick(random)];
    text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    return text;
  };
  std::map<std::string, model::Person> people;
  for (int index = 0; index < kPeople; ++index) {
    const std::string id = "u" + std::to_string(index);
    std::optional<std::string> name;
    if (index % 20 != 0) name = word() + " " + word();
    people[id] = model::Person{id, name};
  }
  return people;
}

void BM_PeopleOrderingAgainstAPlainSort(benchmark::State& state) {
  const std::map<std::string, model::Person> people = organisation();
  std::vector<std::string> names;
  names.reserve(people.size());
  for (const auto& [id, person] : people) names.push_back(person.name.value_or(id));
  const QCollator collator{QLocale(QLocale::English, QLocale::UnitedStates)};
  const QString search = QStringLiteral("a");

  using Clock = std::chrono::steady_clock;
  Clock::duration ordering{};
  Clock::duration plain{};
  std::size_t listed = 0;
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    const auto ordered = desktop::newRoomPeople(people, "u1", false, search, collator);
    const Clock::time_point middle = Clock::now();
    std::vector<std::string> sorted = names;
    std::stable_sort(sorted.begin(), sorted.end());
    const Clock::time_point end = Clock::now();
    benchmark::DoNotOptimize(ordered.data());
    benchmark::DoNotOptimize(sorted.data());
    listed = ordered.size();
    ordering += middle - start;
    plain += end - middle;
  }
  const double iterations = static_cast<double>(state.iterations());
  state.counters["listed"] = static_cast<double>(listed);
  state.counters["ms_per_keystroke"] = std::chrono::duration<double, std::milli>(ordering).count() / iterations;
  state.counters["plain_ms"] = std::chrono::duration<double, std::milli>(plain).count() / iterations;
  state.counters["ratio"] = std::chrono::duration<double>(ordering).count() / std::chrono::duration<double>(plain).count();
}
BENCHMARK(BM_PeopleOrderingAgainstAPlainSort)->Unit(benchmark::kMillisecond);

}  // namespace
