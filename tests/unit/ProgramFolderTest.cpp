// Where the program's own files are read and written: a build tree, $GSM_SERVICE_HOME, and
// an installed program with a user folder over the shared data folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

#include "IniFile.h"
#include "ProgramFolder.h"
#include "TempDir.h"

namespace fs = std::filesystem;

namespace {

void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// An install unpacked under a temporary root: <root>/usr/bin/gsm-service beside
// <root>/usr/share/gsm-service, and a home folder <root>/home.
struct InstalledLayout {
  TempDir root;
  std::string exe = root.file("usr/bin/gsm-service");
  std::string shared = root.file("usr/share/gsm-service");
  std::string home = root.file("home");
  std::map<std::string, std::string> env{{"HOME", home}};

  InstalledLayout() {
    fs::create_directories(root.file("usr/bin"));
    fs::create_directories(shared);
    fs::create_directories(home);
  }
  ProgramFolders folders() const {
    return ResolveProgramFolders(exe, [this](const char* name) -> const char* {
      const auto it = env.find(name);
      return it == env.end() ? nullptr : it->second.c_str();
    }, "/nonexistent-home");
  }
  void writeShared(const std::string& name, const std::string& bytes) const {
    writeFile(shared + "/" + name, bytes);
  }
};

mode_t modeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

}  // namespace

TEST(ProgramFolder, WhereTheFoldersAre) {
  InstalledLayout l;
  const ProgramFolders installed = l.folders();
  EXPECT_TRUE(installed.installed);
  EXPECT_EQ(installed.user, l.home + "/.config/gsm-service");
  EXPECT_EQ(installed.shared, l.shared);

  l.env["XDG_CONFIG_HOME"] = l.root.file("xdg/");
  EXPECT_EQ(l.folders().user, l.root.file("xdg") + "/gsm-service");
  l.env["XDG_CONFIG_HOME"] = "relative/config";  // not absolute: ignored, as the XDG rules say
  EXPECT_EQ(l.folders().user, l.home + "/.config/gsm-service");
  l.env.clear();  // no $HOME: the password database's home
  EXPECT_EQ(l.folders().user, "/nonexistent-home/.config/gsm-service");

  // $GSM_SERVICE_HOME wins over everything and is the only folder.
  l.env["GSM_SERVICE_HOME"] = l.root.file("tests") + "//";
  const ProgramFolders forced = l.folders();
  EXPECT_EQ(forced.user, l.root.file("tests"));
  EXPECT_TRUE(forced.shared.empty());
  EXPECT_FALSE(forced.installed);

  // A build tree (no shared data folder beside the executable's): the executable's folder.
  TempDir build;
  const ProgramFolders tree =
      ResolveProgramFolders(build.file("src/gsm-service"), [](const char*) -> const char* { return nullptr; }, "/h");
  EXPECT_EQ(tree.user, build.file("src"));
  EXPECT_TRUE(tree.shared.empty());
  EXPECT_FALSE(tree.installed);
}

TEST(ProgramFolder, ReadsTheUsersCopyFirstThenTheShippedOne) {
  InstalledLayout l;
  const ProgramFolders f = l.folders();
  // Neither has it: the user's path, so that a message names where the user would put it.
  EXPECT_EQ(FindFolderFile(f, "modems.cfg"), f.user + "/modems.cfg");
  l.writeShared("modems.cfg", "[shipped]\r\n");
  EXPECT_EQ(FindFolderFile(f, "modems.cfg"), l.shared + "/modems.cfg");
  fs::create_directories(f.user);
  writeFile(f.user + "/modems.cfg", "[mine]\r\n");
  EXPECT_EQ(FindFolderFile(f, "modems.cfg"), f.user + "/modems.cfg");

  // A pinned port whose adapter is unplugged is still the user's pin (it must be said so),
  // not a shipped link of the same number.
  fs::create_directories(l.shared + "/ports");
  fs::create_symlink("/dev/null", l.shared + "/ports/COM3");
  EXPECT_EQ(FindFolderFile(f, "ports/COM3"), l.shared + "/ports/COM3");
  fs::create_directories(f.user + "/ports");
  fs::create_symlink(l.root.file("unplugged"), f.user + "/ports/COM3");
  EXPECT_EQ(FindFolderFile(f, "ports/COM3"), f.user + "/ports/COM3");
}

TEST(ProgramFolder, WritesGoToAPrivateUserFolderThatStartsFromTheShippedFile) {
  InstalledLayout l;
  const ProgramFolders f = l.folders();
  l.writeShared("zpr417.cfg", "[clou]\r\nclou_timeout=7\r\n[common]\r\ncur_connection=0\r\n");
  fs::create_directories(l.shared + "/LIST_SN");

  const std::string settings = PrepareFolderFileForWriting(f, "zpr417.cfg");
  EXPECT_EQ(settings, f.user + "/zpr417.cfg");
  EXPECT_EQ(modeOf(f.user), 0700u);
  EXPECT_EQ(modeOf(l.home + "/.config"), 0700u);
  // One key written keeps what the shipped file said about the rest.
  TIniFile(settings).writeInteger("common", "cur_connection", 2);
  EXPECT_EQ(TIniFile(FindFolderFile(f, "zpr417.cfg")).readInteger("common", "cur_connection", -1), 2);
  EXPECT_EQ(TIniFile(FindFolderFile(f, "zpr417.cfg")).readInteger("clou", "clou_timeout", -1), 7);
  EXPECT_EQ(TIniFile(l.shared + "/zpr417.cfg").readInteger("common", "cur_connection", -1), 0);

  // The user's copy is never replaced by the shipped one again.
  l.writeShared("zpr417.cfg", "[common]\r\ncur_connection=5\r\n");
  PrepareFolderFileForWriting(f, "zpr417.cfg");
  EXPECT_EQ(TIniFile(settings).readInteger("common", "cur_connection", -1), 2);

  // A folder is the user's to make (only files are copied over).
  EXPECT_EQ(PrepareFolderFileForWriting(f, "LIST_SN"), f.user + "/LIST_SN");
  EXPECT_FALSE(fs::exists(f.user + "/LIST_SN"));
}

TEST(ProgramFolder, AFolderThatCannotBeMadeShowsWhenTheFileIsWritten) {
  InstalledLayout l;
  writeFile(l.root.file("blocker"), "not a folder");
  l.env["XDG_CONFIG_HOME"] = l.root.file("blocker");
  const ProgramFolders f = l.folders();
  std::string path;
  ASSERT_NO_THROW(path = PrepareFolderFileForWriting(f, "zpr417.cfg"));
  try {
    TIniFile(path).writeInteger("common", "cur_connection", 1);
    FAIL() << "the write went nowhere without an error";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("zpr417.cfg"), std::string::npos) << e.what();
  }
}

TEST(ProgramFolder, BuildTreeAndTestFolderAreNeverMadeOrSeeded) {
  TempDir dir;
  ScopedProgramFolder home(dir.file("not-yet"));
  EXPECT_EQ(programFolder(), dir.file("not-yet"));
  EXPECT_EQ(writableSettingsFilePath(), dir.file("not-yet/zpr417.cfg"));
  EXPECT_EQ(settingsFilePath(), dir.file("not-yet/zpr417.cfg"));
  EXPECT_FALSE(fs::exists(dir.file("not-yet")));
}
