// Device requests over a scripted meter in mode N: request bodies, device errors,
// the password flow through the Ui, module channel, access that is always closed.
#include <gtest/gtest.h>

#include "Crc16.h"
#include "Device.h"
#include "FakePort.h"
#include "ScriptedUi.h"

namespace {

// Builds the reply the meter would give to frame: bytes 0 to 2 of the request are kept, byte 3 is
// replaced by the status, data follows, and two trailing bytes receive the CRC over everything
// before them. For example, frame {01,03,14,00,...} with status 0 gives {01,03,14,00,c1,c2}.
Bytes answer(const Bytes& frame, std::uint8_t status, Bytes data = {}) {
  Bytes a{frame[0], frame[1], frame[2], status};
  for (std::uint8_t b : data) a.push_back(b);
  a.resize(a.size() + 2);
  PutCrc(a.data(), a.size() - 2, false);
  return a;
}

// A written frame split the way parse reads it: function, parameter and sub-byte, then the body
// text.
struct Request {
  std::uint8_t function, param, sub;
  std::string data;
};

Request parse(const Bytes& f) {
  // Byte 1 is the function, byte 2 the parameter and byte 3 the sub-byte, and the data runs from
  // byte 4 up to the two CRC bytes. A frame needs at least six bytes or the range is invalid; a
  // 10-byte frame yields four data bytes.
  return {f[1], f[2], f[3], std::string(f.begin() + 4, f.end() - 2)};
}

struct DeviceFixture : ::testing::Test {
  ScriptedUi ui;
  TDevice dev;
  FakePort* port = nullptr;
  std::string mainPassword = "12345678";
  std::string additionalPassword = "87654321";
  // Tests replace this after SetUp. The port's respond reads it through this on every frame, so a
  // reassignment takes effect for the next exchange.
  std::function<Bytes(const Request&, const Bytes&)> meter;  // what the meter answers

  void SetUp() override {
    auto p = std::make_unique<FakePort>();
    port = p.get();
    dev.Connection->Port = std::move(p);
    // Exactly one answer is returned for each frame the device writes.
    port->respond = [this](const Bytes& f) { return std::vector<Bytes>{meter(parse(f), f)}; };
    meter = [this](const Request& r, const Bytes& f) {
      // A password try (0x1F) with sub 0 is checked against mainPassword and any other sub against
      // additionalPassword; a mismatch answers status 3.
      if (r.function == 0x1F) {
        const auto& expected = r.sub == 0 ? mainPassword : additionalPassword;
        return answer(f, r.data == expected ? 0 : 3);
      }
      // Every other request is accepted with status 0 and no data.
      return answer(f, 0);
    };
  }
  // Parses every written frame in order, so a test sees the whole conversation, password tries
  // included.
  std::vector<Request> sent() const {
    std::vector<Request> out;
    for (const auto& f : port->written) out.push_back(parse(f));
    return out;
  }
};

}  // namespace

TEST_F(DeviceFixture, ReadInPhaseCUsesFunction33) {
  dev.Phase = 3;
  dev.ReadParam(20);
  // Bytes 1 to the CRC are compared: phase 3 puts 0x33 in the function byte, and parameter 20 is
  // 0x14, followed by three zero bytes.
  EXPECT_EQ(Bytes(port->written[0].begin() + 1, port->written[0].end() - 2), (Bytes{0x33, 0x14, 0x00, 0x00, 0x00}));
}

TEST_F(DeviceFixture, DeviceErrorCarriesCodeTextAndAnswer) {
  // Status 2 with one data byte: the exception carries the code and its text, and the data byte
  // stays readable after the throw.
  meter = [](const Request&, const Bytes& f) { return answer(f, 2, {0xAB}); };
  try {
    dev.ReadParam(69, 5);
    FAIL() << "no error";
  } catch (const TDeviceException& e) {
    EXPECT_EQ(e.Code, 2);
    EXPECT_STREQ(e.what(), "Параметр недоступен");
  }
  ASSERT_EQ(dev.DataLength(), 1);
  EXPECT_EQ(dev.AnswerData[0], 0xAB);
}

