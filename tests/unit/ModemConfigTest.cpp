// The modem configuration: modems.cfg and its speed_slave lists, the dialog's model, the
// checks made before a modem is touched, and whole runs against a modem played by the
// test, command by command.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <map>

#include "AtLine.h"
#include "ModemConfigModel.h"
#include "ModemConfigRun.h"
#include "ScriptedUi.h"
#include "TempDir.h"

namespace {

// The modem at the far end of the serial line. Each command line it is sent gets the
// reply pieces the test gives, one piece per read; what is not read stays on the line
// until the next purge, as bytes in a receive buffer do.
struct ScriptedModem {
  // Reply pieces for a command line (without its CR); the default says OK.
  std::function<std::vector<std::string>(const std::string&)> reply = [](const std::string&) {
    // The default answer is one whole OK piece. Tests that need a silent or refusing modem replace
    // the whole function, and an empty vector puts nothing on the line.
    return std::vector<std::string>{"\r\nOK\r\n"};
  };
  // When set, each command line goes back on the line with its CR, ahead of its reply pieces, as a
  // modem with echo on would send it. The failure and AtLine tests turn it off so only the reply
  // is read.
  bool echo = true;
  // Write appends each command line without its CR, while Open and Close add their own entries. A
  // run that reopens the port at another speed therefore shows two open entries.
  std::vector<std::string> log;  // "open 9600", every command line, "close"
  // Read takes pieces from the front. Purge clears the whole deque, which is how a late or
  // repeated reply left from an earlier command is dropped before the next one.
  std::deque<std::string> line;  // pieces on their way to the computer
  // Counts Open calls, so a test can show that no port was opened when the check failed first.
  int opens = 0;

  // Keeps only log entries that start with AT, dropping open and close. The SIM tests compare this
  // list with withPrefix.
  std::vector<std::string> commands() const {
    std::vector<std::string> c;
    for (const auto& l : log)
      if (l.rfind("AT", 0) == 0) c.push_back(l);
    return c;
  }
};

// Plays the serial port. Written bytes are cut into command lines at each CR and answered at once
// by the ScriptedModem, and reads hand the queued reply back piece by piece.
class ScriptedLine final : public TPort {
 public:
  // The modem is held by reference, so it must outlive the line. The baud only feeds the log,
  // which lets a test see which speed each open used.
  ScriptedLine(ScriptedModem& modem, std::uint32_t baud) : modem_(modem), baud_(baud) {}
  int Open() override {
    ++modem_.opens;
    modem_.log.push_back("open " + std::to_string(baud_));
    return 0;
  }
  void Close() override { modem_.log.push_back("close"); }
  int Write(const std::uint8_t* b, int n) override {
    typed_.append(reinterpret_cast<const char*>(b), static_cast<std::size_t>(n));
    // Every command in one write is handled, and text after the last CR stays in typed_ until a
    // later write completes it. For example, writing "AT&F\rAT" logs AT&F and keeps "AT".
    for (auto cr = typed_.find('\r'); cr != std::string::npos; cr = typed_.find('\r')) {
      const std::string command = typed_.substr(0, cr);
      typed_.erase(0, cr + 1);
      modem_.log.push_back(command);
      if (modem_.echo) modem_.line.push_back(command + "\r");
      // Reply pieces queue behind the echo, so a reader meets the echo first.
      for (auto& piece : modem_.reply(command)) modem_.line.push_back(piece);
    }
    return n;
  }
  // Returns 0 at once on an empty line and ignores the timeout argument, so the caller's own
  // timing decides when a silent modem counts as silent.
  int Read(std::uint8_t* b, int max, int) override {
    if (modem_.line.empty()) return 0;
    std::string piece = modem_.line.front();
    modem_.line.pop_front();
    // A piece longer than max is split. The first max bytes are returned and the rest goes back to
    // the front, so a 10-byte piece read with max 4 gives 4 now and leaves 6 for the next read.
    const int n = std::min<int>(max, static_cast<int>(piece.size()));
    std::copy(piece.begin(), piece.begin() + n, b);
    if (n < static_cast<int>(piece.size())) modem_.line.push_front(piece.substr(static_cast<std::size_t>(n)));
    return n;
  }
  // Drops every queued piece, including unread parts of an echo or a reply.
  void Purge() override { modem_.line.clear(); }
  std::uint8_t PortType() const override { return kPortRS232; }
  // Reports every other port as having different settings.
  bool SameSettings(const TPort&) const override { return false; }

