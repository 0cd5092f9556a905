// The dial-up modem port: reply classification, the AT dialogue against a modem played
// by the test on a pty, and the call that is always hung up.
#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

#include "Clock.h"
#include "Modem.h"
#include "ScriptedUi.h"
#include "TempDir.h"

// ClassifyDialReply maps a CONNECT with a speed to Connected and RINGING to Ringing, and treats OK
// as Other. For each of the four line errors it throws std::runtime_error, whose text is the
// message listed next to that reply.
TEST(Modem, DialReplies) {
  EXPECT_EQ(ClassifyDialReply("CONNECT 9600"), DialReply::Connected);
  EXPECT_EQ(ClassifyDialReply("RINGING"), DialReply::Ringing);
  EXPECT_EQ(ClassifyDialReply("OK"), DialReply::Other);
  const std::pair<const char*, const char*> errors[] = {{"NO CARRIER", "Нет связи с удаленным модемом"},
                                                        {"BUSY", "Телефонная линия занята"},
                                                        {"NO DIAL TONE", "Модем не подключен к телефонной линии"},
                                                        {"ERROR", "Ошибка при наборе номера абонента"}};
  for (const auto& [reply, text] : errors) {
    try {
      ClassifyDialReply(reply);
      // This is reached only when an error reply did not throw, and the reply is printed so the
      // failing row is known.
      ADD_FAILURE() << reply;
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), text);
    }
  }
}

namespace {

// A modem on the far side of a pty: each command line gets the replies the test gives.
class FakeModem {
 public:
  // The pty slave is closed at once, so the port under test opens it again by path through the
  // COM4 link under home/ports. The reader thread starts last, after master_ is set.
  explicit FakeModem(const std::string& home) {
    int slave = -1;
    char name[256];
    if (::openpty(&master_, &slave, name, nullptr, nullptr) != 0) throw std::runtime_error("openpty");
    ::close(slave);
    std::filesystem::create_directories(home + "/ports");
    std::filesystem::create_symlink(name, home + "/ports/COM4");
    thread_ = std::thread([this] { run(); });
  }
  // stop_ is set before the join because run checks it only between its 10 ms polls. master_ is
  // closed after the join, so the thread never reads a closed descriptor.
  ~FakeModem() {
    stop_ = true;
    thread_.join();
    ::close(master_);
  }
  // What the modem sends back for a command line (without CR); "" = nothing.
  std::function<std::string(const std::string&)> reply = [](const std::string&) { return "\r\nOK\r\n"; };
  // When set, each command line is sent back with a trailing CR before its reply.
  bool echo = true;
  // It returns a copy taken under the lock, because the reader thread appends to the list while
  // the test reads it.
  std::vector<std::string> lines() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }
  // It writes straight to the master side and is called from the reader thread and from test
  // threads. A short or failed write is ignored.
  void send(const std::string& bytes) { (void)!::write(master_, bytes.data(), bytes.size()); }

 private:
  void run() {
    std::string pending;
    while (!stop_) {
      pollfd p{master_, POLLIN, 0};
      // The 10 ms timeout lets the loop see stop_ even when nothing arrives. Failed or empty reads
      // are skipped.
      if (::poll(&p, 1, 10) <= 0 || !(p.revents & POLLIN)) continue;
      char buf[256];
      const ssize_t n = ::read(master_, buf, sizeof buf);
      if (n <= 0) continue;
      pending.append(buf, static_cast<std::size_t>(n));
      // The escape sequence has no CR, so it is matched only when it is the whole buffer.
      if (pending == "+++") {
        record("+++");
        pending.clear();
        send("\r\nOK\r\n");
        continue;
      }
      // Each complete CR-terminated line is taken off the front in turn, and the bytes after the
      // last CR wait for the next read. For "AT\rATH", "AT" is handled now and "ATH" waits.
      for (auto cr = pending.find('\r'); cr != std::string::npos; cr = pending.find('\r')) {
        const std::string line = pending.substr(0, cr);
        pending.erase(0, cr + 1);
        record(line);
        if (echo) send(line + "\r");
        // An empty reply writes nothing, which is how a silent modem is played.
        send(reply(line));
      }
    }
  }
  void record(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(line);
  }

  int master_ = -1;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

// Members are built in order: the temp home, then the program folder using it, then the fake modem
// whose link lives there. They are destroyed in reverse, so the modem thread stops before the
// directory goes.
struct ModemFixture : ::testing::Test {
  TempDir home;
  ScopedProgramFolder folder{home.path()};
  ScriptedUi ui;
  FakeModem modem{home.path()};

  // A failed Open is turned into its message so rows can compare text. "opened" marks an Open that
  // did not throw.
  std::string openError(TModem& m) {
    try {
      m.Open();
    } catch (const std::exception& e) {
      return e.what();
    }
    return "opened";
  }
};

}  // namespace