TEST(DeviceException, MessageTable) {
  // Code 42 has no entry of its own, so its text falls back to the unrecognised message with the
  // number in brackets.
  const std::pair<int, const char*> table[] = {
      {0, "ОК"}, {1, "Функция недоступна"}, {3, "Аргумент недоступен"}, {4, "Несанкционированный доступ"},
      {5, "Блок данных поврежден"}, {6, "Запрашиваемая операция с EEPROM невыполнима"}, {7, "Устройство занято"},
      {8, "Ошибка обмена"}, {103, "Нет связи с прибором"}, {42, "Нераспознанная ошибка (42)"}};
  for (const auto& [code, text] : table) EXPECT_STREQ(TDeviceException(code).what(), text) << code;
  // "ОК" is written in Cyrillic letters.
  EXPECT_EQ(std::string(TDeviceException(0).what()), "\xD0\x9E\xD0\x9A");
  // The code must survive a copy of the exception.
  TDeviceException copy = TDeviceException(7);
  EXPECT_EQ(copy.Code, 7);
}

TEST_F(DeviceFixture, DefaultPasswordAcceptedMeansNoPrompt) {
  mainPassword = kDefaultPassword;
  // With the default password matching, the single default try succeeds, so no prompt is shown.
  dev.Authorize(5);
  ASSERT_EQ(sent().size(), 1u);
  EXPECT_EQ(sent()[0].function, 0x1F);
  EXPECT_EQ(sent()[0].data, "58203146");
  EXPECT_TRUE(ui.passwordPrompts.empty());
}

TEST_F(DeviceFixture, FlagsWithoutPromptGiveUpWithCode4) {
  try {
    // Flags 2: the default is tried once at sub 1 and refused, because additionalPassword differs.
    // Authorize then gives up with code 4 without asking the Ui.
    dev.Authorize(2);
    FAIL();
  } catch (const TDeviceException& e) {
    EXPECT_EQ(e.Code, 4);
  }
  ASSERT_EQ(sent().size(), 1u);
  EXPECT_EQ(sent()[0].sub, 1);
}

TEST_F(DeviceFixture, WrongPasswordAsksAgainAndPadsToEight) {
  // Frame 0 is the refused default. "111" is padded with spaces to eight characters and refused,
  // and "1234567890" is cut to its first eight characters, which match.
  ui.passwords = {std::string("111"), std::string("1234567890")};
  mainPassword = "12345678";
  dev.Authorize(5);
  const auto s = sent();
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(s[1].data, "111     ");
  EXPECT_EQ(s[2].data, "12345678");
  // The prompt that comes back says why it is back.
  EXPECT_EQ(ui.passwordPrompts, (std::vector<std::string>{"Пароль счетчика|Введите основной пароль",
                                                          "Пароль счетчика|Пароль не принят счетчиком.\nВведите основной пароль"}));
}

TEST_F(DeviceFixture, EveryRepeatedPromptSaysThePasswordWasRefused) {
  // Both tries are refused and the third prompt is cancelled. Each prompt after a refusal carries
  // the refusal line, and in controller mode the wording names the controller.
  ui.passwords = {std::string("1"), std::string("2"), std::nullopt};
  dev.Connection->ControllerMode = true;
  EXPECT_THROW(dev.Authorize(0x8A), TDeviceException);
  EXPECT_EQ(ui.passwordPrompts,
            (std::vector<std::string>{"Пароль контроллера|Введите дополнительный пароль",
                                      "Пароль контроллера|Пароль не принят контроллером.\nВведите дополнительный пароль",
                                      "Пароль контроллера|Пароль не принят контроллером.\nВведите дополнительный пароль"}));
}

TEST_F(DeviceFixture, CancelledPromptIsUnauthorizedAccess) {
  // Cancelling the very first prompt ends with code 4 and no further tries.
  ui.passwords = {std::nullopt};
  dev.Connection->ControllerMode = true;
  try {
    dev.Authorize(0x8A);
    FAIL();
  } catch (const TDeviceException& e) {
    EXPECT_EQ(e.Code, 4);
    EXPECT_STREQ(e.what(), "Несанкционированный доступ");
  }
  EXPECT_EQ(ui.passwordPrompts[0], "Пароль контроллера|Введите дополнительный пароль");
}

TEST_F(DeviceFixture, PromptTextsFollowTheFlags) {
  ui.passwords = {std::string("87654321")};
  // 87654321 is refused at sub 0 (main is 12345678) and then accepted at sub 1. Two earlier frames
  // make four in all.
  dev.Authorize(15);
  EXPECT_EQ(ui.passwordPrompts[0], "Пароль счетчика|Введите основной или дополнительный пароль");
  // Tried at the main level first, then the additional one.
  const auto s = sent();
  ASSERT_EQ(s.size(), 4u);
  EXPECT_EQ(s[2].sub, 0);
  EXPECT_EQ(s[3].sub, 1);
}