 private:
  ScriptedModem& modem_;
  std::uint32_t baud_;
  std::string typed_;
};

// Builds a modem type from plain key/value pairs. The map is taken by value, so the caller's map
// stays unchanged.
TModemType typeOf(std::map<std::string, std::string> values, const std::string& name = "test") {
  TModemType t{name, {}};
  for (auto& [k, v] : values) t.values[k] = v;
  return t;
}

// A type without type=GSM, so it gets no SIM steps. Its speed_slave has the five elements the
// check accepts, and footer_str "I" appears as the final ATI in the logs.
const std::map<std::string, std::string> kPlain = {
    {"init_master", "&F"},         {"init1_master", "E1V1"},     {"init_slave", "&F"},
    {"init1_slave", "E1V1&D0"},    {"init2_slave", "&C1"},       {"footer1_slave", "&W"},
    {"speed_slave", "+IPR=1200;+IPR=2400;+IPR=4800;+IPR=9600;+IPR=19200"},
    {"footer_str", "I"}};

// The same values marked GSM, which adds the AT+CPIN? query and the PIN handling after
// initialisation.
std::map<std::string, std::string> gsm() {
  auto v = kPlain;
  v["type"] = "GSM";
  return v;
}

constexpr TModemConfigTiming kFast{5, 0, 0};

// Runs f and returns the what() text of any std::exception, or the fixed text "no failure", so a
// check's outcome compares as one string.
std::string failureOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "no failure";
}

// A run of one request against the scripted modem, with the person played by ui.
struct RunFixture : ::testing::Test {
  // Plays the person: it holds the queued PIN answers and records each message box and the wait
  // window's state.
  ScriptedUi ui;
  ScriptedModem modem;

  // Defaults to the computer side, 9600 and one ring on COM3. The factory in run expects port 3,
  // which matches COM3.
  TModemConfigRequest request(std::map<std::string, std::string> values, TModemSide side = TModemSide::Computer,
                              const std::string& speed = "9600", int rings = 1) {
    TModemConfigRequest r;
    r.type = typeOf(std::move(values));
    r.portText = "COM3";
    r.side = side;
    r.speedText = speed;
    r.rings = rings;
    return r;
  }
  // The factory checks the port number taken from COM3 and makes a fresh ScriptedLine at the asked
  // baud for each open. All of them share one modem, so a run that reopens the port keeps one log.
  TModemConfigRun run(TModemConfigRequest r) {
    return TModemConfigRun(std::move(r), [this](std::uint8_t port, std::uint32_t baud) {
      EXPECT_EQ(port, 3);
      return std::make_unique<ScriptedLine>(modem, baud);
    }, kFast);
  }
  // The run as the dialog starts it: true when configured.
  bool configure(TModemConfigRequest r) {
    auto config = run(std::move(r));
    return ConfigureModem(config);
  }
  // Gives each message as "title: text", so a whole sequence of reports and errors compares in one
  // check.
  std::vector<std::string> texts() const {
    std::vector<std::string> t;
    for (const auto& m : ui.messages) t.push_back(m.title + ": " + m.text);
    return t;
  }
};

// Replies of a GSM modem: the SIM's state, and what each PIN command gets.
struct SimScript {
  // The index is asked, capped at the last entry. For example, states {SIM PIN, SIM PUK} give SIM
  // PIN to the first query and SIM PUK to every later one.
  std::vector<std::string> states;  // successive answers to +CPIN?, the last one repeats
  // An entry here wins over the other rules, even for AT+CPIN?. This is how the no-SIM case
  // answers that query with an error.
  std::map<std::string, std::vector<std::string>> replies;  // by command line
  std::size_t asked = 0;

  std::vector<std::string> operator()(const std::string& command) {
    const auto it = replies.find(command);
    if (it != replies.end()) return it->second;
    if (command == "AT+CPIN?") {
      // states must hold at least one entry. asked grows with each query, but the index stops at
      // the last state.
      const std::string& s = states[std::min(asked++, states.size() - 1)];
      return {"\r\n+CPIN: " + s + "\r\n\r\nOK\r\n"};
    }
    return {"\r\nOK\r\n"};
  }
};

// What a GSM modem is sent up to the question for its SIM's state.
std::vector<std::string> withPrefix(std::vector<std::string> rest, TModemSide side = TModemSide::Computer) {
  // On the computer side this is init_master, three bare ATs, init1_master, then the SIM query.
  // The meter side sends init1_slave and init2_slave instead, as kPlain defines them.
  std::vector<std::string> all = {"AT&F", "AT", "AT", "AT", "ATE1V1", "AT+CPIN?"};
  if (side == TModemSide::Meter) all = {"AT&F", "AT", "AT", "AT", "ATE1V1&D0", "AT&C1", "AT+CPIN?"};
  all.insert(all.end(), rest.begin(), rest.end());
  return all;
}

}  // namespace

