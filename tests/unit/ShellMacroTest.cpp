// The macro engine driving a window played by the test: parsing, loops over generated
// connections, Repeat, and every error of its table.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <set>

#include "ConnectionList.h"
#include "LoopChoice.h"
#include "MacroEngine.h"
#include "ScriptedUi.h"
#include "TempDir.h"

namespace {

// Plays the window the engine drives. Each action it knows is logged in ran as its name, argument
// and selected connection, so a test compares a whole run as one vector. tags sets the status an
// action returns, and a missing entry means 0.
struct FakeWindow : TMacroHost {
  TempDir dir;
  TConnectionList list{dir.file("connection.cfg"), dir.file("zpr417.cfg")};
  // Set after the engine is built, because the engine takes the window by reference. RunAction
  // reads the macro context through this pointer, so it must be set before any RunLines.
  TMacroEngine* engine = nullptr;
  std::vector<std::string> ran;  // "Name(argument)@selected connection"
  std::map<std::string, int> tags;
  bool chooseNumbers = false;
  std::optional<std::vector<int>> chosen;
  std::vector<bool> dialogShown;

  std::optional<int> RunAction(const std::string& name) override {
    // Any name outside this set, other than SaveGsm, gives std::nullopt. The engine reports that
    // as "Команда ... не найдена !", as the ErrorTexts table shows.
    static const std::set<std::string> known = {"Read", "Write", "SyncTime", "SetNetAdr"};
    // SaveGsm logs the file name that LoopFileName builds from the argument and the loop context
    // instead of the connection, so file-name tests see the substituted %d.
    if (name == "SaveGsm") {
      ran.push_back(LoopFileName(name, engine->Context().MacroArgument, engine->Context()));
      return 0;
    }
    if (!known.count(name)) return std::nullopt;
    ran.push_back(name + "(" + engine->Context().MacroArgument + ")@" + list.SelectedText());
    // A status of -1 from tags makes RunLines return false, as AFailedCommandStopsTheMacro shows.
    return tags.count(name) ? tags[name] : 0;
  }
  TConnectionList& Connections() override { return list; }
  bool LoopNumbersAreChosen() override { return chooseNumbers; }
  // Logs whether the dialog would be shown and hands back chosen. A std::nullopt there stops the
  // macro with "Отмена выполнения макрокоманды".
  std::optional<std::vector<int>> ChooseLoopNumbers(const std::string&, int, int, bool show) override {
    dialogShown.push_back(show);
    return chosen;
  }
};

// Members are built in declaration order, so window exists before engine takes it by reference.
struct MacroFixture : ::testing::Test {
  ScriptedUi ui;
  FakeWindow window;
  TMacroEngine engine{window};
  void SetUp() override {
    window.engine = &engine;
    // Both descriptions are written before Load, so each test starts with A selected and B at
    // index 1.
    window.dir.write("connection.cfg", "A=RS232[1](1)\nB=RS232[2](1)\n");
    window.list.Load();
  }
  // Returns the text of any exception RunLines throws, or "ran" otherwise. The bool that RunLines
  // returns is dropped, so a failed action also gives "ran".
  std::string error(const std::vector<std::string>& lines) {
    try {
      engine.RunLines(lines);
    } catch (const std::exception& e) {
      return e.what();
    }
    return "ran";
  }
};

}  // namespace

// Blank lines and // lines are skipped, and the name and argument are trimmed. A blank before the
// parenthesis stays in the name, so "Read (x)" is later an unknown command. Unbalanced parentheses
// throw, with the line appended to the message.
TEST(MacroLine, Parsing) {
  EXPECT_EQ(ParseMacroLine("   ").kind, TMacroLine::Kind::Skip);
  EXPECT_EQ(ParseMacroLine("  // Read").kind, TMacroLine::Kind::Skip);
  const auto a = ParseMacroLine("  Read()  ");
  EXPECT_EQ(a.name, "Read");
  EXPECT_EQ(a.argument, "");
  const auto b = ParseMacroLine("ForConnection(RS232[%d](1);(x);3)");
  EXPECT_EQ(b.name, "ForConnection");
  EXPECT_EQ(b.argument, "RS232[%d](1);(x);3");
  EXPECT_EQ(ParseMacroLine("Read (x)").name, "Read ");
  for (const char* bad : {"Read(", "Read)", "Read)("}) {
    try {
      ParseMacroLine(bad);
      ADD_FAILURE() << bad;
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), std::string("Неправильная команда: ") + bad);
    }
  }
}

