#include "platform/port_directory.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace quarnel {
namespace {

namespace fs = std::filesystem;

TEST(PortNumberTest, Table) {
  const std::pair<const char*, int> cases[] = {
      {"COM3", 3},
      {"com12", 12},
      {"COM3  Prolific USB-Serial", 3},
      {"COM12 Bluetooth", 12},
      {"5", 5},
      {"12abc", 12},
      {"ttyUSB0", 0},
      {"", 0},
      {"COM", 0},
      {"COMx1", 0},
      {" COM3", 0},
      {"Com07", 7},
  };
  for (const auto& [text, number] : cases) EXPECT_EQ(PortNumber(text), number) << text;
}

TEST(FixedPortDirectoryTest, DeviceFor) {
  FixedPortDirectory ports({{1, "/dev/ttyUSB0", "FTDI"}, {4, "/dev/rfcomm0", "Bluetooth"}});
  EXPECT_EQ(ports.DeviceFor("COM1"), "/dev/ttyUSB0");
  EXPECT_EQ(ports.DeviceFor("COM4  Bluetooth"), "/dev/rfcomm0");
  EXPECT_EQ(ports.DeviceFor("  /dev/pts/3 "), "/dev/pts/3");
  EXPECT_EQ(ports.DeviceFor("COM2"), "");
  EXPECT_EQ(ports.DeviceFor("ttyUSB0"), "");
  EXPECT_EQ(ports.DeviceFor(""), "");
}

// A fake /dev and /sys in a temporary folder.
class LinuxPortDirectoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("quarnel_ports_" + std::to_string(getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_ / "dev" / "serial" / "by-id");
    fs::create_directories(root_ / "sys" / "class" / "tty");
  }
  void TearDown() override { fs::remove_all(root_); }

  void Node(const std::string& name) { std::ofstream(root_ / "dev" / name).put('\0'); }
  void ById(const std::string& link, const std::string& node) {
    fs::create_symlink("../../" + node, root_ / "dev" / "serial" / "by-id" / link);
  }
  // A ttyS port in sysfs with its driver (empty: none bound) and UART type (empty: no file).
  void Uart(const std::string& name, const std::string& driver, const std::string& type) {
    const fs::path dir = root_ / "sys" / "class" / "tty" / name;
    fs::create_directories(dir / "device");
    if (!driver.empty()) {
      fs::create_symlink("../../../bus/platform/drivers/" + driver, dir / "device" / "driver");
    }
    if (!type.empty()) std::ofstream(dir / "type") << type << "\n";
  }
  std::string Dev(const std::string& name) const { return (root_ / "dev" / name).string(); }
  LinuxPortDirectory Directory() const {
    return LinuxPortDirectory((root_ / "dev").string(), (root_ / "sys").string());
  }

  fs::path root_;
};

TEST_F(LinuxPortDirectoryTest, ListsSerialDevicesOnceInPathOrder) {
  for (const char* n : {"ttyUSB0", "ttyUSB2", "ttyUSB10", "ttyACM0", "rfcomm0", "ttyS0", "ttyS1",
                        "ttyS2", "ttyS3", "ttyS4", "tty0", "ttyUSB", "null"}) {
    Node(n);
  }
  ById("usb-Prolific_Technology_Inc._USB-Serial_Controller-if00-port0", "ttyUSB2");
  ById("usb-FTDI_FT232R_USB_UART_A6008isP-if00-port0", "ttyUSB10");
  ById("usb-Gone_Device-if00-port0", "ttyUSB7");  // dangling link: no entry
  Uart("ttyS0", "serial", "4");                   // a 16550A UART
  Uart("ttyS1", "serial8250", "");                // placeholder without hardware, older kernels
  Uart("ttyS2", "", "");                          // no driver bound
  Uart("ttyS3", "port", "0");                     // placeholder on newer kernels: UART type unknown
  Uart("ttyS4", "dw-apb-uart", "");               // an on-chip UART without a type file

  const std::vector<PortEntry> list = Directory().List();
  ASSERT_EQ(list.size(), 7u);
  const std::pair<std::string, std::string> expected[] = {
      {"rfcomm0", "Bluetooth"},
      {"ttyACM0", ""},
      {"ttyS0", ""},
      {"ttyS4", ""},
      {"ttyUSB0", ""},
      {"ttyUSB2", "Prolific Technology Inc. USB-Serial Controller"},
      {"ttyUSB10", "FTDI FT232R USB UART A6008isP"},
  };
  for (size_t i = 0; i < list.size(); ++i) {
    EXPECT_EQ(list[i].number, static_cast<int>(i) + 1);
    EXPECT_EQ(list[i].device, Dev(expected[i].first));
    EXPECT_EQ(list[i].friendlyName, expected[i].second) << list[i].device;
  }

  LinuxPortDirectory ports = Directory();
  EXPECT_EQ(ports.DeviceFor("COM1"), Dev("rfcomm0"));
  EXPECT_EQ(ports.DeviceFor("COM6  Prolific Technology Inc. USB-Serial Controller"),
            Dev("ttyUSB2"));
  EXPECT_EQ(ports.DeviceFor("/dev/pts/3"), "/dev/pts/3");
  EXPECT_EQ(ports.DeviceFor("COM99"), "");
  EXPECT_EQ(ports.DeviceFor("COM0"), "");
}

TEST_F(LinuxPortDirectoryTest, NumbersAtMost99Ports) {
  for (int i = 0; i < 120; ++i) Node("ttyUSB" + std::to_string(i));
  const std::vector<PortEntry> list = Directory().List();
  ASSERT_EQ(list.size(), 99u);
  EXPECT_EQ(list.back().number, 99);
  EXPECT_EQ(list.back().device, Dev("ttyUSB98"));
  EXPECT_EQ(Directory().DeviceFor("COM99"), Dev("ttyUSB98"));
}

TEST_F(LinuxPortDirectoryTest, MissingFoldersGiveAnEmptyList) {
  EXPECT_TRUE(
      LinuxPortDirectory((root_ / "nodev").string(), (root_ / "nosys").string()).List().empty());
}

}  // namespace
}  // namespace quarnel