// Types come out in file order. A section written again in another letter case joins the first
// one, and a missing file gives an empty list.
TEST(ModemsFile, SectionsAreTheTypesInFileOrder) {
  TempDir dir;
  dir.write("modems.cfg",
            "; modem types\r\n[Zeta]\r\nINIT_MASTER=&F\r\n\r\n[Альфа GSM]\r\ntype=GSM\r\n"
            "speed_slave=a;b;c;d;e\r\n[zeta]\r\ninit1_master=E1\r\n[Beta]\r\n");
  const auto types = LoadModemTypes(dir.file("modems.cfg"));
  std::vector<std::string> names;
  for (const auto& t : types) names.push_back(t.name);
  // Not sorted, and a section written twice is one type.
  EXPECT_EQ(names, (std::vector<std::string>{"Zeta", "Альфа GSM", "Beta"}));
  EXPECT_EQ(types[0].Value("init", TModemSide::Computer), "&F");  // keys in any letter case
  // E1 comes from the later [zeta] section, so a repeated section adds its keys to the first.
  EXPECT_EQ(types[0].Value("init1", TModemSide::Computer), "E1");
  // Here Zeta has no init_slave key, so the meter side's value is empty.
  EXPECT_EQ(types[0].Value("init", TModemSide::Meter), "");
  EXPECT_TRUE(types[1].IsGsm());
  EXPECT_FALSE(types[0].IsGsm());
  EXPECT_TRUE(LoadModemTypes(dir.file("none.cfg")).empty());
}

// Reads the modems.cfg shipped with the program through a path fixed at build time. Each type must
// pass the check on both sides at 9600 and offer all five speeds.
TEST(ModemsFile, ShippedTypesAreUsableOnBothSides) {
  const auto types = LoadModemTypes(MODEMS_CFG_PATH);
  ASSERT_GE(types.size(), 2u);
  EXPECT_FALSE(types[0].IsGsm());
  EXPECT_TRUE(types[1].IsGsm());
  for (const auto& type : types) {
    for (const auto side : {TModemSide::Computer, TModemSide::Meter}) {
      SCOPED_TRACE(type.name);
      TModemConfigRequest r;
      r.type = type;
      r.side = side;
      r.speedText = "9600";
      EXPECT_EQ(failureOf([&] { CheckModemConfig(r); }), "no failure");
      EXPECT_FALSE(type.Value("init", side).empty());
    }
    EXPECT_EQ(OfferedSpeeds(SplitSpeedSlave(type.Value("speed_slave"))).size(), 5u);
    EXPECT_FALSE(type.Value("footer_str").empty());
  }
}

// Elements split at ';' or a blank and are trimmed, while empty elements are kept. A quoted
// element is read whole, with a doubled quote standing for one quote.
TEST(ModemsFile, SpeedSlaveElements) {
  using V = std::vector<std::string>;
  const std::pair<const char*, V> cases[] = {
      {"+IPR=1200;+IPR=2400;+IPR=4800;+IPR=9600;+IPR=19200",
       {"+IPR=1200", "+IPR=2400", "+IPR=4800", "+IPR=9600", "+IPR=19200"}},
      {"a ; b;  c ;d ;e", {"a", "b", "c", "d", "e"}},     // blanks around separators
      {";;c;d;e", {"", "", "c", "d", "e"}},               // empty elements
      {"a;b;c;d", {"a", "b", "c", "d"}},                  // four
      {"a;b;c;d;", {"a", "b", "c", "d", ""}},             // the last one empty
      {"\"+IPR=1200 &W\";b;c;d;e", {"+IPR=1200 &W", "b", "c", "d", "e"}},  // quoted, with a blank
      {"a b;c;d;e", {"a", "b", "c", "d", "e"}},           // a blank ends an element too
      {"\"say \"\"hi\"\"\";b", {"say \"hi\"", "b"}},
      {"", {}},
  };
  for (const auto& [text, elements] : cases) EXPECT_EQ(SplitSpeedSlave(text), elements) << text;
  // The five positions map to 1200 up to 19200, and empty elements are dropped: ";;c;d;e" keeps
  // positions 3 to 5, which are 4800, 9600 and 19200. A four-element list offers nothing.
  EXPECT_EQ(OfferedSpeeds(SplitSpeedSlave(";;c;d;e")), (V{"4800", "9600", "19200"}));
  EXPECT_EQ(OfferedSpeeds(SplitSpeedSlave("a;b;c;d")), V{});
}

