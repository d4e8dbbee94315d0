/*
 * Checks the import of data an earlier app left behind, against real temporary folders and an
 * in-memory keychain. The storage tests write a manifest and value files, then compare the pairs
 * that readAsyncStorage returns; a key that cannot be read is missing from the result, not an
 * error. The link and walk tests call openFolderBelow directly as well, since it reports where and
 * why it stopped. The last test covers finding a moved file again from its old URI.
 */
#include "app/offline/ExpoMigration.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCryptographicHash>
#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>

#include "app/offline/FolderWalk.h"

namespace corvane::app::offline {
namespace {

namespace fs = std::filesystem;
using Pairs = std::map<std::string, std::string>;

// Two storage folders, the earlier one winning, under a temporary root.
class AsyncStorageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(root.isValid());
    fs::create_directories(first());
    fs::create_directories(second());
  }
  fs::path base() const { return fs::path(root.path().toStdString()); }
  fs::path first() const { return base() / "data" / "com.corvane.chat" / "RCTAsyncLocalStorage_V1"; }
  fs::path second() const { return base() / "docs" / "RCTAsyncLocalStorage_V1"; }
  static void write(const fs::path& file, const std::string& content) {
    std::ofstream out(file, std::ios::binary);
    out << content;
  }
  // The file a key stored apart lives in.
  static fs::path valueFile(const fs::path& folder, const std::string& key) {
    // QByteArray's toHex writes lower-case digits, so the name is 32 characters of 0-9 and a-f
    // with no extension. The tests depend on that exact spelling to place the files.
    return folder / QCryptographicHash::hash(QByteArray::fromStdString(key), QCryptographicHash::Md5).toHex().toStdString();
  }
  // The limits are, in order, the largest manifest, the largest single value file and the most
  // bytes all value files may add up to. Tests that pass their own change one and keep the others
  // out of reach.
  Pairs read(std::optional<std::string_view> prefix = std::nullopt, const ImportLimits& limits = {}) const {
    return ExpoMigration::readAsyncStorage(prefix, {first(), second()}, limits);
  }

  QTemporaryDir root;
};

TEST_F(AsyncStorageTest, TheFoldersAreTheDataFolderThenTheDocuments) {
  const MigrationFolders folders{base() / "data", base() / "docs"};
  const std::vector<StorageFolder> both = ExpoMigration::asyncStorageDirectories("com.corvane.chat", folders);
  EXPECT_EQ(both, (std::vector<StorageFolder>{{base() / "data", fs::path("com.corvane.chat/RCTAsyncLocalStorage_V1")},
                                              {base() / "docs", fs::path("RCTAsyncLocalStorage_V1")}}));
  ASSERT_EQ(both.size(), 2U);
  EXPECT_EQ(both[0].path(), first());
  EXPECT_EQ(both[1].path(), second());
  // A system folder that is not set drops its entry and leaves the other one unchanged; with
  // neither set the list is empty.
  EXPECT_EQ(ExpoMigration::asyncStorageDirectories("b", MigrationFolders{std::nullopt, base() / "docs"}),
            (std::vector<StorageFolder>{{base() / "docs", fs::path("RCTAsyncLocalStorage_V1")}}));
  EXPECT_TRUE(ExpoMigration::asyncStorageDirectories("b", MigrationFolders{}).empty());
}