TEST_F(DeviceFixture, OtherDeviceErrorInPasswordIsPlainError) {
  // Status 7 to a password try must come out as a runtime_error that is not a TDeviceException.
  // The first catch turns the wrong type into a failure.
  meter = [](const Request&, const Bytes& f) { return answer(f, 7); };
  try {
    dev.TryPassword(0, "x");
    FAIL();
  } catch (const TDeviceException&) {
    FAIL() << "must not look like a device error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Устройство занято");
  }
}

TEST_F(DeviceFixture, ChangePasswordCancelledSendsNothing) {
  ui.newPasswords = {std::nullopt};
  // A cancelled new-password dialog writes no frame at all.
  dev.ChangePassword("");
  EXPECT_TRUE(port->written.empty());
  EXPECT_EQ(ui.passwordPrompts[0], "Изменение пароля счетчика");
}

TEST_F(DeviceFixture, ChangePasswordAtAdditionalLevel) {
  // Change at level 1: the default is tried at sub 1 and refused, and the prompted 87654321 is
  // accepted. Then 0x10 to parameter 37, sub 1, writes "abc" padded to eight, and 0x20 follows.
  ui.newPasswords = {PasswordChange{"abc", 1}};
  ui.passwords = {std::string("87654321")};
  dev.ChangePassword("");
  const auto s = sent();
  ASSERT_EQ(s.size(), 4u);
  EXPECT_EQ(ui.passwordPrompts[1], "Пароль счетчика|Введите дополнительный пароль");
  EXPECT_EQ(s[0].data, "58203146");  // the default at the additional level first
  EXPECT_EQ(s[0].sub, 1);
  EXPECT_EQ(s[1].data, "87654321");
  EXPECT_EQ(s[2].function, 0x10);
  EXPECT_EQ(s[2].param, 37);
  EXPECT_EQ(s[2].sub, 1);
  EXPECT_EQ(s[2].data, "abc     ");
  EXPECT_EQ(s[3].function, 0x20);
}

TEST_F(DeviceFixture, AccessIsClosedWhenTheWriteFails) {
  mainPassword = kDefaultPassword;
  meter = [this](const Request& r, const Bytes& f) {
    if (r.function == 0x1F) return answer(f, r.data == mainPassword ? 0 : 3);
    // Password tries follow mainPassword, writes (0x10) answer status 5 and the rest answer 0. The
    // default try succeeds, the write fails, and the third frame must still be the 0x20 that ends
    // access.
    return answer(f, r.function == 0x10 ? 5 : 0);
  };
  EXPECT_THROW(dev.ChangePassword("newpass"), TDeviceException);
  ASSERT_EQ(sent().size(), 3u);
  EXPECT_EQ(sent()[2].function, 0x20);
}

TEST_F(DeviceFixture, AccessIsNotClosedOnASilentLine) {
  mainPassword = kDefaultPassword;
  meter = [this](const Request& r, const Bytes& f) {
    if (r.function == 0x1F) return answer(f, r.data == mainPassword ? 0 : 3);
    // Only password tries are answered. The write meets silence and the last frame sent is that
    // write, so no close is attempted.
    return Bytes{};
  };
  EXPECT_THROW(dev.ChangePassword("newpass"), std::runtime_error);
  EXPECT_EQ(sent().back().function, 0x10);
}

TEST_F(DeviceFixture, DeviceTypeTable) {
  const std::pair<Bytes, int> table[] = {{{0x01, 0x01}, 1}, {{0x03, 0x01}, 3}, {{0x06, 0x01}, 5},
                                         {{0x07, 0x01}, 6}, {{0x03, 0x00}, 7}, {{0x05, 0x01}, 100}};
  for (const auto& [data, kind] : table) {
    // Each case answers the two type bytes as data, and GetDeviceType maps them to the kind in the
    // table.
    meter = [d = data](const Request&, const Bytes& f) { return answer(f, 0, d); };
    EXPECT_EQ(dev.GetDeviceType(), kind);
  }
  meter = [](const Request&, const Bytes& f) { return answer(f, 2); };
  // Status 2 also yields kind 100. Status 1 must surface as a runtime_error that is not a
  // TDeviceException.
  EXPECT_EQ(dev.GetDeviceType(), 100);
  meter = [](const Request&, const Bytes& f) { return answer(f, 1); };
  EXPECT_THROW(
      try { dev.GetDeviceType(); } catch (const TDeviceException&) { FAIL(); }, std::runtime_error);
}