TEST(ModemConfigModel, TypesSpeedsAndSides) {
  TempDir dir;
  dir.write("modems.cfg",
            "[Full]\r\nspeed_slave=a;b;c;d;e\r\n[Upper three]\r\nspeed_slave=;;c;d;e\r\n"
            "[Four]\r\nspeed_slave=a;b;c;d\r\n");
  // Before Open the model offers all five speeds and selects 9600, at index 3.
  TModemConfigModel m;
  EXPECT_EQ(m.Speeds(), (std::vector<std::string>{"1200", "2400", "4800", "9600", "19200"}));
  EXPECT_EQ(m.SpeedText(), "9600");
  EXPECT_EQ(m.Open({"COM1", "COM4"}, dir.file("modems.cfg")), "");
  EXPECT_EQ(m.TypeNames(), (std::vector<std::string>{"Full", "Upper three", "Four"}));
  EXPECT_EQ(m.TypeIndex(), 0);
  EXPECT_EQ(m.PortIndex(), 0);
  EXPECT_EQ(m.SpeedIndex(), 3);
  EXPECT_FALSE(m.RingsEnabled());

  // The fourth entry of three does not exist: no speed is chosen until the person picks one.
  EXPECT_EQ(m.SelectType(1), "");
  EXPECT_EQ(m.Speeds(), (std::vector<std::string>{"4800", "9600", "19200"}));
  EXPECT_EQ(m.SpeedText(), "");
  EXPECT_EQ(m.SpeedIndex(), -1);
  // The index is looked up in the shorter list, where 19200 is third, so index 2.
  m.SetSpeedText("19200");
  EXPECT_EQ(m.SpeedIndex(), 2);

  // Four elements: said at once, the list stays, and the run would refuse the type.
  EXPECT_EQ(m.SelectType(2), kBrokenModemsFile);
  EXPECT_EQ(m.Speeds(), (std::vector<std::string>{"4800", "9600", "19200"}));
  EXPECT_EQ(m.TypeIndex(), 2);
  EXPECT_EQ(failureOf([&] { CheckModemConfig(m.Request()); }), kBrokenModemsFile);

  // Only the meter side turns on the rings choice.
  m.SelectSide(TModemSide::Meter);
  EXPECT_TRUE(m.RingsEnabled());
  m.SelectRings(3);
  m.SelectPort(1);
  const auto r = m.Request();
  EXPECT_EQ(r.portText, "COM4");
  EXPECT_EQ(r.rings, 3);
  EXPECT_EQ(r.side, TModemSide::Meter);
  EXPECT_EQ(r.type->name, "Four");
}

// Without the file, Open returns the broken-file message and Request carries no type, so the check
// refuses the run.
TEST(ModemConfigModel, WithoutModemsCfgThereIsNoTypeAndNoRun) {
  TempDir dir;
  TModemConfigModel m;
  EXPECT_EQ(m.Open({"COM1"}, dir.file("modems.cfg")), kBrokenModemsFile);
  EXPECT_TRUE(m.TypeNames().empty());
  EXPECT_EQ(failureOf([&] { CheckModemConfig(m.Request()); }), kBrokenModemsFile);
}