TEST_F(AsyncStorageTest, InlineValuesValueFilesAndTheEarlierFolderWinning) {
  // A string is the value itself. Null, and here also the number 3, sends the reader to the key's
  // file. "gone" has no file in either folder and so is absent from the result.
  write(first() / "manifest.json",
        R"({"key":null,"inline":"one","both":"first","apart":null,"missingHere":null,"gone":null,"num":3})");
  // "key" is stored apart in the file named by the MD5 of its bytes.
  write(first() / "3c6e0b8a9c15224a8228b9a98ca1531d", "stored \xC3\xA9 apart\n");
  write(valueFile(first(), "inline"), "an inline value wins over a file");
  write(valueFile(first(), "num"), "three");
  // "both", "inline" and "apart" already have a value from the first folder, so these lose.
  // "missingHere" was listed there without a file, which does not count as a value, so this folder
  // may still supply it.
  write(second() / "manifest.json",
        R"({"both":"second","apart":"second","missingHere":null,"onlySecond":{"x":1},"inline":"two"})");
  write(valueFile(first(), "apart"), "first, from a file");
  write(valueFile(second(), "missingHere"), "from the documents");
  // An empty file is a value of length zero, unlike a missing file, which leaves the key out. The
  // object in the manifest is not taken as text.
  write(valueFile(second(), "onlySecond"), "");
  EXPECT_EQ(read(), (Pairs{{"key", "stored \xC3\xA9 apart\n"},
                           {"inline", "one"},
                           {"both", "first"},
                           {"apart", "first, from a file"},
                           {"missingHere", "from the documents"},
                           {"num", "three"},
                           {"onlySecond", ""}}));

  // Keys are filtered byte by byte; an empty prefix lets all through.
  EXPECT_EQ(read("ap"), (Pairs{{"apart", "first, from a file"}}));
  EXPECT_EQ(read("Ap"), Pairs{});
  // Seven is the full set above: "gone" is not counted because no file holds it.
  EXPECT_EQ(read("").size(), 7u);
}

TEST_F(AsyncStorageTest, AManifestThatCannotBeTakenGivesNothingFromItsFolder) {
  // This manifest stays valid throughout, so the cases also show that a refused first folder does
  // not stop the second from being read.
  write(second() / "manifest.json", R"({"fallback":"from the documents"})");
  // The text around the value takes 8 bytes, 6 before it and 2 after, so 56 times x makes exactly
  // 64. The bound is inclusive: the next case has 57 and its 65 bytes are refused.
  const std::string fits = R"({"a":")" + std::string(64 - 8, 'x') + R"("})";
  ASSERT_EQ(fits.size(), 64u);
  struct Case {
    std::string manifest;
    std::size_t bound;
    bool read;
  };
  // The nested arrays are 1200 bytes under a bound of 4096, so depth and not size refuses them.
  // The last two cases are JSON cut short and an empty file.
  const Case cases[] = {
      {fits, 64, true},
      {R"({"a":")" + std::string(64 - 7, 'x') + R"("})", 64, false},  // one byte over the bound
      {std::string(600, '[') + std::string(600, ']'), 4096, false},    // nested too deep
      {"{\"a\":\"\xFF\"}", 64, false},                               // not UTF-8
      {R"(["a","b"])", 64, false},                                     // not an object
      {R"({"a":)", 64, false},
      {"", 64, false},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    write(first() / "manifest.json", cases[i].manifest);
    // The first file is overwritten for each case, and only the manifest bound varies. "a" exists
    // in the first folder alone, so its presence tells whether that manifest was taken.
    const Pairs got = read(std::nullopt, ImportLimits{cases[i].bound, 64, 1024});
    EXPECT_EQ(got.contains("a"), cases[i].read) << i;
    EXPECT_EQ(got.at("fallback"), "from the documents") << i;
  }
  fs::remove(first() / "manifest.json");
  EXPECT_EQ(read(), (Pairs{{"fallback", "from the documents"}}));
}

TEST_F(AsyncStorageTest, ValueFilesThatCannotBeTakenLeaveTheirKeyOut) {
  // One key for each way a value file can fail, between two that succeed. A failure must cost only
  // its own key, so "fits" and "inline" have to survive.
  write(first() / "manifest.json",
        R"({"fits":null,"big":null,"link":null,"fifo":null,"dir":null,"bad":null,"missing":null,"inline":"i"})");
  write(valueFile(first(), "fits"), std::string(32, 'f'));
  write(valueFile(first(), "big"), std::string(33, 'b'));
  write(base() / "elsewhere", "outside");
  // The target is an ordinary readable file within the limits, so being a link is the only reason
  // to leave this key out.
  fs::create_symlink(base() / "elsewhere", valueFile(first(), "link"));
  ASSERT_EQ(::mkfifo(valueFile(first(), "fifo").c_str(), 0600), 0);  // nobody writes: a blocking read would hang
  fs::create_directory(valueFile(first(), "dir"));
  // C3 opens a two-byte UTF-8 sequence, but 28 is no continuation byte, so the content is not
  // valid text.
  write(valueFile(first(), "bad"), "\xC3\x28");
  // The value file bound is 32: "fits" has exactly 32 bytes and passes, "big" has 33 and does not.
  // The total of 1024 is never reached, so it decides nothing here.
  EXPECT_EQ(read(std::nullopt, ImportLimits{4096, 32, 1024}), (Pairs{{"fits", std::string(32, 'f')}, {"inline", "i"}}));
}