TEST_F(ModemFixture, InitialisesOnceDialsAndHangsUpOnClose) {
  modem.reply = [](const std::string& line) {
    return std::string(line.rfind("ATD", 0) == 0 ? "\r\nCONNECT 9600\r\n" : "\r\nOK\r\n");
  };
  // The dial string "T5551234,4,&F,20,15" gives the init line "AT&F" plus "E1S7=20", then the dial
  // "ATDT5551234", and Open returns the fifth field, 15.
  TModem m("T5551234,4,&F,20,15");
  TWait wait;
  EXPECT_EQ(m.Open(), 15);  // the hold time is the keep-open value
  EXPECT_EQ(m.LinkState(), 2);
  EXPECT_EQ(modem.lines(), (std::vector<std::string>{"AT&FE1S7=20", "ATDT5551234"}));
  // Connected already (a pty has no carrier line, so the port's own state counts): nothing is dialled.
  EXPECT_EQ(m.Open(), 15);
  // The count is still two, so the second Open sent nothing.
  EXPECT_EQ(modem.lines().size(), 2u);
  m.Close();
  EXPECT_EQ(m.LinkState(), 1);
  // Close sends the escape and then ATH, and the link state falls from 2 to 1.
  EXPECT_EQ(modem.lines(), (std::vector<std::string>{"AT&FE1S7=20", "ATDT5551234", "+++", "ATH"}));
  // Initialised once per port object: the next call only dials.
  m.Open();
  EXPECT_EQ(modem.lines().back(), "ATDT5551234");
}

TEST_F(ModemFixture, EchoOffRingingThenConnect) {
  modem.echo = false;
  modem.reply = [this](const std::string& line) {
    if (line.rfind("ATD", 0) != 0) return std::string("\r\nOK\r\n");
    // The detached thread sends CONNECT 300 ms after RINGING, so Open has to keep waiting past the
    // ringing reply.
    std::thread([this] {
      sleepMs(300);
      modem.send("\r\nCONNECT 19200\r\n");
    }).detach();
    return std::string("\r\nRINGING\r\n");
  };
  TModem m("P123,4");
  // Without a fifth field, Open returns 30.
  EXPECT_EQ(m.Open(), 30);
  EXPECT_EQ(modem.lines().back(), "ATDP123");
  // This keeps the fixture, and with it modem, alive until the detached thread, which uses this,
  // has sent its reply.
  sleepMs(400);
}

TEST_F(ModemFixture, LineErrorsAndAModemThatSaysNothing) {
  const std::pair<const char*, const char*> table[] = {{"\r\nBUSY\r\n", "Телефонная линия занята"},
                                                       {"\r\nNO DIAL TONE\r\n", "Модем не подключен к телефонной линии"},
                                                       {"\r\nNO CARRIER\r\n", "Нет связи с удаленным модемом"}};
  for (const auto& [reply, text] : table) {
    modem.reply = [r = std::string(reply)](const std::string& line) {
      return line.rfind("ATD", 0) == 0 ? r : std::string("\r\nOK\r\n");
    };
    // Each row gets a fresh port, so each one initialises and dials anew.
    TModem m("T1,4,,2");
    EXPECT_EQ(openError(m), text);
    EXPECT_NE(m.LinkState(), 2);
  }
  {
    modem.reply = [](const std::string&) { return std::string("\r\nERROR\r\n"); };
    // The error quotes the init command after AT: the third field &Q9, followed by E1S7=30 when
    // there is no fourth field.
    TModem bad("T1,4,&Q9");
    EXPECT_EQ(openError(bad), "Ошибка в строке запроса к модему: &Q9E1S7=30");
  }
  // With no reply and no echo, the port hears nothing at all.
  modem.reply = [](const std::string&) { return std::string(); };
  modem.echo = false;
  TModem mute("T1,4");
  EXPECT_EQ(openError(mute), "Нет связи с модемом");
}

TEST_F(ModemFixture, FarSideHangingUpEndsTheRead) {
  modem.reply = [](const std::string& line) {
    return std::string(line.rfind("ATD", 0) == 0 ? "\r\nCONNECT\r\n" : "\r\nOK\r\n");
  };
  TModem m("T1,4");
  m.Open();
  modem.send("\r\nNO CARRIER\r\n");
  std::uint8_t buf[64];
  try {
    m.Read(buf, sizeof buf, 1000);
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Удаленный модем разорвал соединение");
  }
  EXPECT_EQ(m.LinkState(), 1);
  // After the far side hangs up, Write sends nothing and returns 0.
  EXPECT_EQ(m.Write(buf, 4), 0);
}

TEST_F(ModemFixture, DestroyingAConnectedPortHangsUp) {
  modem.reply = [](const std::string& line) {
    return std::string(line.rfind("ATD", 0) == 0 ? "\r\nCONNECT\r\n" : "\r\nOK\r\n");
  };
  {
    TModem m("T1,4");
    // m is still connected when it leaves the block, so its destructor has to send the hang-up.
    m.Open();
  }
  EXPECT_EQ(modem.lines().back(), "ATH");
}
