// The people sheets at scale, over the real application model and the sheets' adapter, offscreen.
// PeopleSheetKeystroke: the first letter of a search ("a") typed into the empty search field of a
// shown sheet, with everything that keystroke sets off until the event loop is idle again, and the
// sheet painted once (what the person then sees); then the field is emptied again and painted,
// untimed. The same keystroke into a sheet of 100 people and one of 10,000, in each iteration of
// one run, each sheet first in every other iteration:
// "ratio" is the 10,000-people time over the 100-people time (the goal: at most 1.5), "ms_small"
// and "ms_large" the two per keystroke.
// PeopleSheetOpening: a sheet made, shown, laid out and painted once, with 100 people and with
// 10,000: "ms_large" is the main thread's time to open the large one (the goal: at most 100 ms),
// "ratio" against the small one. Both for the new-conversation sheet and the add-people sheet.
// ./build/bench/corvane_rooms_bench
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QLocale>

#include "app/async/ManualTimerSource.h"
#include "app/desktop/components/AppModelComponents.h"
#include "app/desktop/components/AppModelFacts.h"
#include "app/desktop/rooms/AddMembersView.h"
#include "app/desktop/rooms/AppModelRoomSheets.h"
#include "app/desktop/rooms/NewRoomView.h"
#include "app/kit/service/tests/FakeSocket.h"
#include "app/look/CurrentAppearance.h"
#include "app/model/AppModel.h"
#include "app/model/testing/ModelSeed.h"
#include "bench/model_bench_fakes.h"

namespace {

namespace desktop = corvane::app::desktop;
namespace model = corvane::app::model;
namespace kit = corvane::app::kit;
namespace async = corvane::app::async;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kSmall = 100;
constexpr std::size_t kLarge = 10'000;

// Names of two words from a mix of plain and accented syllables, some people without a name.
std::map<std::string, model::Person> organisation(std::size_t count) {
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
  for (std::size_t index = 0; index < count; ++index) {
    const std::string id = "u" + std::to_string(index + 2);
    std::optional<std::string> name;
    if (index % 20 != 0) name = word() + " " + word();
    people[id] = model::Person{id, name};
  }
  return people;
}

// A model of `count` people (and a room "r1" whose only member is the user), and the sheets'
// context over it.
class PeopleWorld {
 public:
  explicit PeopleWorld(std::size_t count) {
    std::string pattern = (std::filesystem::temp_directory_path() / "rooms-people-bench-XXXXXX").string();
    folder_ = ::mkdtemp(pattern.data());
    model_ = corvane::app::bench::signedOutBenchModel(folder_, main_, timers_);
    model::testing::ModelSeed parts = model::testing::seed(*model_);
    parts.directory().people.set(organisation(count));
    parts.directory().members.set({{"r1", {model::RoomMember{"u1", "owner"}}}});
    auto facts = std::make_shared<desktop::AppModelFacts>(*model_);
    context_.emplace(desktop::RoomSheetsContext{
        .model = std::make_shared<desktop::AppModelRoomSheets>(*model_, facts),
        .components =
            desktop::ComponentContext{std::make_shared<desktop::AppModelComponents>(*model_, facts), &main_, &appearance_}});
    main_.drain();
  }
  ~PeopleWorld() {
    context_.reset();
    model_.reset();
    main_.drain();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  PeopleWorld(const PeopleWorld&) = delete;
  PeopleWorld& operator=(const PeopleWorld&) = delete;

  const desktop::RoomSheetsContext& context() const { return *context_; }
  // Runs what the sheet set off until nothing waits.
  void settle() {
    for (int round = 0; round < 4; ++round) {
      main_.drain();
      QCoreApplication::processEvents();
    }
  }

 private:
  std::filesystem::path folder_;
  kit::testing::ManualExecutor main_;
  async::ManualTimerSource timers_;
  std::unique_ptr<model::AppModel> model_;
  const corvane::app::look::CurrentAppearance appearance_;
  std::optional<desktop::RoomSheetsContext> context_;
};

using MakeSheet = std::function<std::unique_ptr<QDialog>(const desktop::RoomSheetsContext&)>;

std::unique_ptr<QDialog> newConversation(const desktop::RoomSheetsContext& context) {
  return std::make_unique<desktop::NewRoomView>(context, [](const std::string&) {});
}

std::unique_ptr<QDialog> addPeople(const desktop::RoomSheetsContext& context) {
  return std::make_unique<desktop::AddMembersView>(context, "r1");
}

// A sheet made and shown (not put on a screen) at 460 × 620, laid out and painted once.
class ShownSheet {
 public:
  ShownSheet(PeopleWorld& world, const MakeSheet& make) : world_(world) {
    sheet_ = make(world.context());
    sheet_->setAttribute(Qt::WA_DontShowOnScreen);
    sheet_->resize(460, 620);
    sheet_->show();
    world_.settle();
    paint();
    for (QLineEdit* field : sheet_->findChildren<QLineEdit*>()) {
      if (field->accessibleName() == QStringLiteral("Search people")) search_ = field;
    }
  }

