// The Win32 serial port: the DCB it sets, and, under Wine, the port against the simulated
// controller on a pseudo-terminal that scripts/test-windows.sh links to a COM number
// (QUENSEL_TEST_COM_PORT). Without that variable the port cases are skipped.
#include "platform/windows/comm_serial_port.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "data/register_map.h"
#include "link/controller_link.h"
#include "platform/windows/setupapi_device_list.h"
#include "platform/windows/tick_clock.h"
#include "sim/simulated_controller.h"
#include "tests/platform/windows/registered_devices.h"

namespace quensel::windows_platform {
namespace {

DWORD FlagWord(const DCB& dcb) {
  // The bit fields that follow BaudRate share one 32-bit word.
  DWORD word = 0;
  std::memcpy(
      &word, reinterpret_cast<const unsigned char*>(&dcb) + offsetof(DCB, BaudRate) + sizeof(DWORD),
      sizeof(word));
  return word;
}

TEST(CommSerialPortLine, ChangesOnlyTheLineFieldsOfTheReportedDcb) {
  for (const int fill : {0x00, 0xFF, 0x5A}) {
    DCB reported;
    std::memset(&reported, fill, sizeof(reported));
    DCB dcb = reported;
    SetControllerLine(dcb);

    EXPECT_EQ(dcb.BaudRate, 115200u);
    EXPECT_EQ(dcb.ByteSize, 8);
    EXPECT_EQ(dcb.Parity, NOPARITY);
    EXPECT_EQ(dcb.StopBits, ONESTOPBIT);
    EXPECT_EQ(FlagWord(dcb), (FlagWord(reported) & ~DWORD{0x23F6}) | DWORD{0x1001})
        << "fill " << fill;
    EXPECT_EQ(dcb.fDtrControl, static_cast<DWORD>(DTR_CONTROL_DISABLE));
    EXPECT_EQ(dcb.fRtsControl, static_cast<DWORD>(RTS_CONTROL_ENABLE));
    // Everything else as the port reported it: the flow-control limits and characters.
    EXPECT_EQ(dcb.DCBlength, reported.DCBlength);
    EXPECT_EQ(dcb.XonLim, reported.XonLim);
    EXPECT_EQ(dcb.XoffLim, reported.XoffLim);
    EXPECT_EQ(dcb.XonChar, reported.XonChar);
    EXPECT_EQ(dcb.XoffChar, reported.XoffChar);
    EXPECT_EQ(dcb.ErrorChar, reported.ErrorChar);
    EXPECT_EQ(dcb.EofChar, reported.EofChar);
    EXPECT_EQ(dcb.EvtChar, reported.EvtChar);
  }
}

TEST(CommSerialPortOpen, APortThatDoesNotExistIsReportedAbsent) {
  CommSerialPortOpener ports;
  const OpenedPort port = ports.Open(231);
  ASSERT_FALSE(port);
  EXPECT_EQ(port.failure().kind, FailureKind::kAbsent);
  EXPECT_EQ(port.failure().systemError, ERROR_FILE_NOT_FOUND);
}

// The simulated controller's COM number, or 0 when none is linked.
int SimulatedComPort() {
  const char* text = std::getenv("QUENSEL_TEST_COM_PORT");
  return text == nullptr ? 0 : std::atoi(text);
}

class SimulatedControllerPort : public ::testing::Test {
 protected:
  void SetUp() override {
    com_ = SimulatedComPort();
    if (com_ <= 0)
      GTEST_SKIP() << "QUENSEL_TEST_COM_PORT is not set (scripts/test-windows.sh sets it)";
  }
  int com_ = 0;
};

TEST_F(SimulatedControllerPort, DiscoverOpenAndReadTheModelBlocks) {
  const testing::RegisteredDevice device(testing::ControllerDevice(L"sim", com_));
  ASSERT_TRUE(device.ok());
  TickClock clock;
  SetupApiDeviceList devices;
  CommSerialPortOpener ports;
  ControllerLink link(clock, devices, ports, DiagnosticLog::Discard());

  ASSERT_TRUE(link.Discover());
  ASSERT_EQ(link.portNumber(), com_);
  ASSERT_TRUE(link.Open(link.portNumber()));
  EXPECT_EQ(link.CheckReplaceable(), ModelBlocksCheck::kHold);
  const auto expected = sim::DefaultRegisters();
  for (const std::uint16_t address : regs::kModelIdentity) {
    std::uint16_t value = 0;
    ASSERT_TRUE(link.ReadRegister(address, value)) << std::hex << address;
    EXPECT_EQ(value, expected.at(address)) << std::hex << address;
  }
  EXPECT_FALSE(link.failureFlag());
  link.Close();

  // Closed means released: the port opens again at once.
  ASSERT_TRUE(link.Open(link.portNumber()));
  EXPECT_EQ(link.ReadConditionCode(), expected.at(regs::kConditionCode));
  link.Close();
}

TEST_F(SimulatedControllerPort, AReadWithNothingPendingComesBackEmpty) {
  OpenedPort opened = OpenSerialDevice("\\\\.\\COM" + std::to_string(com_));
  ASSERT_TRUE(opened) << Describe(opened.failure());
  std::unique_ptr<SerialPort> port = std::move(opened).Value();
  // The controller says nothing until it is spoken to.
  for (int i = 0; i < 20; ++i) EXPECT_EQ(port->ReadByte(), std::nullopt);

  // A CR is answered with CR LF and the prompt, which the reads then pick up.
  const std::uint8_t cr = '\r';
  ASSERT_EQ(port->Write(&cr, 1), 1);
  std::string got;
  for (int i = 0; i < 2000 && got.find('>') == std::string::npos; ++i) {
    if (auto byte = port->ReadByte()) got.push_back(static_cast<char>(*byte));
  }
  EXPECT_EQ(got, "\r\n>");
}

}  // namespace
}  // namespace quensel::windows_platform
