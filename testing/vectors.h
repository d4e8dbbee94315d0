#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace corvane::testing {

// The known-answer vectors folder: $CORVANE_VECTORS, else ../shared/vectors beside the repo.
std::filesystem::path vectors_dir();

// Every regular file directly in vectors_dir()/folder whose name contains `fragment` and ends
// with `suffix`, sorted by name. Fails the calling test when there is none, so a missing vectors
// folder can never pass silently.
std::vector<std::filesystem::path> vector_files(const std::string& folder, const std::string& fragment,
                                                const std::string& suffix);

nlohmann::json read_json(const std::filesystem::path& path);

// The lines of a text file; a ".gz" file is read through gzip.
std::vector<std::string> read_lines(const std::filesystem::path& path);

}  // namespace corvane::testing
