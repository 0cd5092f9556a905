// Connection descriptions: parsing every prefix, addressing, errors, the network
// address edits, and opening a connection from a description.
#include <gtest/gtest.h>

#include "Connection.h"
#include "Description.h"
#include "Modem.h"
#include "TempDir.h"
#include "com/Com.h"

struct ParseCase {
  const char* text;
  std::uint8_t type;
  const char* name;
  int address, retries;
  const char* serial;
  int extended;
};

void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.text; }

class Descriptions : public ::testing::TestWithParam<ParseCase> {};

// Each case checks the port type built from the prefix and the bracket fields.
TEST_P(Descriptions, Parse) {
  const auto& pc = GetParam();
  const auto d = ParseDescription(pc.text);
  EXPECT_EQ(d.port->PortType(), pc.type);
  EXPECT_EQ(d.name, pc.name);
  EXPECT_EQ(d.netAddress, pc.address);
  EXPECT_EQ(d.retries, pc.retries);
  EXPECT_EQ(d.serial, pc.serial);
  EXPECT_EQ(d.extended, pc.extended);
}

// Brackets and parentheses are optional, bracket fields are positional with empty ones at 0,
// extended 2 reads as 0, CLOUX gives the Clou type, and text after the parentheses is ignored.
INSTANTIATE_TEST_SUITE_P(
    Cases, Descriptions,
    ::testing::Values(ParseCase{"Opto", kPortOpto, "", 0, 0, "", 0},
                      ParseCase{"Opto(1)", kPortOpto, "", 0, 0, "", 0},
                      ParseCase{"RS232[7](2)", kPortRS232, "", 7, 0, "", 0},
                      ParseCase{"RS232[,3]", kPortRS232, "", 0, 3, "", 0},
                      ParseCase{"RS232[0,0,,2]", kPortRS232, "", 0, 0, "", 0},
                      ParseCase{"Щит=RS232[0,0,10203040,1](2)", kPortRS232, "Щит", 0, 0, "10203040", 1},
                      ParseCase{"Подключение_1=RS485[5,2,,0](3,9600,no,togle)", kPortRS485, "Подключение_1", 5, 2, "", 0},
                      ParseCase{"a=MBUS(2)", kPortMBUS, "a", 0, 0, "", 0},
                      ParseCase{"PLCModem(4)", kPortPLCModem, "", 0, 0, "", 0},
                      ParseCase{"CLOUX(5)", kPortClou, "", 0, 0, "", 0},
                      ParseCase{"CL(3)", kPortCL, "", 0, 0, "", 0},
                      ParseCase{"XPort(10.0.0.5,10001,5000,0,10000,200,25)", kPortXPort, "", 0, 0, "", 0},
                      ParseCase{"М=Модем[3](T5551234,2)", kPortModem, "М", 3, 0, "", 0},
                      ParseCase{"RS232(2)trailing text", kPortRS232, "", 0, 0, "", 0}));

TEST(Descriptions, ErrorsNameTheTextAfterTheName) {
  // Syntax errors quote the text after "name=", so "x=Serial(1)" quotes "Serial(1)"; a lower-case
  // prefix and address 300 are syntax errors, while rejected port parameters get the port's own
  // message.
  const std::pair<const char*, const char*> table[] = {
      {"x=Serial(1)", "Ошибка создания соединения 'Serial(1)'"},
      {"RS232[1,2(3)", "Ошибка создания соединения 'RS232[1,2(3)'"},
      {"RS232[1](3", "Ошибка создания соединения 'RS232[1](3'"},
      {"rs232(1)", "Ошибка создания соединения 'rs232(1)'"},
      {"RS232[300](1)", "Ошибка создания соединения 'RS232[300](1)'"},
      {"", "Ошибка создания соединения ''"},
      {"RS232(1,1000000)", "Ошибка задания параметров последовательного порта"},
      {"CLOU(0)", "Ошибка задания параметров последовательного порта"},
      {"Модем(T1,0)", "Ошибка задания параметров модема"},
  };
  for (const auto& [text, message] : table) {
    try {
      ParseDescription(text);
      ADD_FAILURE() << text;
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), message) << text;
    }
  }
}

TEST(Descriptions, NetAddressReadAndReplace) {
  EXPECT_EQ(GetNetAddress("A=RS485[5,2](3)"), 5);
  EXPECT_EQ(GetNetAddress("RS232(2)"), 0);
  EXPECT_EQ(SetNetAddress("A=RS485[5,2](3)", 9), "A=RS485[9,2](3)");
  EXPECT_EQ(SetNetAddress("A=RS485[5](3)", 9), "A=RS485[9](3)");
  // Without brackets, "[9]" is inserted and a leading '=' is written even for an empty name.
  EXPECT_EQ(SetNetAddress("RS232(2)", 9), "=RS232[9](2)");
  // Addresses outside 0..255 leave the text unchanged.
  EXPECT_EQ(SetNetAddress("Opto", 300), "Opto");
  EXPECT_EQ(SetNetAddress("Opto", -1), "Opto");
  EXPECT_EQ(SetNetAddress("Opto", 4), "=Opto[4]");
  EXPECT_EQ(GetNetAddress(SetNetAddress("RS232(2)", 9)), 9);
}

TEST(Connect, TakesAddressingOnlyWhenTheOpenSucceeds) {
  TempDir home;
  ScopedProgramFolder folder(home.path());  // no COM ports at all
  TConnection c;
  c.NetAddress = 42;
  // Opening fails for lack of ports; the port is replaced, but the address and serial settings are
  // taken only after a successful open.
  EXPECT_THROW(ConnectDescription(c, "RS232[5,1,1020,1](200)"), std::runtime_error);
  EXPECT_EQ(c.Port->PortType(), kPortRS232);
  EXPECT_EQ(c.NetAddress, 42);
  EXPECT_FALSE(c.UseSerialNumber);
  // Parse errors change nothing at all.
  const TPort* port = c.Port.get();
  // A parse error leaves even the port object in place.
  EXPECT_THROW(ConnectDescription(c, "Bogus"), std::runtime_error);
  EXPECT_EQ(c.Port.get(), port);
}

TEST(Connect, KeepsAnEqualModemPortAndReplacesAChangedOne) {
  TempDir home;
  ScopedProgramFolder folder(home.path());
  TConnection c;
  EXPECT_THROW(ConnectDescription(c, "Модем(T5551234,2)"), std::runtime_error);
  const TPort* first = c.Port.get();
  // Same modem parameters under another name and address: the same port object is kept.
  EXPECT_THROW(ConnectDescription(c, "other name=Модем[3](T5551234,2)"), std::runtime_error);
  EXPECT_EQ(c.Port.get(), first);
  // A changed initialisation string builds a new modem port.
  EXPECT_THROW(ConnectDescription(c, "Модем(T5551234,2,ATZ)"), std::runtime_error);
  EXPECT_NE(c.Port.get(), first);
  EXPECT_EQ(dynamic_cast<const TModem&>(*c.Port).Prm().init, "ATZ");
}
