// The CLOU bench: place arithmetic, the UDP port against a bench server played by the
// test, and the place selection against a control program played by the test.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "BenchPlace.h"
#include "Clock.h"
#include "ClouSocketPort.h"
#include "Connection.h"
#include "Description.h"
#include "IniFile.h"
#include "LoopbackPeers.h"
#include "ScriptedUi.h"
#include "TempDir.h"

namespace {

// One row of the place table: the place number and the two [clou] ports written to the settings,
// then the remote port, set-up local port, frame local port and place within its bench that
// BenchAddressFor must give.
struct BenchCase {
  int place;
  int serverPort, bindPort;
  int remote, init, work, inBench;
};

// Base of local ports for this test process, away from other tests running beside it.
int basePort() { return 40000 + (::getpid() % 5000) * 4; }

}  // namespace

TEST(Bench, PlaceArithmetic) {
  TempDir dir;
  const BenchCase table[] = {
      {5, 10003, 20000, 10003, 20009, 20008, 5},
      {37, 10003, 30000, 10003, 30009, 30008, 5},  // second bench
      {1, 0, 20000, 20000, 0, 20001, 1},           // no server port: no set-up command
  };
  for (const auto& c : table) {
    // Places above 32 read their keys with the suffix "2", so place 37 reads server_port2 and
    // bind_port2 and comes out as place 5 of the second bench, with the same ports as place 5 of
    // the first.
    const std::string n = c.place > 32 ? "2" : "";
    dir.write("s.cfg", "[clou]\nserver_ip_adr" + n + "=127.0.0.1\nserver_port" + n + "=" + std::to_string(c.serverPort) +
                           "\nbind_port" + n + "=" + std::to_string(c.bindPort) + "\n");
    // The settings file is rewritten for each row, so a row never sees keys left by the one before
    // it.
    const auto a = BenchAddressFor(c.place, TIniFile(dir.file("s.cfg")));
    EXPECT_EQ(std::vector<int>({a.remotePort, a.initLocalPort, a.workLocalPort, a.placeInBench}),
              std::vector<int>({c.remote, c.init, c.work, c.inBench}))
        << c.place;
  }
  // Defaults: place 5 sends from 20009 (set-up) and 20008 (frames) to port 10003.
  const auto d = BenchAddressFor(5, TIniFile(dir.file("none.cfg")));
  EXPECT_EQ(std::vector<int>({d.remotePort, d.initLocalPort, d.workLocalPort}), std::vector<int>({10003, 20009, 20008}));
  TSerialParams p;
  p.baud = 2400;
  p.parity = kParityEven;
  EXPECT_EQ(BenchInitCommand(p), "init 2400 e 8 1");
  // A description of "0" makes the constructor itself throw, before any Open.
  EXPECT_THROW(TClouSocketPort("0", TIniFile(dir.file("none.cfg"))), std::runtime_error);
}

TEST(Bench, SetsTheLineUpTwiceThenExchangesDatagrams) {
  ScriptedUi ui;
  TempDir dir;
  UdpPeer server;
  // basePort spreads ports by process id, four per process, so test processes running side by side
  // bind different local ports.
  const int base = basePort();
  dir.write("s.cfg", "[clou]\nserver_ip_adr=127.0.0.1\nserver_port=" + std::to_string(server.port()) +
                         "\nbind_port=" + std::to_string(base) + "\n");
  // Description "2,9600" is place 2 at 9600 baud; with bind_port base, set-up datagrams come from
  // base+3 and frames from base+2.
  TClouSocketPort port("2,9600", TIniFile(dir.file("s.cfg")));
  ASSERT_EQ(port.Open(), 0);
  // Open sends the set-up command twice, and the one-second receive collects both datagrams.
  const auto init = server.receive(1000);
  ASSERT_EQ(init.size(), 2u);
  for (const auto& d : init) {
    EXPECT_EQ(d.bytes, "init 9600 n 8 1");
    EXPECT_EQ(d.fromPort, base + 3);
  }
  const std::uint8_t frame[] = {1, 3, 0, 0, 0, 0, 0xCA, 0x45};
  EXPECT_EQ(port.Write(frame, 8), 8);
  const auto framed = server.receive(1000);
  ASSERT_EQ(framed.size(), 1u);
  EXPECT_EQ(framed[0].fromPort, base + 2);
  server.sendTo(static_cast<std::uint16_t>(base + 2), "abc");
  server.sendTo(static_cast<std::uint16_t>(base + 2), "defg");
  std::uint8_t buf[5];
  EXPECT_EQ(port.Read(buf, sizeof buf, 500), 5);  // the second datagram fills the room left
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 5), "abcde");
  // The "g" left over from the second datagram is not returned later: the next read waits out its
  // full 300 ms and gives 0.
  const auto t0 = monotonicMs();
  EXPECT_EQ(port.Read(buf, sizeof buf, 300), 0);
  EXPECT_GE(monotonicMs() - t0, 300);
}

TEST(Bench, BusyLocalPortIsABindError) {
  ScriptedUi ui;
  TempDir dir;
  // The squatter holds base, the frame port of place 1 when server_port is 0 and bind_port is
  // base-1 (the table gives 20001 for bind port 20000), so Open must fail there and name that
  // port.
  const int base = basePort() + 2;
  UdpPeer squatter(static_cast<std::uint16_t>(base));  // the work port of place 1 with server port 0
  dir.write("s.cfg", "[clou]\nserver_port=0\nbind_port=" + std::to_string(base - 1) + "\n");
  TClouSocketPort port("1", TIniFile(dir.file("s.cfg")));
  try {
    port.Open();
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "Ошибка подключения сокета к логическому порту: " + std::to_string(base));
  }
}