// A template accepts one %d with flags and a width of at most two digits, and %% as a literal
// percent sign. Any other conversion, a lone %, a three-digit width or three %d all throw the
// ForConnection argument error, which names the third parameter.
TEST(MacroLine, LoopTemplates) {
  EXPECT_EQ(FormatLoopConnection("T%d", 5, "a"), "T5");
  EXPECT_EQ(FormatLoopConnection("M%d=RS232[%03d](2)", 7, "a"), "M7=RS232[007](2)");
  EXPECT_EQ(FormatLoopConnection("100%%=%-3d|", 4, "a"), "100%=4  |");
  for (const char* bad : {"%s", "%n", "T%d%d%d", "%", "%5x", "%123d"}) {
    try {
      FormatLoopConnection(bad, 1, "arg");
      ADD_FAILURE() << bad;
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "Ошибка в аргументе команды 'ForConnection': arg");
    }
  }
}

// Blanks and tabs around the argument are dropped, and an argument of blanks only becomes empty.
TEST_F(MacroFixture, ArgumentsAreTrimmedOfBlanks) {
  EXPECT_EQ(error({"SetNetAdr( 1)", "SetNetAdr(\t7 )", "Read( )"}), "ran");
  EXPECT_EQ(window.ran, (std::vector<std::string>{"SetNetAdr(1)@A=RS232[1](1)", "SetNetAdr(7)@A=RS232[1](1)",
                                                  "Read()@A=RS232[1](1)"}));
}

TEST_F(MacroFixture, CommentsAndBlankLinesDoNothing) {
  // With only skipped lines, RunLines still reports success and the list is left as loaded.
  EXPECT_TRUE(engine.RunLines({"// nothing", "", "   "}));
  EXPECT_TRUE(window.ran.empty());
  EXPECT_EQ(window.list.Items(), (std::vector<std::string>{"A=RS232[1](1)", "B=RS232[2](1)"}));
}

// Selects B so that the restore of the user's selection can be seen. The loop swaps in T5..T7 and
// runs Read once per number. Write, after the loop, runs on the last generated connection. At the
// end the loaded list, its selection and Generated()==false come back.
TEST_F(MacroFixture, LoopOverGeneratedConnectionsThenTheListComesBack) {
  window.list.Select(1);
  EXPECT_TRUE(engine.RunLines({"ForConnection(T%d;5;7)", "Read", "NextConnection", "Write()"}));
  EXPECT_EQ(window.ran, (std::vector<std::string>{"Read()@T5", "Read()@T6", "Read()@T7", "Write()@T7"}));
  EXPECT_EQ(window.list.Items(), (std::vector<std::string>{"A=RS232[1](1)", "B=RS232[2](1)"}));
  EXPECT_EQ(window.list.Selected(), 1);
  EXPECT_FALSE(window.list.Generated());
  EXPECT_FALSE(engine.MacroRunning());
}

// A field width the template allows (up to 99) must not cut the text: every connection
// of the loop keeps its own number.
TEST_F(MacroFixture, WideLoopNumbersKeepTheirDigits) {
  // Width 70 with zero fill gives 69 zeros and then the digit, so the two connections differ only
  // in their last character of the number.
  EXPECT_TRUE(engine.RunLines({"ForConnection(RS485[%070d](3);1;2)", "Read", "NextConnection"}));
  EXPECT_EQ(window.ran, (std::vector<std::string>{"Read()@RS485[" + std::string(69, '0') + "1](3)",
                                                  "Read()@RS485[" + std::string(69, '0') + "2](3)"}));
  // Left-aligned width 99 gives "5" followed by 98 spaces before the bar.
  EXPECT_EQ(FormatLoopConnection("T%-99d|", 5, "a"), "T5" + std::string(98, ' ') + "|");
}