  void paint() {
    image_.fill(Qt::transparent);
    sheet_->render(&image_);
  }
  // One letter typed into the empty field, everything it sets off, and the paint of what shows.
  void type(const QString& letter) {
    search_->setText(letter);
    world_.settle();
    paint();
  }
  // Back to the empty field and painted, untimed by the caller: the list laid out again for the
  // whole organisation is not left for the next keystroke to pay.
  void clear() {
    search_->clear();
    world_.settle();
    paint();
  }

 private:
  PeopleWorld& world_;
  std::unique_ptr<QDialog> sheet_;
  QLineEdit* search_ = nullptr;
  QImage image_{460, 620, QImage::Format_ARGB32_Premultiplied};
};

void setCounters(benchmark::State& state, Clock::duration small, Clock::duration large) {
  const double iterations = static_cast<double>(state.iterations());
  state.counters["ms_small"] = std::chrono::duration<double, std::milli>(small).count() / iterations;
  state.counters["ms_large"] = std::chrono::duration<double, std::milli>(large).count() / iterations;
  state.counters["ratio"] =
      small.count() > 0 ? static_cast<double>(large.count()) / static_cast<double>(small.count()) : 0.0;
}

void PeopleSheetKeystroke(benchmark::State& state, const MakeSheet& make) {
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  PeopleWorld smallWorld(kSmall);
  PeopleWorld largeWorld(kLarge);
  ShownSheet small(smallWorld, make);
  ShownSheet large(largeWorld, make);
  Clock::duration smallTime{};
  Clock::duration largeTime{};
  const auto typed = [](ShownSheet& sheet) {
    const auto start = Clock::now();
    sheet.type(QStringLiteral("a"));
    return Clock::now() - start;
  };
  // The sheets take turns typing first: the first keystroke after the two untimed clears costs
  // more (one to two milliseconds here, with either sheet), and always giving it to one sheet
  // tilted the ratio towards or away from the goal.
  bool smallFirst = true;
  for (auto _ : state) {
    if (smallFirst) {
      smallTime += typed(small);
      largeTime += typed(large);
    } else {
      largeTime += typed(large);
      smallTime += typed(small);
    }
    smallFirst = !smallFirst;
    small.clear();
    large.clear();
  }
  setCounters(state, smallTime, largeTime);
}
BENCHMARK_CAPTURE(PeopleSheetKeystroke, NewConversation, newConversation)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PeopleSheetKeystroke, AddPeople, addPeople)->Unit(benchmark::kMillisecond);

void PeopleSheetOpening(benchmark::State& state, const MakeSheet& make) {
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  PeopleWorld smallWorld(kSmall);
  PeopleWorld largeWorld(kLarge);
  Clock::duration smallTime{};
  Clock::duration largeTime{};
  for (auto _ : state) {
    const auto start = Clock::now();
    auto small = std::make_unique<ShownSheet>(smallWorld, make);
    const auto middle = Clock::now();
    auto large = std::make_unique<ShownSheet>(largeWorld, make);
    largeTime += Clock::now() - middle;
    smallTime += middle - start;
    // Closed untimed.
    small.reset();
    large.reset();
    smallWorld.settle();
    largeWorld.settle();
  }
  setCounters(state, smallTime, largeTime);
}
BENCHMARK_CAPTURE(PeopleSheetOpening, NewConversation, newConversation)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PeopleSheetOpening, AddPeople, addPeople)->Unit(benchmark::kMillisecond);

}  // namespace
