// The program's own files as users meet them: a full disk while the connection list is
// saved, a settings file that cannot be written, files saved by other editors.
#include <gtest/gtest.h>

#include <csignal>
#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include "ConnectionList.h"
#include "ConnectionStore.h"
#include "IniFile.h"
#include "MacroEngine.h"
#include "ScriptedUi.h"
#include "TempDir.h"
#include "TextFile.h"

namespace {

// A disk with only a few bytes left: writes beyond the limit fail with EFBIG.
class ScopedDiskAlmostFull {
 public:
  // The old limit is saved so the destructor can restore it. SIGXFSZ is ignored, so a write past
  // the soft limit fails with EFBIG instead of ending the process. Only the soft limit (rlim_cur)
  // is lowered.
  explicit ScopedDiskAlmostFull(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &old_);
    oldSignal_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = old_;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  // The limit and the signal handler are restored in the destructor. Any test write outside the
  // scope then has no size cap.
  ~ScopedDiskAlmostFull() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, oldSignal_);
  }

 private:
  rlimit old_{};
  void (*oldSignal_)(int) = nullptr;
};

// Lists the folder's entries without "." and "..", sorted so that two listings compare equal
// whatever order readdir returns. A folder that cannot be opened gives an empty list.
std::vector<std::string> filesIn(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* d = ::opendir(folder.c_str())) {
    while (dirent* e = ::readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
    ::closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Returns the exception's text, or an empty string when f throws nothing.
std::string errorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return {};
}

// The 300-character name makes each new line far longer than the 10-byte limit used below.
const std::string kLongName(300, 'x');

}  // namespace

TEST(ConnectionListOnAFullDisk, NothingIsLostAndTheListStaysAsTheFileIs) {
  TempDir dir;
  const std::string original = "A=RS232(1)\r\nB=RS485[5](2)\r\n";
  dir.write("connection.cfg", original);
  TConnectionList list(dir.file("connection.cfg"), dir.file("zpr417.cfg"));
  list.Load();
  list.Select(1);
  const auto before = list.Items();
  const auto filesBefore = filesIn(dir.path());
  const struct {
    const char* what;
    std::function<void()> change;
  } changes[] = {
      {"add", [&] { list.Add(kLongName + "=RS232(3)"); }},
      {"edit", [&] { list.ReplaceSelected(kLongName + "=RS232(4)"); }},
      {"address", [&] { list.AddressEdited("17"); }},
  };
  for (const auto& c : changes) {
    SCOPED_TRACE(c.what);
    std::string error;
    {
      ScopedDiskAlmostFull disk(10);
      error = errorOf(c.change);
    }
    EXPECT_NE(error.find("Ошибка записи файла"), std::string::npos) << error;
    EXPECT_NE(error.find("файл остался прежним"), std::string::npos) << error;
    // The file, the in-memory items, the selection and the folder listing must all match their
    // state before the failed change.
    EXPECT_EQ(dir.read("connection.cfg"), original);
    EXPECT_EQ(list.Items(), before);
    EXPECT_EQ(list.SelectedText(), "B=RS485[5](2)");
    EXPECT_EQ(filesIn(dir.path()), filesBefore) << "no temporary file stays";
  }
  // With room again the same change goes through.
  list.Add("C=RS232(3)");
  EXPECT_EQ(list.SelectedText(), "C=RS232(3)");
  EXPECT_NE(dir.read("connection.cfg").find("C=RS232(3)"), std::string::npos);
}

TEST(ConnectionListOnAFullDisk, SettingsFileKeepsItsOtherKeys) {
  TempDir dir;
  const std::string original = "[common]\r\ncur_connection=0\r\n[clou]\r\nserver_ip_adr=10.0.0.1\r\n";
  dir.write("zpr417.cfg", original);
  TIniFile ini(dir.file("zpr417.cfg"));
  {
    ScopedDiskAlmostFull disk(10);
    // The refused write must leave every byte of the file as it was, including the other section.
    EXPECT_THROW(ini.writeString("common", "cur_connection", "1"), std::runtime_error);
  }
  EXPECT_EQ(dir.read("zpr417.cfg"), original);
}

