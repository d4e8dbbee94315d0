/*
 * Finds test vector files on disk and reads them as JSON or as lines. A test usually asks
 * vector_files for paths and hands each to one of the readers. Failing to find or open a file is
 * recorded as a test failure and an empty result comes back, so the calling test keeps running.
 */
#include "testing/vectors.h"
#include "testing/build_paths.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>
#include <zlib.h>

namespace corvane::testing {

std::filesystem::path vectors_dir() {
  if (const char* env = std::getenv("CORVANE_VECTORS"); env != nullptr && *env != '\0') return env;
  return corvane::build_paths::vectors_default;
}

std::vector<std::filesystem::path> vector_files(const std::string& folder, const std::string& fragment,
                                                const std::string& suffix) {
  std::vector<std::filesystem::path> files;
  const auto dir = vectors_dir() / folder;
  // With an error code, a missing folder gives an empty loop instead of an exception, and the
  // check for no files below then reports it.
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    const std::string name = entry.path().filename().string();
    if (entry.is_regular_file() && name.find(fragment) != std::string::npos && name.ends_with(suffix))
      files.push_back(entry.path());
  }
  // Directory order is unspecified; sorting makes runs repeatable.
  std::sort(files.begin(), files.end());
  if (files.empty()) ADD_FAILURE() << "no vector files matching *" << fragment << "*" << suffix << " in " << dir;
  return files;
}

nlohmann::json read_json(const std::filesystem::path& path) {
  std::ifstream in(path);
  if (!in) {
    ADD_FAILURE() << "cannot open " << path;
    return {};
  }
  return nlohmann::json::parse(in);
}

std::vector<std::string> read_lines(const std::filesystem::path& path) {
  std::vector<std::string> lines;
  if (path.extension() == ".gz") {
    gzFile file = gzopen(path.c_str(), "rb");
    if (file == nullptr) {
      ADD_FAILURE() << "cannot open " << path;
      return lines;
    }
    std::string line;
    for (int c = gzgetc(file); c != -1; c = gzgetc(file)) {
      if (c == '\n') {
        lines.push_back(std::move(line));
        // A moved-from string has an unspecified value, so it is cleared before reuse.
        line.clear();
      } else {
        line.push_back(static_cast<char>(c));
      }
    }
    gzclose(file);
    // Keeps a last line that has no newline after it.
    if (!line.empty()) lines.push_back(std::move(line));
    return lines;
  }
  std::ifstream in(path);
  if (!in) ADD_FAILURE() << "cannot open " << path;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace corvane::testing
