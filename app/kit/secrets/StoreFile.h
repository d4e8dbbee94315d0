#pragma once
// The SQLite file of one device store: made whole or not at all, and looked at before it is used,
// so that an existing file that is no intact store is told apart from a new one.
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/kit/http/Bytes.h"

struct sqlite3;

namespace corvane::app::kit::storefile {

struct CloseDatabase {
  void operator()(sqlite3* db) const noexcept;
};
using Database = std::unique_ptr<sqlite3, CloseDatabase>;

// The file of a store being made, moved to the store's name once its table exists.
std::filesystem::path makingFile(const std::filesystem::path& file);

// Opens an existing file read and write, without creating it. Null when SQLite cannot open it.
Database openExisting(const std::filesystem::path& file);

// Makes the store's file: the table is made in `makingFile(file)` (the owner's alone), which then
// takes the store's name, so a file under that name always holds the table. Null when it cannot
// be made.
Database create(const std::filesystem::path& file);

// A database whose table is there and that passes SQLite's quick check of its pages. False for a
// file that is no database, one cut short, and one without the table (emptied to 0 bytes).
bool intact(sqlite3* db);

// Up to `count` rows of the table (store key, sealed value), in the table's order.
std::vector<std::pair<std::string, Bytes>> sampleRows(sqlite3* db, int count);

}  // namespace corvane::app::kit::storefile