// The computer side takes any whole number within limits, with 99 too low and 115201 too high. The
// meter side takes only speeds its type offers. init_speed needs auto_speed and a whole value
// above 0 and at most 115200.
TEST(ModemConfigCheck, TypeAndSpeedRules) {
  struct Case {
    const char* what;
    std::map<std::string, std::string> changes;
    TModemSide side;
    const char* speed;
    const char* error;  // "" = accepted
  };
  const Case cases[] = {
      {"computer side, any whole speed", {}, TModemSide::Computer, "57600", ""},
      {"computer side, not a number", {}, TModemSide::Computer, "96OO", kModemSpeedError},
      {"computer side, too slow", {}, TModemSide::Computer, "99", kModemSpeedError},
      {"computer side, too fast", {}, TModemSide::Computer, "115201", kModemSpeedError},
      {"meter side, an offered speed", {}, TModemSide::Meter, "19200", ""},
      {"meter side, 12000 is not 1200", {}, TModemSide::Meter, "12000", kModemSpeedError},
      {"meter side, a speed it does not offer", {{"speed_slave", ";b;c;d;e"}}, TModemSide::Meter, "1200",
       kModemSpeedError},
      {"meter side, 57600 is not on the list", {}, TModemSide::Meter, "57600", kModemSpeedError},
      {"four speed_slave elements", {{"speed_slave", "a;b;c;d"}}, TModemSide::Computer, "9600", kBrokenModemsFile},
      {"no speed_slave", {{"speed_slave", ""}}, TModemSide::Computer, "9600", kBrokenModemsFile},
      {"init_speed with auto_speed", {{"init_speed", "115200"}, {"auto_speed", "+IPR=0"}}, TModemSide::Computer,
       "9600", ""},
      {"init_speed without auto_speed", {{"init_speed", "115200"}}, TModemSide::Computer, "9600",
       kBrokenModemsFile},
      {"init_speed 0", {{"init_speed", "0"}, {"auto_speed", "+IPR=0"}}, TModemSide::Computer, "9600",
       kBrokenModemsFile},
      {"init_speed not a number", {{"init_speed", "fast"}, {"auto_speed", "+IPR=0"}}, TModemSide::Computer, "9600",
       kBrokenModemsFile},
      {"init_speed above 115200", {{"init_speed", "230400"}, {"auto_speed", "+IPR=0"}}, TModemSide::Computer,
       "9600", kBrokenModemsFile},
  };
  for (const auto& c : cases) {
    auto values = kPlain;
    for (const auto& [k, v] : c.changes) values[k] = v;
    TModemConfigRequest r;
    r.type = typeOf(values);
    r.side = c.side;
    r.speedText = c.speed;
    EXPECT_EQ(failureOf([&] { CheckModemConfig(r); }), *c.error ? c.error : "no failure") << c.what;
  }
  // Takes the number after COM, and returns 1 for text without usable digits, for another prefix,
  // or for COM300.
  EXPECT_EQ(ModemPortNumber("COM12"), 12);
  EXPECT_EQ(ModemPortNumber("ttyS0"), 1);
  EXPECT_EQ(ModemPortNumber("COM"), 1);
  EXPECT_EQ(ModemPortNumber("COM300"), 1);
}

// The check fails first, so no port opens and releaseLink is never called, and the existing
// connection stays as it was.
TEST_F(RunFixture, AFailedCheckOpensNoPortAndKeepsTheMainLink) {
  bool released = false;
  auto config = run(request(kPlain, TModemSide::Meter, "12000"));
  config.releaseLink = [&] { released = true; };
  EXPECT_FALSE(ConfigureModem(config));
  EXPECT_EQ(texts(), (std::vector<std::string>{"Ошибка: Ошибка задания параметров модема"}));
  EXPECT_EQ(modem.opens, 0);
  EXPECT_FALSE(released);
}

TEST_F(RunFixture, ComputerSide) {
  bool releasedBeforeOpen = false;
  auto config = run(request(kPlain));
  // Records, at the moment the link is released, that no port was open yet and that the wait
  // window was already showing.
  config.releaseLink = [&] { releasedBeforeOpen = modem.opens == 0 && ui.waitExists(); };
  bool cancellable = true;
  std::string status;
  // Samples the wait window from inside the modem, that is, while a command is being answered.
  modem.reply = [&](const std::string&) {
    cancellable = ui.waitCancellable();
    status = ui.waitStatus();
    return std::vector<std::string>{"\r\nOK\r\n"};
  };
  EXPECT_TRUE(ConfigureModem(config));
  EXPECT_TRUE(releasedBeforeOpen);
  EXPECT_FALSE(cancellable);  // the wait window has no "Отмена"
  EXPECT_EQ(status, "Конфигурирование модема ...");
  // Only closed at the end: never "+++" or ATH to a modem in command mode.
  EXPECT_EQ(modem.log, (std::vector<std::string>{"open 9600", "AT&F", "AT", "AT", "AT", "ATE1V1", "ATI", "close"}));
  EXPECT_EQ(texts(), (std::vector<std::string>{"Отчет: Модем сконфигурирован для подключения к компьютеру"}));
  EXPECT_FALSE(ui.waitExists());
}

// The meter side adds init2_slave, the speed_slave element for 9600, ATS0 with the ring count, and
// footer1_slave &W, all before the ATI footer.
TEST_F(RunFixture, MeterSideAt9600WithThreeRings) {
  EXPECT_TRUE(configure(request(kPlain, TModemSide::Meter, "9600", 3)));
  EXPECT_EQ(modem.log, (std::vector<std::string>{"open 9600", "AT&F", "AT", "AT", "AT", "ATE1V1&D0", "AT&C1",
                                                 "AT+IPR=9600", "ATS0=3", "AT&W", "ATI", "close"}));
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].title, "Отчет");
  EXPECT_EQ(ui.messages[0].text,
            "Модем сконфигурирован для подключения к электросчетчику \nсо следующими параметрами последовательного "
            "порта:\n \n\tТип интерфейса: \tRS232 \n\tСкорость обмена:\t9600 \n\tВид паритета: \tбез паритета "
            "\n\tЧисло стоп-бит: \t1");
}