TEST(FilesReplacedWhole, ModeAndLinksSurviveASave) {
  TempDir dir;
  dir.write("shared.cfg", "A=RS232(1)\r\n");
  ::chmod(dir.file("shared.cfg").c_str(), 0640);
  ASSERT_EQ(::symlink(dir.file("shared.cfg").c_str(), dir.file("connection.cfg").c_str()), 0);
  // The save writes through the link. The link and the target's 0640 mode are checked afterwards.
  SaveConnectionList({"B=RS232(2)"}, dir.file("connection.cfg"));
  struct stat link {}, target {};
  ASSERT_EQ(::lstat(dir.file("connection.cfg").c_str(), &link), 0);
  EXPECT_TRUE(S_ISLNK(link.st_mode)) << "the link still points at the shared file";
  ASSERT_EQ(::stat(dir.file("shared.cfg").c_str(), &target), 0);
  EXPECT_EQ(target.st_mode & 0777, 0640u);
  EXPECT_EQ(dir.read("shared.cfg"), "B=RS232(2)\r\n");
}

TEST(ConnectionListSelection, ASettingsFileThatCannotBeWrittenStillSelects) {
  TempDir dir;
  dir.write("connection.cfg", "A=RS232(1)\nB=RS232(2)\n");
  ::mkdir(dir.file("zpr417.cfg").c_str(), 0755);  // nothing can replace a folder
  TConnectionList list(dir.file("connection.cfg"), dir.file("zpr417.cfg"));
  list.Load();
  // The save fails, yet the selection in the list still moves to B.
  EXPECT_THROW(list.Select(1), std::runtime_error);
  EXPECT_EQ(list.SelectedText(), "B=RS232(2)");
}

TEST(AddressEdit, ALineThatDoesNotParseIsNeverRewritten) {
  TempDir dir;
  dir.write("connection.cfg", "Щит RS232(2)\r\n");  // the "=" was forgotten
  TConnectionList list(dir.file("connection.cfg"), dir.file("zpr417.cfg"));
  list.Load();
  list.Select(0);
  // Address editing refuses the line with a message that quotes it. Neither the list nor the file
  // changes.
  EXPECT_EQ(errorOf([&] { list.AddressEdited("5"); }), "Ошибка создания соединения 'Щит RS232(2)'");
  EXPECT_EQ(list.SelectedText(), "Щит RS232(2)");
  EXPECT_EQ(dir.read("connection.cfg"), "Щит RS232(2)\r\n");
}

TEST(ByteOrderMark, FilesSavedByOtherEditorsReadAsTheirText) {
  TempDir dir;
  const std::string bom = "\xEF\xBB\xBF";
  dir.write("connection.cfg", bom + "Щит=RS232[3](2)\r\nA=RS232(1)\r\n");
  dir.write("zpr417.cfg", bom + "[common]\r\ncur_connection=1\r\n");
  TConnectionList list(dir.file("connection.cfg"), dir.file("zpr417.cfg"));
  list.Load();
  // Items lists A first although the file has it second. The BOM must not end up in the first
  // entry's text.
  EXPECT_EQ(list.Items(), (std::vector<std::string>{"A=RS232(1)", "Щит=RS232[3](2)"}));
  EXPECT_EQ(list.SelectedText(), "Щит=RS232[3](2)") << "the settings file's first section is found";

  struct Host : TMacroHost {
    TConnectionList& list;
    std::vector<std::string> ran;
    explicit Host(TConnectionList& l) : list(l) {}
    // Records each action name. Only "Read" succeeds, with 0; any other name gets nullopt.
    std::optional<int> RunAction(const std::string& name) override {
      ran.push_back(name);
      return name == "Read" ? std::optional<int>(0) : std::nullopt;
    }
    TConnectionList& Connections() override { return list; }
    bool LoopNumbersAreChosen() override { return false; }
    std::optional<std::vector<int>> ChooseLoopNumbers(const std::string&, int, int, bool) override { return {}; }
  } host(list);
  ScriptedUi ui;
  TMacroEngine engine(host);
  dir.write("job.qlm", bom + "Read\r\n");
  // The macro file also starts with a BOM. Its one line must run as the action "Read".
  EXPECT_TRUE(engine.RunMacro(dir.file("job.qlm")));
  EXPECT_EQ(host.ran, std::vector<std::string>{"Read"});
}