TEST_F(AsyncStorageTest, OnceTheValueFilesAddUpToTheBoundFurtherKeysAreLeftOut) {
  write(first() / "manifest.json", R"({"a":null,"b":null,"c":null,"d":"inline"})");
  for (const char* key : {"a", "b", "c"}) write(valueFile(first(), key), std::string(10, key[0]));
  // Ten and ten reach 20 exactly, which is still allowed; "c" would make 30. The inline "d" is
  // taken although the files have used up the total.
  EXPECT_EQ(read(std::nullopt, ImportLimits{4096, 64, 20}),
            (Pairs{{"a", std::string(10, 'a')}, {"b", std::string(10, 'b')}, {"d", "inline"}}));
  // With 25, five bytes are left for "c", which needs ten. It is left out whole, not cut short,
  // leaving "a", "b" and "d". With 30 it fits.
  EXPECT_EQ(read(std::nullopt, ImportLimits{4096, 64, 25}).size(), 3u);
  EXPECT_EQ(read(std::nullopt, ImportLimits{4096, 64, 30}).size(), 4u);
}

// Gives a missing value a visible text, so the tables can hold plain strings and an empty secret
// still differs from none.
std::string textOf(const std::optional<secure::SecretBuffer>& value) {
  if (!value) return "(none)";
  return std::string(reinterpret_cast<const char*>(value->data()), value->size());
}

TEST(SecureStoreImport, ReadsTheFirstServiceThatHoldsTheKey) {
  const auto bytes = [](std::string_view text) {
    return std::vector<std::uint8_t>(text.begin(), text.end());
  };
  kit::InMemoryKeychain keychain;
  keychain.write("S:no-auth", "both", bytes("no-auth"));
  keychain.write("S:auth", "both", bytes("auth"));
  keychain.write("S", "bare", bytes("bare"));
  keychain.write("S:auth", "last", bytes("last"));
  // The first service holds bytes that are not UTF-8 and a later one a good value. The expected
  // result is none: the first hit decides, and the search does not go on past a broken one.
  keychain.write("S:no-auth", "broken", bytes("\xFF"));
  keychain.write("S", "broken", bytes("valid"));
  keychain.write("T", "bare", bytes("other service"));
  struct Case {
    const char* key;
    const char* value;
  };
  const Case cases[] = {
      {"both", "no-auth"}, {"bare", "bare"}, {"last", "last"}, {"broken", "(none)"}, {"nothing", "(none)"},
  };
  for (const Case& item : cases) {
    EXPECT_EQ(textOf(ExpoMigration::readSecureStore(keychain, item.key, "S")), item.value) << item.key;
  }

  // A locked keychain reads as no value. The delete is tried while it is locked, and the read
  // after clearing the failure shows that the item is still there.
  keychain.failWith(kit::KeychainFailure::locked);
  EXPECT_EQ(textOf(ExpoMigration::readSecureStore(keychain, "both", "S")), "(none)");
  ExpoMigration::deleteSecureStore(keychain, "both", "S");  // failures ignored
  keychain.clearFailure();
  EXPECT_EQ(textOf(ExpoMigration::readSecureStore(keychain, "both", "S")), "no-auth");

  // Seven items were written. Deleting "both" and "broken" removes two each, one per service that
  // holds them, and "nothing" removes none, so three remain. T is untouched because it is not one
  // of the services derived from S.
  ExpoMigration::deleteSecureStore(keychain, "both", "S");
  ExpoMigration::deleteSecureStore(keychain, "broken", "S");
  ExpoMigration::deleteSecureStore(keychain, "nothing", "S");
  EXPECT_EQ(textOf(ExpoMigration::readSecureStore(keychain, "both", "S")), "(none)");
  EXPECT_EQ(keychain.itemCount(), 3u);  // "bare" and "last" under S, and T's item
}