// init_speed gets its own open and close before the main session. auto_speed is sent at 115200,
// then the port reopens at the chosen 19200.
TEST_F(RunFixture, InitSpeedComesFirstAtItsOwnSpeed) {
  auto values = kPlain;
  values["init_speed"] = "115200";
  values["auto_speed"] = "+IPR=0";
  EXPECT_TRUE(configure(request(values, TModemSide::Computer, "19200")));
  EXPECT_EQ(modem.log, (std::vector<std::string>{"open 115200", "AT+IPR=0", "close", "open 19200", "AT&F", "AT",
                                                 "AT", "AT", "ATE1V1", "ATI", "close"}));
}

// Each case ends in one error message, the port closed, and no wait window left behind.
TEST_F(RunFixture, ModemFailuresEndTheRunAndCloseThePort) {
  struct Case {
    const char* what;
    std::function<std::vector<std::string>(const std::string&)> reply;
    std::map<std::string, std::string> changes;
    const char* error;
    std::vector<std::string> log;
  };
  const Case cases[] = {
      {"&F refused",
       [](const std::string& c) { return std::vector<std::string>{c == "AT&F" ? "\r\nERROR\r\n" : "\r\nOK\r\n"}; },
       {},
       "Ошибка в строке запроса к модему: &F",
       {"open 9600", "AT&F", "close"}},
      {"a silent modem", [](const std::string&) { return std::vector<std::string>{}; }, {}, "Нет связи с модемом",
       {"open 9600", "AT&F", "close"}},
      {"no init_master: an empty command only listens", [](const std::string&) { return std::vector<std::string>{}; },
       {{"init_master", ""}}, "Нет связи с модемом", {"open 9600", "close"}},
      {"bare ATs unanswered, the rest refused",
       [](const std::string& c) {
         // Bare ATs get nothing, AT&F gets OK and every other command gets "4\r". The log shows
         // the unanswered ATs do not stop the run, but the refused E1V1 does.
         return c == "AT" ? std::vector<std::string>{} : std::vector<std::string>{c == "AT&F" ? "\r\nOK\r\n" : "4\r"};
       },
       {},
       "Ошибка в строке запроса к модему: E1V1",
       {"open 9600", "AT&F", "AT", "AT", "AT", "ATE1V1", "close"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh modem for each case, so opens, the log and queued pieces do not carry over.
    modem = ScriptedModem{};
    modem.echo = false;
    modem.reply = c.reply;
    ui.messages.clear();
    auto values = kPlain;
    for (const auto& [k, v] : c.changes) values[k] = v;
    EXPECT_FALSE(configure(request(values)));
    EXPECT_EQ(texts(), (std::vector<std::string>{std::string("Ошибка: ") + c.error}));
    EXPECT_EQ(modem.log, c.log);
    EXPECT_FALSE(ui.waitExists());
  }
}

TEST_F(RunFixture, RepliesInPiecesLateOrNumeric) {
  // The first +CPIN? is answered in pieces, its state cut in two and the OK coming later.
  // Before it, the modem repeats the OK of ATE1V1 late: the purge before each command
  // keeps that from being taken for the reply to +CPIN?.
  int asked = 0;
  // Counts AT+CPIN? queries, so only the first answer comes in split pieces.
  modem.reply = [&](const std::string& c) -> std::vector<std::string> {
    if (c == "AT+CPIN?" && asked++ == 0) return {"\r\n+CPIN: SIM", " PIN\r\n", "\r\nOK\r\n"};
    if (c == "AT+CPIN?") return {"\r\n+CPIN: SIM PIN\r\n\r\nOK\r\n"};
    if (c == "AT+CPIN=1111") return {"\r\n+CME ERROR: 16\r\n"};
    if (c == "ATE1V1") return {"0\r", "\r\nOK\r\n"};  // numeric, then a late duplicate
    return {"\r\nOK\r\n"};
  };
  // The person types 1111, then cancels at the second prompt.
  ui.secrets = {"1111", std::nullopt};
  EXPECT_FALSE(configure(request(gsm())));
  // The wrong PIN was taken as wrong: the PIN box came back with it.
  EXPECT_EQ(ui.secretOffers, (std::vector<std::string>{"PIN код|", "PIN код|1111"}));
  EXPECT_EQ(texts(), (std::vector<std::string>{"Ошибка: Ошибка при вводе PIN кода. Повторите еще раз !",
                                               "Ошибка: Пользователь отказался от ввода PIN кода"}));
}

TEST_F(RunFixture, ReadySimWithoutLockGetsNoPin) {
  // The lock query answers 0, so no PIN is asked for and the run goes straight on to ATI.
  SimScript sim{{"READY"}, {{"AT+CLCK=\"SC\",2", {"\r\n+CLCK: 0\r\n\r\nOK\r\n"}}}};
  // std::ref keeps sim itself inside the std::function, so its asked counter advances on the
  // object the test holds rather than on a copy.
  modem.reply = std::ref(sim);
  EXPECT_TRUE(configure(request(gsm())));
  EXPECT_EQ(modem.commands(), withPrefix({"AT+CLCK=\"SC\",2", "ATI"}));
}

TEST_F(RunFixture, ReadySimWhoseQueryIsUnknownKeepsItsSim) {
  // An ERROR to the lock query does not stop the run: it succeeds without asking for a PIN.
  SimScript sim{{"READY"}, {{"AT+CLCK=\"SC\",2", {"\r\nERROR\r\n"}}}};
  modem.reply = std::ref(sim);
  EXPECT_TRUE(configure(request(gsm())));
  EXPECT_EQ(modem.commands(), withPrefix({"AT+CLCK=\"SC\",2", "ATI"}));
}

// With the lock on, a PIN switches it off. The first PIN is rejected, the state is asked again,
// and the second PIN gets the default OK.
TEST_F(RunFixture, ReadySimWithItsLockOnGetsThePinSoTheModemStartsAlone) {
  SimScript sim{{"READY"},
                {{"AT+CLCK=\"SC\",2", {"\r\n+CLCK: 1\r\n\r\nOK\r\n"}},
                 {"AT+CLCK=\"SC\",0,1111", {"\r\n+CME ERROR: 16\r\n"}}}};
  modem.reply = std::ref(sim);
  ui.secrets = {"1111", "2468"};
  EXPECT_TRUE(configure(request(gsm(), TModemSide::Meter, "9600", 2)));
  EXPECT_EQ(modem.commands(),
            withPrefix({"AT+CLCK=\"SC\",2", "AT+CLCK=\"SC\",0,1111", "AT+CPIN?", "AT+CLCK=\"SC\",0,2468",
                        "AT+IPR=9600", "ATS0=2", "AT&W", "ATI"},
                       TModemSide::Meter));
}

TEST_F(RunFixture, SimPinWithAWrongPinFirst) {
  SimScript sim{{"SIM PIN"}, {{"AT+CPIN=1111", {"\r\n+CME ERROR: 16\r\n"}}}};
  modem.reply = std::ref(sim);
  // Not digits, too short, then the wrong PIN; the same wrong PIN again, then the right one.
  ui.secrets = {"12a4", "123", "1111", " 1111", "1234"};
  EXPECT_TRUE(configure(request(gsm(), TModemSide::Meter, "9600", 3)));
  // Malformed entries never reach the modem. " 1111" is recognised as the PIN just rejected and is
  // not sent. Only 1111 and 1234 go to the modem, and the accepted PIN then switches the lock off.
  EXPECT_EQ(modem.commands(), withPrefix({"AT+CPIN=1111", "AT+CPIN?", "AT+CPIN=1234", "AT+CLCK=\"SC\",0,1234",
                                          "AT+IPR=9600", "ATS0=3", "AT&W", "ATI"},
                                         TModemSide::Meter));
  // Each new prompt is filled with the previous entry, shown after '|'.
  EXPECT_EQ(ui.secretOffers, (std::vector<std::string>{"PIN код|", "PIN код|12a4", "PIN код|123", "PIN код|1111",
                                                       "PIN код| 1111"}));
  EXPECT_EQ(texts(), (std::vector<std::string>{
                         "Ошибка: PIN код - это от 4 до 8 цифр. Повторите еще раз !",
                         "Ошибка: PIN код - это от 4 до 8 цифр. Повторите еще раз !",
                         "Ошибка: Ошибка при вводе PIN кода. Повторите еще раз !",
                         "Ошибка: Этот PIN код модем только что отклонил. Исправьте его и повторите еще раз !",
                         "Отчет: " + ModemReport(TModemSide::Meter, 9600)}));
}

// Every case fails after at most two PIN attempts and ends with the port closed.
TEST_F(RunFixture, PinFailuresNeverLockTheSim) {
  struct Case {
    const char* what;
    SimScript sim;
    std::deque<std::optional<std::string>> typed;
    const char* error;
    std::vector<std::string> after;  // commands after the prefix
  };
  const Case cases[] = {
      {"PUK after a rejection",
       {{"SIM PIN", "SIM PUK"}, {{"AT+CPIN=1111", {"\r\n+CME ERROR: 16\r\n"}}}},
       {"1111"},
       kSimProblem,
       {"AT+CPIN=1111", "AT+CPIN?"}},
      {"two rejections: no third try",
       {{"SIM PIN"}, {{"AT+CPIN=1111", {"\r\nERROR\r\n"}}, {"AT+CPIN=2222", {"\r\nERROR\r\n"}}}},
       {"1111", "2222"},
       kPinRejectedTwice,
       {"AT+CPIN=1111", "AT+CPIN?", "AT+CPIN=2222", "AT+CPIN?"}},
      {"cancel at the prompt", {{"SIM PIN"}, {}}, {std::nullopt}, kPinRefusedByUser, {}},
      {"the lock cannot be switched off",
       {{"SIM PIN"}, {{"AT+CLCK=\"SC\",0,1234", {"\r\n+CME ERROR: 3\r\n"}}}},
       {"1234"},
       kPinLockNotOff,
       {"AT+CPIN=1234", "AT+CLCK=\"SC\",0,1234"}},
      {"the lock query refused for another reason than the PIN",
       {{"READY"}, {{"AT+CLCK=\"SC\",2", {"\r\n+CLCK: 1\r\n\r\nOK\r\n"}}, {"AT+CLCK=\"SC\",0,1234", {"\r\nERROR\r\n"}}}},
       {"1234"},
       kPinLockNotOff,
       {"AT+CLCK=\"SC\",2", "AT+CLCK=\"SC\",0,1234"}},
      {"no SIM", {{"SIM PIN"}, {{"AT+CPIN?", {"\r\n+CME ERROR: 10\r\n"}}}}, {}, kSimProblem, {}},
      {"SIM PIN2 is not SIM PIN", {{"SIM PIN2"}, {}}, {}, kSimProblem, {}},
      {"PH-SIM PIN is not SIM PIN", {{"PH-SIM PIN"}, {}}, {}, kSimProblem, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    modem = ScriptedModem{};
    ui.messages.clear();
    // A copy for each case, because the cases array is const while the script's counter must
    // change.
    SimScript sim = c.sim;
    modem.reply = std::ref(sim);
    ui.secrets = c.typed;
    EXPECT_FALSE(configure(request(gsm())));
    EXPECT_EQ(modem.commands(), withPrefix(c.after));
    ASSERT_FALSE(ui.messages.empty());
    EXPECT_EQ(ui.messages.back().text, c.error);
    EXPECT_EQ(modem.log.back(), "close");
    // No PIN shows in a message.
    for (const auto& m : ui.messages)
      for (const auto& pin : c.typed) {
        if (!pin) continue;
        EXPECT_EQ(m.text.find(*pin), std::string::npos) << m.text;
      }
  }
}

// Reading stops at a final result. OK or a numeric 0 counts as Ok and an error line as Error,
// while any other ending, even OK2, leaves None. The echo and blank lines are left out of lines.
TEST(AtLine, ReadsUpToTheFinalResult) {
  struct Case {
    const char* what;
    std::vector<std::string> pieces;
    AtResult result;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"echo, then words", {"AT+CPIN?\r", "\r\n+CPIN: READY\r\n\r\nOK\r\n"}, AtResult::Ok, {"+CPIN: READY", "OK"}},
      {"echo and numeric result at once", {"AT+CPIN?\r+CPIN: READY\r\n0\r"}, AtResult::Ok, {"+CPIN: READY", "0"}},
      {"OK in two pieces", {"\r\nO", "K\r\n"}, AtResult::Ok, {"OK"}},
      {"the final result later", {"\r\n+CPIN: SIM PIN\r\n", "\r\nOK\r\n"}, AtResult::Ok,
       {"+CPIN: SIM PIN", "OK"}},
      {"an error with its code", {"\r\n+CME ERROR: 16\r\n"}, AtResult::Error, {"+CME ERROR: 16"}},
      {"no final result at all", {"\r\n+CPIN: READY\r\n"}, AtResult::None, {"+CPIN: READY"}},
      {"OK is not OK2", {"\r\nOK2\r\n"}, AtResult::None, {"OK2"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedModem modem;
    modem.echo = false;
    modem.reply = [&](const std::string&) { return c.pieces; };
    ScriptedLine line(modem, 9600);
    TAtLine at(line, 0);
    // The text after AT is passed in, so the scripted modem sees AT+CPIN? and answers with the
    // case's pieces.
    const TAtReply reply = at.Command("+CPIN?", 5);
    EXPECT_EQ(reply.result, c.result);
    EXPECT_EQ(reply.lines, c.lines);
  }
}