TEST_F(MacroFixture, AFailedCommandStopsTheMacro) {
  // Read already fails on T1, so the loop and Write stop there and the two loaded items are put
  // back.
  window.tags["Read"] = -1;
  EXPECT_FALSE(engine.RunLines({"ForConnection(T%d;1;3)", "Read", "NextConnection", "Write"}));
  EXPECT_EQ(window.ran, std::vector<std::string>{"Read()@T1"});
  EXPECT_EQ(window.list.Items().size(), 2u);
}

TEST_F(MacroFixture, RepeatRunsTheMacroNTimes) {
  // Repeat(3) runs the lines before it three times in all, counting the first pass, and the macro
  // then goes on after it.
  EXPECT_TRUE(engine.RunLines({"SyncTime(x)", "Repeat(3)", "Write"}));
  EXPECT_EQ(window.ran, (std::vector<std::string>{"SyncTime(x)@A=RS232[1](1)", "SyncTime(x)@A=RS232[1](1)",
                                                  "SyncTime(x)@A=RS232[1](1)", "Write()@A=RS232[1](1)"}));
}

TEST_F(MacroFixture, RepeatKeepsTheGeneratedListForTheNextPass) {
  // In pass one, Read runs on A, then a loop over T1 and T2 with an empty body leaves T2 selected.
  // Pass two starts on that generated list, so Read runs on T2, and only the end of the macro
  // restores A.
  EXPECT_TRUE(engine.RunLines({"Read", "ForConnection(T%d;1;2)", "NextConnection", "Repeat(2)"}));
  EXPECT_EQ(window.ran, (std::vector<std::string>{"Read()@A=RS232[1](1)", "Read()@T2"}));
  EXPECT_EQ(window.list.SelectedText(), "A=RS232[1](1)");  // the user's list is back at the end
}

TEST_F(MacroFixture, ControlBytesInALineAreShownInTheMessage) {
  // The NUL byte is written as \x00 in both messages. With the open parenthesis the line fails to
  // parse; without it, the name is unknown.
  EXPECT_EQ(error({std::string("Re\0ad(", 6)}), "Неправильная команда: Re\\x00ad(");
  EXPECT_EQ(error({std::string("Re\0ad", 5)}), "Команда Re\\x00ad не найдена !");
}

TEST_F(MacroFixture, EndlessRepeatStopsAtTheFirstFailure) {
  // Read fails on its third call, so Repeat() with no count stops after three passes.
  struct FailThird : FakeWindow {
    int reads = 0;
    std::optional<int> RunAction(const std::string& name) override {
      if (name == "Read") return ++reads == 3 ? -1 : 0;
      return FakeWindow::RunAction(name);
    }
  } host;
  TMacroEngine e(host);
  host.engine = &e;
  // This host is built outside the fixture's SetUp, so it loads its own list, and no connection
  // file is written for it.
  host.list.Load();
  EXPECT_FALSE(e.RunLines({"Read", "Repeat()"}));
  EXPECT_EQ(host.reads, 3);
}