namespace {

// The bench control program: answers "select N" on its socket with what the test says.
class ControlProgram {
 public:
  // Binds a Unix datagram socket at the path BenchControlSocketPath gives for the title and
  // answers from its own thread until destroyed.
  ControlProgram(const std::string& title, std::function<std::string(int)> answer) : path_(BenchControlSocketPath(title)) {
    // The folder is created and a socket file left from an earlier run is removed, since bind
    // fails on a path that already exists.
    std::filesystem::create_directories(std::filesystem::path(path_).parent_path());
    ::unlink(path_.c_str());
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    path_.copy(a.sun_path, path_.size());
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) throw std::runtime_error("bind " + path_);
    thread_ = std::thread([this, answer] {
      while (!stop_) {
        char buf[64];
        sockaddr_un from{};
        socklen_t len = sizeof from;
        // The 20 ms receive timeout makes the loop look at stop_ at least that often, so the
        // destructor's join returns soon after.
        timeval tv{0, 20000};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        const ssize_t n = ::recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
        if (n <= 0) continue;
        requests.push_back(std::string(buf, static_cast<std::size_t>(n)));
        // A request reads "select N", so the number starts after its first seven characters; the
        // callback's reply goes back to the sender's address, and an empty reply sends nothing.
        const std::string reply = answer(std::atoi(buf + 7));
        if (!reply.empty()) ::sendto(fd_, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), len);
      }
    });
  }
  ~ControlProgram() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
    ::unlink(path_.c_str());
  }
  // Every datagram received, in order of arrival.
  std::vector<std::string> requests;

 private:
  std::string path_;
  int fd_ = -1;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

struct SelectFixture : ::testing::Test {
  TempDir home;
  ScopedProgramFolder folder{home.path()};
  ScriptedUi ui;
  // The process id gives each test process its own title, so each one asks for its own control
  // socket.
  std::string title = "Стенд теста " + std::to_string(::getpid());
  // clou_timeout=1 makes a silent control program cost one second per selection.
  void SetUp() override {
    ::setenv("XDG_RUNTIME_DIR", home.path().c_str(), 1);
    home.write("zpr417.cfg", "[common]\nclou_title=" + title + "\nclou_timeout=1\n");
  }
  void TearDown() override { ::unsetenv("XDG_RUNTIME_DIR"); }
  // Returns the text of whatever SelectBenchPlace throws, or "selected" when it throws nothing.
  std::string selectError(const std::string& name) {
    try {
      SelectBenchPlace(name);
    } catch (const std::exception& e) {
      return e.what();
    }
    return "selected";
  }
};

}  // namespace

TEST_F(SelectFixture, AnswersOfTheControlProgram) {
  std::string reply;
  // An empty reply echoes the requested place, which SelectBenchPlace accepts; any other reply is
  // sent as it stands.
  ControlProgram program(title, [&](int place) { return reply.empty() ? std::to_string(place) : reply; });
  const std::pair<std::string, std::string> table[] = {
      {"", "selected"},
      {"0", "Не открыто окно прямого управления стендом в программе CHECK.EXE управления CLOU"},
      {"-1", "Неверный номер места 7 в программе CHECK.EXE управления CLOU"},
      {"-2", "Ошибка установки места 7 в программе CHECK.EXE управления CLOU"},
      {"99", "Неопределенная ошибка установки места 7 в программе CHECK.EXE управления CLOU"},
  };
  for (const auto& [answer, text] : table) {
    reply = answer;
    EXPECT_EQ(selectError("CLOU_7"), text) << answer;
  }
  EXPECT_EQ(program.requests.front(), "select 7");
  // Digits up to the first other character.
  reply.clear();
  EXPECT_EQ(selectError("CLOU_12a3"), "selected");
  EXPECT_EQ(program.requests.back(), "select 12");
  // With no digits after "CLOU_", the message names the text x itself as the place.
  EXPECT_EQ(selectError("CLOU_x"), "Неверный номер места x в программе CHECK.EXE управления CLOU");
}

TEST_F(SelectFixture, SilentOrMissingControlProgram) {
  {
    ControlProgram silent(title, [](int) { return std::string(); });
    const auto t0 = monotonicMs();
    // A program that never replies makes selection wait the whole timeout and then report the
    // place number as wrong.
    EXPECT_EQ(selectError("CLOU_3"), "Неверный номер места 3 в программе CHECK.EXE управления CLOU");
    EXPECT_GE(monotonicMs() - t0, 1000);  // clou_timeout = 1 s
  }
  // Once the scope closes, the socket file is removed and selection reports that no control
  // program is found.
  EXPECT_EQ(selectError("CLOU_3"), "Не найдена программа CHECK.EXE управления CLOU");
  // Without a configured title the two usual titles are tried.
  home.write("zpr417.cfg", "[common]\nclou_timeout=1\n");
  // Only one of the two usual titles is served here, and selection still succeeds through it.
  ControlProgram usual("Поверка электросчетчиков", [](int place) { return std::to_string(place); });
  EXPECT_EQ(selectError("CLOU_4"), "selected");
}

TEST_F(SelectFixture, ConnectAsksBeforeItOpensTheBenchPort) {
  ControlProgram program(title, [](int) { return std::string("-2"); });
  TConnection c;
  EXPECT_THROW(
      {
        try {
          ConnectDescription(c, "CLOU_9=CLOU(9)");
        } catch (const std::runtime_error& e) {
          // The "-2" answer comes out of ConnectDescription as the same selection error text that
          // SelectBenchPlace gives.
          EXPECT_STREQ(e.what(), "Ошибка установки места 9 в программе CHECK.EXE управления CLOU");
          throw;
        }
      },
      std::runtime_error);
  // Even though the connection failed, c.Port already holds a port of the CLOU type.
  EXPECT_EQ(c.Port->PortType(), kPortClou);
}
