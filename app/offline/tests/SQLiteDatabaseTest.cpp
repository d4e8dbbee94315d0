#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>

#include "app/offline/SQLiteDatabase.h"

namespace corvane::app::offline {
namespace {

using Value = SQLiteDatabase::Value;
using Blob = SQLiteDatabase::Blob;
using Null = SQLiteDatabase::Null;
using SQLiteError = SQLiteDatabase::SQLiteError;

class SQLiteDatabaseTest : public ::testing::Test {
 protected:
  std::filesystem::path file() const { return std::filesystem::path(temp.path().toStdString()) / "queue.sqlite"; }
  QTemporaryDir temp;
};

// SQLite keeps a CREATE statement's text with "IF NOT EXISTS " taken out; the rest is ours,
// byte for byte.
std::string asStored(std::string_view statement) {
  std::string text(statement);
  const auto at = text.find("IF NOT EXISTS ");
  return text.erase(at, std::string_view("IF NOT EXISTS ").size());
}

TEST_F(SQLiteDatabaseTest, SchemaIsStoredByteForByte) {
  EXPECT_EQ(kCreateOpsTable.size(), 515U);
  EXPECT_EQ(kCreateRefusedTable.size(), 373U);
  SQLiteDatabase db(file());
  db.createSchema();
  const auto rows = db.query("SELECT name, sql FROM sqlite_master WHERE name IN ('ops','ops_owner','refs','refused')");
  std::map<std::string, std::string> stored;
  for (const auto& row : rows) stored[std::get<std::string>(row.at("name"))] = std::get<std::string>(row.at("sql"));
  EXPECT_EQ(stored.at("ops"), asStored(kCreateOpsTable));
  EXPECT_EQ(stored.at("ops_owner"), asStored(kCreateOpsIndex));
  EXPECT_EQ(stored.at("refs"), asStored(kCreateRefsTable));
  EXPECT_EQ(stored.at("refused"), asStored(kCreateRefusedTable));
  EXPECT_EQ(db.query("PRAGMA journal_mode").front().at("journal_mode"), Value(std::string("wal")));
  EXPECT_EQ(db.query("PRAGMA foreign_keys").front().at("foreign_keys"), Value(std::int64_t{1}));
}

TEST_F(SQLiteDatabaseTest, ReopenedFileKeepsRowsAndSchema) {
  {
    SQLiteDatabase db(file());
    db.createSchema();
    db.query("INSERT INTO refs (owner, name, value) VALUES (?,?,?)", {std::string("o:u"), std::string("doc"), Null{}});
  }
  SQLiteDatabase db(file());
  const auto before = db.query("SELECT name, sql FROM sqlite_master ORDER BY name");
  db.createSchema();
  EXPECT_EQ(db.query("SELECT name, sql FROM sqlite_master ORDER BY name"), before);
  const auto refs = db.query("SELECT * FROM refs");
  ASSERT_EQ(refs.size(), 1U);
  EXPECT_EQ(refs.front().at("value"), Value(Null{}));
}

TEST_F(SQLiteDatabaseTest, FileThatIsNoDatabaseThrowsSQLitesText) {
  std::ofstream(file()) << std::string(4096, 'x');
  try {
    SQLiteDatabase db(file());
    db.createSchema();
    FAIL() << "a file of text opened as a database";
  } catch (const SQLiteError& error) {
    EXPECT_EQ(error.message, "file is not a database");
    EXPECT_STREQ(error.what(), "file is not a database");
  }
}

TEST_F(SQLiteDatabaseTest, ValuesComeBackAsTheirStorageClass) {
  SQLiteDatabase db(file());
  db.query("CREATE TABLE t (v)");
  struct Case {
    Value in;
    Value out;
  };
  const std::vector<Case> cases{
      {std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::min()},
      {std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::max()},
      {0.5, 0.5},
      {std::string("a\0b", 3), std::string("a")},  // text ends at its first zero byte
      {Blob{}, Blob{}},                            // an empty blob, not NULL
      {Blob{0, 1, 0xFF}, Blob{0, 1, 0xFF}},
      {Null{}, Null{}},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    db.query("DELETE FROM t");
    db.query("INSERT INTO t (v) VALUES (?)", {cases[i].in});
    const auto rows = db.query("SELECT v FROM t");
    ASSERT_EQ(rows.size(), 1U) << "case " << i;
    EXPECT_EQ(rows.front().at("v"), cases[i].out) << "case " << i;
  }
}

TEST_F(SQLiteDatabaseTest, ResultShapes) {
  SQLiteDatabase db(file());
  db.createSchema();
  // The later of two columns of one name wins.
  EXPECT_EQ(db.query("SELECT 1 AS a, 2 AS a"), (std::vector<SQLiteDatabase::Row>{{{"a", std::int64_t{2}}}}));
  // Only the first statement of a text runs.
  EXPECT_EQ(db.query("SELECT 1 AS x; SELECT 2 AS x"), (std::vector<SQLiteDatabase::Row>{{{"x", std::int64_t{1}}}}));
  EXPECT_EQ(db.query("SELECT COUNT(*) AS n FROM ops WHERE idempotency_key = ?", {std::string("k")}),
            (std::vector<SQLiteDatabase::Row>{{{"n", std::int64_t{0}}}}));
  // Every column is present, NULL ones too.
  const auto row = db.query("SELECT NULL AS a, 'x' AS b").front();
  EXPECT_EQ(row.size(), 2U);
  EXPECT_EQ(row.at("a"), Value(Null{}));
  // Writing statements give no rows.
  EXPECT_TRUE(db.query("INSERT INTO refs (owner, name) VALUES ('o', 'n')").empty());
}

TEST_F(SQLiteDatabaseTest, FailuresThrowSQLitesMessageAndChangeNothing) {
  SQLiteDatabase db(file());
  db.createSchema();
  db.query("INSERT INTO refs (owner, name, value) VALUES ('o', 'n', 'first')");
  try {
    db.query("INSERT INTO refs (owner, name, value) VALUES ('o', 'n', 'second')");
    FAIL() << "a duplicate key was taken";
  } catch (const SQLiteError& error) {
    EXPECT_EQ(error.message, "UNIQUE constraint failed: refs.owner, refs.name");
  }
  EXPECT_EQ(db.query("SELECT value FROM refs").front().at("value"), Value(std::string("first")));
  try {
    db.query("SELEKT 1");
    FAIL() << "a malformed statement ran";
  } catch (const SQLiteError& error) {
    EXPECT_EQ(error.message, "near \"SELEKT\": syntax error");
  }
  db.query("INSERT INTO refused (owner, owner_sub, lane, label, method, path, idempotency_key, refused_at) "
           "VALUES ('o','s','l','b','POST','/p','k', 1)");
  EXPECT_EQ(db.lastInsertRowId(), 1);
}

}  // namespace
}  // namespace corvane::app::offline