TEST_F(MacroFixture, ErrorTexts) {
  // Each row runs on the fixture's engine. After each error, including one raised inside an open
  // loop, the loaded two-item list must be back and not marked as generated.
  const std::pair<std::vector<std::string>, std::string> table[] = {
      {{"Read (x)"}, "Команда Read  не найдена !"},
      {{"Frobnicate"}, "Команда Frobnicate не найдена !"},
      {{"ForConnection(T%d;7;5)"}, "Ошибка в аргументе команды 'ForConnection': T%d;7;5"},
      {{"ForConnection(T%d;1;300)"}, "Ошибка в аргументе команды 'ForConnection': T%d;1;300"},
      {{"ForConnection(T%d;a;5)"}, "Ошибка в аргументе команды 'ForConnection': T%d;a;5"},
      {{"ForConnection(a;b)"}, "Ошибка в аргументе команды 'ForConnection': a;b"},
      {{"ForConnection(T%s;1;2)"}, "Ошибка в аргументе команды 'ForConnection': T%s;1;2"},
      {{"ForConnection(T%d;1;2)", "ForConnection(U%d;1;2)"}, "Ошибка в аргументе команды 'ForConnection': U%d;1;2"},
      {{"NextConnection"}, "Команда: 'NextConnection' ошибка в логике макроса"},
      {{"Repeat(x)"}, "Команда: 'Repeat' ошибка аргумента"},
      {{"Repeat(-2)"}, "Команда: 'Repeat' ошибка аргумента"},
      {{"Read)"}, "Неправильная команда: Read)"},
  };
  for (const auto& [lines, text] : table) {
    EXPECT_EQ(error(lines), text) << lines.front();
    EXPECT_EQ(window.list.Items().size(), 2u);
    EXPECT_FALSE(window.list.Generated());
  }
}

TEST_F(MacroFixture, LoopEndsAndASecondLoopMayFollow) {
  // The first loop, over X1 and X2, has an empty body and closes, and a second ForConnection may
  // follow it. Only Y1's Read runs, and both loop fields read -1 once the macro ends.
  EXPECT_TRUE(engine.RunLines({"ForConnection(X%d;1;2)", "NextConnection", "ForConnection(Y%d;1;1)", "Read",
                               "NextConnection"}));
  EXPECT_EQ(window.ran, std::vector<std::string>{"Read()@Y1"});
  EXPECT_EQ(engine.Context().LoopIndex, -1);
  EXPECT_EQ(engine.Context().LoopStart, -1);
}

TEST_F(MacroFixture, LoopDialogChoosesTheNumbers) {
  window.chooseNumbers = true;
  // The dialog's numbers set both the order and the count: 9 before 4, taken out of 1..30.
  window.chosen = std::vector<int>{9, 4};
  // Repeat reuses the numbers chosen in pass one: ChooseLoopNumbers is called again, but with show
  // false.
  EXPECT_TRUE(engine.RunLines({"ForConnection(N%d;1;30)", "Read", "NextConnection", "Repeat(2)"}));
  EXPECT_EQ(window.ran, (std::vector<std::string>{"Read()@N9", "Read()@N4", "Read()@N9", "Read()@N4"}));
  EXPECT_EQ(window.dialogShown, (std::vector<bool>{true, false}));  // shown in the first pass only
  // A dialog that returns nothing cancels the macro.
  window.chosen.reset();
  EXPECT_EQ(error({"ForConnection(N%d;1;3)"}), "Отмена выполнения макрокоманды");
  // A range too wide is the argument error before any dialog could narrow it.
  window.chosen = std::vector<int>{1};
  window.ran.clear();
  // The range 1..300 is rejected before ChooseLoopNumbers is called, so the chosen {1} is never
  // used and nothing runs.
  EXPECT_EQ(error({"ForConnection(N%d;1;300)", "Read", "NextConnection"}),
            "Ошибка в аргументе команды 'ForConnection': N%d;1;300");
  EXPECT_TRUE(window.ran.empty());
}

TEST_F(MacroFixture, PauseOutsideItsRangeReturnsAtOnce) {
  // Pause with 25, 0 or a non-number must not wait: all three together finish in under 200 ms. A
  // bare Pause does wait, bringing the total since t0 to at least one second.
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_TRUE(engine.RunLines({"Pause(25)", "Pause(0)", "Pause(x)"}));
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(200));
  EXPECT_TRUE(engine.RunLines({"Pause"}));
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(1000));
}

