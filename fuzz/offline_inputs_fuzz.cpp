// Feeds arbitrary text to the offline module's readers of outside input; the first byte picks the
// reader: a stored key-value manifest of the previous build (in a folder of its own), a working-as
// record, a shared-device audit entry. Each must read or refuse cleanly; what reads must write text
// that reads back the same.
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "app/kit/service/ChatSocket.h"
#include "app/offline/ExpoMigration.h"
#include "app/offline/SharedDeviceAudit.h"
#include "app/offline/WorkingAs.h"

using namespace corvane::app::offline;

namespace {

// The run's own folder, kept as plain characters: they outlive every static object, so the exit
// handler that removes the folder can still read them.
char runFolder[4096];

// The folder the manifests are written to, made once per run and removed when the run ends.
const std::filesystem::path& storageFolder() {
  static const std::filesystem::path folder = [] {
    const std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("corvane-fuzz-offline-" + std::to_string(::getpid()));
    std::snprintf(runFolder, sizeof runFolder, "%s", root.c_str());
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(runFolder, ignored);
    });
    std::filesystem::path made = root / std::string(ExpoMigration::storageFolderName);
    std::filesystem::create_directories(made);
    // One value file: the key "key" stored apart.
    std::ofstream(made / "3c6e0b8a9c15224a8228b9a98ca1531d") << "stored apart";
    return made;
  }();
  return folder;
}

bool sameTime(corvane::app::kit::Date a, corvane::app::kit::Date b) {
  const double x = a.time_since_epoch().count();
  const double y = b.time_since_epoch().count();
  return std::fabs(x - y) <= 1e-9 * std::fmax(1.0, std::fmax(std::fabs(x), std::fabs(y)));
}

void manifest(std::string_view text) {
  {
    std::ofstream out(storageFolder() / "manifest.json", std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
  }
  const std::string prefix = text.size() > 2 ? std::string(text.substr(2, 1)) : std::string();
  const auto read = ExpoMigration::readAsyncStorage(prefix, {storageFolder()}, ImportLimits{1 << 16, 64, 256});
  for (const auto& [key, value] : read) {
    if (!key.starts_with(prefix) || !corvane::app::kit::isValidUTF8(value)) std::abort();
  }
}

void workingAs(std::string_view text) {
  const auto first = WorkingAs::fromJSON(text);
  if (!first) return;
  const auto second = WorkingAs::fromJSON(first->json());
  if (!second || second->personId != first->personId || second->name != first->name ||
      second->confirmedBy != first->confirmedBy || second->token != first->token ||
      !sameTime(second->startedAt, first->startedAt) || !sameTime(second->lastActivityAt, first->lastActivityAt)) {
    std::abort();
  }
}

void audit(std::string_view text) {
  const auto first = SharedDeviceAudit::fromJSON(text);
  if (!first) return;
  const auto second = SharedDeviceAudit::fromJSON(first->json());
  if (!second || second->deviceId != first->deviceId || second->deviceName != first->deviceName ||
      second->personId != first->personId || second->personName != first->personName ||
      second->confirmedBy != first->confirmedBy || !sameTime(second->at, first->at)) {
    std::abort();
  }
  if (!first->summary().starts_with("Entered by ")) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (data[0] % 3) {
    case 0: manifest(text); break;
    case 1: workingAs(text); break;
    default: audit(text); break;
  }
  return 0;
}