TEST_F(DeviceFixture, SoftwareVersionTakesTheDigitsOfTheFirstFourCharacters) {
  // Digits are taken from the first four characters only: "1.0399" gives "1.03", which is 103, and
  // "ab.c" has no digit, so it gives 0.
  const std::pair<std::string, int> table[] = {{"61a2", 612}, {"0612", 612}, {"3.65", 365}, {"1.0399", 103}, {"ab.c", 0}};
  for (const auto& [text, number] : table) {
    meter = [t = text](const Request&, const Bytes& f) { return answer(f, 0, Bytes(t.begin(), t.end())); };
    EXPECT_EQ(dev.ReadSoftwareVersion(), number) << text;
  }
}

// meterctl version printed 0 (and exit 0) for an answer without data: fewer than four
// characters is a damaged answer, for every caller of ReadSoftwareVersion.
TEST_F(DeviceFixture, SoftwareVersionFromAShortAnswerIsADamagedBlock) {
  // Covers no data, one character and three characters. Each must throw the damaged-block text as
  // a plain exception, not as a device error.
  for (const std::string text : {"", "6", "3.6"}) {
    meter = [t = text](const Request&, const Bytes& f) { return answer(f, 0, Bytes(t.begin(), t.end())); };
    try {
      const int version = dev.ReadSoftwareVersion();
      ADD_FAILURE() << "\"" << text << "\" gave " << version;
    } catch (const TDeviceException& e) {
      ADD_FAILURE() << "a device error for \"" << text << "\": " << e.what();
    } catch (const std::exception& e) {
      EXPECT_STREQ(e.what(), "Блок данных поврежден") << text;
    }
  }
}

TEST_F(DeviceFixture, ModuleChannel) {
  // The meter answers status 3 only to requests for parameter 3.
  meter = [](const Request& r, const Bytes& f) { return answer(f, r.param == 3 ? 3 : 0); };
  // Opening channel 2 sends 0x32 with parameter 0xFF first, then parameter 2, sub 1, with one zero
  // byte of data, and returns the channel number.
  EXPECT_EQ(dev.OpenModuleChannel(2, 1), 2);
  auto s = sent();
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0].function, 0x32);
  EXPECT_EQ(s[0].param, 0xFF);
  EXPECT_EQ(s[1].param, 2);
  EXPECT_EQ(s[1].sub, 1);
  EXPECT_EQ(s[1].data, std::string(1, '\0'));
  // A refused channel gives -1 rather than an exception. Closing on a silent line must not throw
  // either.
  EXPECT_EQ(dev.OpenModuleChannel(3, 1), -1);
  meter = [](const Request&, const Bytes&) { return Bytes{}; };
  EXPECT_NO_THROW(dev.CloseModuleChannel());
}

TEST_F(DeviceFixture, SecondExchangeWhileOneRunsIsRefused) {
  std::string inner;
  // The meter callback runs while the outer exchange is still in progress, so a nested ReadParam
  // must be refused without writing a second frame.
  meter = [&](const Request&, const Bytes& f) {
    // What a timer firing while the port pumps events would do.
    try {
      dev.ReadParam(0);
    } catch (const std::exception& e) {
      inner = e.what();
    }
    return answer(f, 0);
  };
  dev.ReadParam(20);
  EXPECT_EQ(inner, "Обмен с прибором уже выполняется");
  EXPECT_EQ(port->written.size(), 1u);
}

TEST_F(DeviceFixture, WaitWindowShowsWhatIsGoingOn) {
  TWait wait;
  std::vector<std::string> statuses;
  // Records the wait window's status at the moment each frame reaches the meter.
  meter = [&](const Request&, const Bytes& f) {
    statuses.push_back(ui.waitStatus());
    return answer(f, 0);
  };
  dev.ReadParam(0);
  // CloseAccess is a write, so its status differs from the read's. Disconnect sets its own status
  // and closes the port once.
  dev.CloseAccess();
  dev.Disconnect();
  EXPECT_EQ(statuses, (std::vector<std::string>{"Чтение данных...", "Запись данных..."}));
  EXPECT_EQ(ui.waitStatus(), "Разрыв связи...");
  EXPECT_EQ(port->closes, 1);
}

TEST_F(DeviceFixture, BodiesTooLongForAFrameAreRefusedUnsent) {
  // The frame adds six bytes to the body: 248 gives 254 bytes and is sent, while 249 (255 bytes)
  // and 252 are refused before anything is written.
  std::vector<std::uint8_t> data(252, 0x55);
  EXPECT_THROW(dev.WriteParam(69, 1, 0, 252, data.data()), std::runtime_error);
  EXPECT_THROW(dev.WriteParam(69, 1, 0, 249, data.data()), std::runtime_error);  // 255-byte frame
  EXPECT_TRUE(port->written.empty());
  dev.WriteParam(69, 1, 0, 248, data.data());
  EXPECT_EQ(port->written.at(0).size(), 254u);
}