TEST_F(MacroFixture, MissingFileRunsNothing) {
  // A missing file gives false and runs nothing. A file with CRLF endings runs its one Read and
  // skips the comment.
  EXPECT_FALSE(engine.RunMacro(window.dir.file("none.qlm")));
  window.dir.write("job.qlm", "Read\r\n// done\r\n");
  EXPECT_TRUE(engine.RunMacro(window.dir.file("job.qlm")));
  EXPECT_EQ(window.ran.size(), 1u);
}

TEST(LoopChoice, RangesTicksAndLimits) {
  // Counting down from 7 to 5 gives the items 7, 6 and 5, all ticked.
  TLoopChoice c(7, 5);  // counting down
  EXPECT_EQ(c.Checked(), (std::vector<int>{7, 6, 5}));
  // SetChecked takes the item's index, so index 1 unticks 6.
  c.SetChecked(1, false);
  EXPECT_EQ(c.Checked(), (std::vector<int>{7, 5}));
  EXPECT_FALSE(c.Fill(0, 256));  // more than 255 apart: nothing changes
  EXPECT_EQ(c.Checked(), (std::vector<int>{7, 5}));
  // Fill(0, 255) spans exactly 256 numbers and is accepted.
  EXPECT_TRUE(c.Fill(0, 255));
  EXPECT_EQ(c.Items().size(), 256u);
  // CheckAll(false) unticks every item, leaving Checked() empty.
  c.CheckAll(false);
  EXPECT_TRUE(c.Checked().empty());
}

TEST_F(MacroFixture, FileNamesTakeTheLoopNumberAsTheConnectionDid) {
  // Each case holds the macro lines, the dialog's numbers or none, and the file names SaveGsm must
  // log, in order.
  const struct {
    std::vector<std::string> lines;
    std::optional<std::vector<int>> chosen;  // the loop dialog's numbers
    std::vector<std::string> files;
  } cases[] = {
      {{"ForConnection(RS485[%d](3);5;7)", "SaveGsm(backup_%d.gsm)", "NextConnection"}, std::nullopt,
       {"backup_5.gsm", "backup_6.gsm", "backup_7.gsm"}},
      {{"ForConnection(RS485[%d](3);5;9)", "SaveGsm(b_%03d.gsm)", "NextConnection"}, std::vector<int>{9, 6},
       {"b_009.gsm", "b_006.gsm"}},
      // A loop over one description, or the list as it stands: the place in the list.
      {{"ForConnection(RS485[4](3))", "SaveGsm(b_%d)", "NextConnection"}, std::nullopt, {"b_1"}},
      {{"ForConnection", "SaveGsm(b_%d)", "NextConnection"}, std::nullopt, {"b_1", "b_2"}},
      {{"SaveGsm(plain.gsm)", "SaveGsm(100%%.gsm)"}, std::nullopt, {"plain.gsm", "100%.gsm"}},
  };
  // A %d in the SaveGsm argument follows the same format rules as the connection template. It
  // gives 5, 6 and 7 for the plain loop, and 9 then 6 from the dialog, padded by %03d. For a loop
  // with no range it gives the 1-based place in the list, and outside a loop %% becomes %.
  for (const auto& c : cases) {
    window.ran.clear();
    // The loop dialog is consulted only in the cases that give numbers.
    window.chooseNumbers = c.chosen.has_value();
    window.chosen = c.chosen;
    EXPECT_TRUE(engine.RunLines(c.lines));
    EXPECT_EQ(window.ran, c.files) << c.lines[0];
  }
  window.chooseNumbers = false;
  // A %d outside any loop and a lone % inside one are both argument errors, with the reason
  // appended after the argument.
  EXPECT_EQ(error({"SaveGsm(backup_%d.gsm)"}),
            "Ошибка в аргументе команды 'SaveGsm': backup_%d.gsm (%d берет номер цикла ForConnection, а команда "
            "выполняется вне цикла)");
  EXPECT_EQ(error({"ForConnection(RS485[%d](3);1;2)", "SaveGsm(50%.gsm)", "NextConnection"}),
            "Ошибка в аргументе команды 'SaveGsm': 50%.gsm (номер цикла подставляется вместо %d, знак % пишется как "
            "%%)");
}