// The name of a key's value file.
std::string md5Name(const std::string& key) {
  return QCryptographicHash::hash(QByteArray::fromStdString(key), QCryptographicHash::Md5).toHex().toStdString();
}

// The storage folder is walked from "/" without following a link: a link anywhere on its path,
// the folder itself, one of its parents or the system's root, stops the walk with the link's
// path, and nothing of that folder is taken; a value file that is a link is left out.
TEST(AsyncStorageLinks, AFolderReachedThroughALinkIsRefusedAndNothingIsTaken) {
  struct Layout {
    fs::path base;
    fs::path real;  // a storage folder with a manifest and a value file
  };
  struct Case {
    // Names the case in SCOPED_TRACE, so a failure in the shared loop can be told apart.
    const char* what;
    // Makes the links of the case; answers the folder to read and the link the walk stops at.
    std::function<std::pair<StorageFolder, std::optional<fs::path>>(const Layout&)> arrange;
    Pairs read;
  };
  // The parent folders are made first, because creating a link fails when its folder is missing.
  // The link's own path is returned, as it is what the walk is expected to report.
  const auto link = [](const fs::path& target, const fs::path& at) {
    fs::create_directories(at.parent_path());
    fs::create_directory_symlink(target, at);
    return at;
  };
  const Pairs all{{"token", "taken"}, {"apart", "from a file"}};
  const Case cases[] = {
      {"a plain folder named whole",
       [](const Layout& l) { return std::pair{StorageFolder(l.real), std::optional<fs::path>()}; }, all},
      {"a plain folder below a system root",
       [](const Layout& l) {
         // The same folder as in the case before, split into a root and a path below it. Both
         // forms must read the same pairs.
         return std::pair{StorageFolder(l.base / "real", "RCTAsyncLocalStorage_V1"), std::optional<fs::path>()};
       },
       all},
      {"the storage folder itself a link, named whole",
       [&](const Layout& l) {
         // The link leads to the complete storage folder, so an empty result can only come from
         // the refusal and not from missing files.
         const fs::path at = link(l.real, l.base / "data" / "RCTAsyncLocalStorage_V1");
         return std::pair{StorageFolder(at), std::optional(at)};
       },
       {}},
      {"the storage folder a link below the root",
       [&](const Layout& l) {
         const fs::path at = link(l.real, l.base / "data" / "com.corvane.chat" / "RCTAsyncLocalStorage_V1");
         return std::pair{StorageFolder(l.base / "data", "com.corvane.chat/RCTAsyncLocalStorage_V1"), std::optional(at)};
       },
       {}},
      {"a parent below the root a link",
       [&](const Layout& l) {
         // The link stands for the parent, and the storage folder behind it is a real one.
         // Checking only the last segment would miss this, so the walk has to stop at the parent.
         const fs::path at = link(l.base / "real", l.base / "data" / "com.corvane.chat");
         return std::pair{StorageFolder(l.base / "data", "com.corvane.chat/RCTAsyncLocalStorage_V1"), std::optional(at)};
       },
       {}},
      {"the system root a link",
       [&](const Layout& l) {
         // The root gets the same check as what lies below it; being passed as the root does not
         // exempt it.
         const fs::path at = link(l.base / "real", l.base / "docs");
         return std::pair{StorageFolder(at, "RCTAsyncLocalStorage_V1"), std::optional(at)};
       },
       {}},
      {"a parent of the root a link",
       [&](const Layout& l) {
         // "home" points back at the folder that contains it, so home/real is the real folder by
         // another name. The reported path is "home", which lies above the root that was passed.
         const fs::path at = link(l.base, l.base / "home");
         return std::pair{StorageFolder(at / "real", "RCTAsyncLocalStorage_V1"), std::optional(at)};
       },
       {}},
      {"the value file a link",
       [](const Layout& l) {
         fs::create_directories(l.base / "outside");
         std::ofstream(l.base / "outside" / "value") << "outside";
         const fs::path valueFile = l.real / md5Name("apart");
         // A link cannot be created over an existing name, so the file written by the loop has to
         // go first.
         fs::remove(valueFile);
         fs::create_symlink(l.base / "outside" / "value", valueFile);
         // No link is returned because the walk itself succeeds: the folder is plain. Only "apart"
         // is lost, and the inline "token" is still read.
         return std::pair{StorageFolder(l.real), std::optional<fs::path>()};
       },
       {{"token", "taken"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new root per case keeps the links of one arrangement from standing in the way of the next.
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const Layout layout{fs::path(root.path().toStdString()), fs::path(root.path().toStdString()) / "real" /
                                                                 "RCTAsyncLocalStorage_V1"};
    fs::create_directories(layout.real);
    std::ofstream(layout.real / "manifest.json") << R"({"token":"taken","apart":null})";
    std::ofstream(layout.real / md5Name("apart")) << "from a file";
    // Runs after the files are written, since the last case replaces one of them.
    const auto [folder, linkAt] = c.arrange(layout);

    const auto walked = openFolderBelow(folder.root, folder.below);
    if (linkAt) {
      // Must be an ASSERT: error() may only be called on a result that holds no value.
      ASSERT_FALSE(walked.has_value());
      EXPECT_EQ(walked.error(), (WalkFailure{WalkFailure::Kind::link, *linkAt}));
      EXPECT_EQ(walked.error().message(), linkAt->string() + " is a link; links are not followed.");
    } else {
      EXPECT_TRUE(walked.has_value()) << walked.error().message();
    }
    EXPECT_EQ(ExpoMigration::readAsyncStorage(std::nullopt, {folder}), c.read);
  }
}

// Every way a walk stops says where and why; a walk that reaches its folder opens it.
TEST(FolderWalkFailures, EachStopNamesItsStep) {
  QTemporaryDir root;
  ASSERT_TRUE(root.isValid());
  const fs::path base(root.path().toStdString());
  fs::create_directories(base / "a" / "b");
  std::ofstream(base / "a" / "file") << "x";
  struct Case {
    fs::path root;
    fs::path below;
    std::optional<WalkFailure> failure;
  };
  // A walk stops at the first segment that fails and reports the path up to there, not the whole
  // path. "." and a trailing slash are harmless, but ".." is refused even where it leads to an
  // existing folder. An absolute second path is refused because joining it with std::filesystem
  // would drop the root.
  const Case cases[] = {
      {base, "a/b", std::nullopt},
      {base / "a" / "b", "", std::nullopt},
      {base, "a/./b/", std::nullopt},
      {base, "a/missing/b", WalkFailure{WalkFailure::Kind::missing, base / "a" / "missing"}},
      {base / "nothing", "", WalkFailure{WalkFailure::Kind::missing, base / "nothing"}},
      {base, "a/file/b", WalkFailure{WalkFailure::Kind::notFolder, base / "a" / "file"}},
      {base, "a/../a", WalkFailure{WalkFailure::Kind::notPlain, base / "a" / ".."}},
      {base / "a" / ".." / "a", "b", WalkFailure{WalkFailure::Kind::notPlain, base / "a" / ".."}},
      {base, "/etc", WalkFailure{WalkFailure::Kind::notPlain, "/etc"}},
  };
  for (const Case& c : cases) {
    const auto walked = openFolderBelow(c.root, c.below);
    if (!c.failure) {
      // The message is evaluated only when the check fails, so error() is not called on a walk
      // that succeeded.
      EXPECT_TRUE(walked.has_value()) << c.root << " " << c.below << ": " << walked.error().message();
      continue;
    }
    ASSERT_FALSE(walked.has_value()) << c.root << " " << c.below;
    EXPECT_EQ(walked.error(), *c.failure) << walked.error().message();
  }
  EXPECT_EQ((WalkFailure{WalkFailure::Kind::missing, "/x/y"}).message(), "/x/y is not there.");
  EXPECT_EQ((WalkFailure{WalkFailure::Kind::notFolder, "/x/y"}).message(), "/x/y is not a folder.");
}

TEST(Relocate, FindsTheFileByItsLastSegmentUnderTheDocuments) {
  QTemporaryDir root;
  ASSERT_TRUE(root.isValid());
  const fs::path documents = fs::path(root.path().toStdString()) / "Documents";
  fs::create_directories(documents / "photos" / "album");
  // The contents do not matter, only the names and kinds of the entries. The name with a space is
  // there for the percent-encoded URI.
  std::ofstream(documents / "photos" / "a.jpg") << "jpg";
  std::ofstream(documents / "photos" / "a b.jpg") << "jpg";
  std::ofstream(documents / "secret") << "not under photos";
  fs::create_symlink(documents / "secret", documents / "photos" / "link.jpg");
  // A folder that is a link to another place, holding a file of the same name.
  const fs::path outside = fs::path(root.path().toStdString()) / "outside";
  // Both linked folders lead here, and "a.jpg" and "deep" exist behind them. The cases that expect
  // nothing would find something if links were followed.
  fs::create_directories(outside / "deep");
  std::ofstream(outside / "a.jpg") << "not the user's";
  fs::create_directory_symlink(outside, documents / "linked");
  fs::create_directory_symlink(outside, documents / "photos" / "nested");
  const MigrationFolders folders{std::nullopt, documents};
  struct Case {
    const char* uri;
    const char* folder;
    std::optional<fs::path> found;
  };
  // Only the last segment of the URI is used, decoded once. "..%2Fsecret" becomes "../secret", a
  // file that exists, so a decoded name has to be checked for separators. The folder argument is
  // held to the same strictness: "../Documents" and "photos/../photos" both lead to real folders
  // and are still refused. An empty folder means the documents themselves.
  const Case cases[] = {
      {"file:///var/mobile/Containers/Data/Documents/photos/a.jpg", "photos", documents / "photos" / "a.jpg"},
      {"file:///old/a%20b.jpg", "photos", documents / "photos" / "a b.jpg"},
      {"file:///old/album", "photos", documents / "photos" / "album"},  // a folder counts
      {"file:///old/b.jpg", "photos", std::nullopt},                     // nothing there
      {"file:///old/link.jpg", "photos", std::nullopt},                  // a link does not
      {"file:///x/..", "photos", std::nullopt},
      {"file:///x/.", "photos", std::nullopt},
      {"file:///x/", "photos", std::nullopt},
      {"file:///x/..%2Fsecret", "photos", std::nullopt},
      {"file:///x/a%00.jpg", "photos", std::nullopt},
      {"not a url at all", "photos", std::nullopt},
      {"a.jpg", "photos", std::nullopt},                                  // no scheme
      {"", "photos", std::nullopt},
      {"file:///old/secret", "../Documents", std::nullopt},
      {"file:///old/a.jpg", "photos/../photos", std::nullopt},
      {"file:///old/a.jpg", "/photos", std::nullopt},
      {"file:///old/secret", "", documents / "secret"},
      {"file:///old/a.jpg", "linked", std::nullopt},         // a linked folder is not walked
      {"file:///old/deep", "photos/nested", std::nullopt},   // nor one deeper down
      {"file:///old/linked", "", std::nullopt},              // nor named itself
  };
  for (const Case& item : cases) {
    EXPECT_EQ(ExpoMigration::relocate(item.uri, item.folder, folders), item.found) << item.uri << " in " << item.folder;
  }
  // Without a documents folder there is nowhere to look, so even a name that exists gives none.
  EXPECT_EQ(ExpoMigration::relocate("file:///old/a.jpg", "photos", MigrationFolders{}), std::nullopt);
  // Documents that are themselves a link are not walked either.
  const fs::path linkedDocuments = fs::path(root.path().toStdString()) / "LinkedDocuments";
  // The same URI and folder succeed through the real path in the table, so the link is the only
  // difference.
  fs::create_directory_symlink(documents, linkedDocuments);
  EXPECT_EQ(ExpoMigration::relocate("file:///old/a.jpg", "photos", MigrationFolders{std::nullopt, linkedDocuments}),
            std::nullopt);
}

}  // namespace
}  // namespace corvane::app::offline
