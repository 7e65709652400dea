#include "platform/port_directory.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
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

TEST(PortNameTest, Table) {
  const std::pair<const char*, const char*> cases[] = {
      {"/dev/serial/by-id/usb-FTDI_FT232R-if00-port0  FTDI FT232R (/dev/ttyUSB0)",
       "/dev/serial/by-id/usb-FTDI_FT232R-if00-port0"},
      {"  /dev/rfcomm0  Bluetooth", "/dev/rfcomm0"},
      {"/dev/pts/3 ", "/dev/pts/3"},
      {"/tmp/my logger", "/tmp/my logger"},
      {"COM3  Prolific USB-Serial", "COM3"},
      {"COM12 Bluetooth", "COM12"},
      {"", ""},
  };
  for (const auto& [text, name] : cases) EXPECT_EQ(PortName(text), name) << text;
}

// What a port text names, in a listing with and without by-id links.
TEST(FixedPortDirectoryTest, StableNameAndDevice) {
  const std::string ftdi = "/dev/serial/by-id/usb-FTDI_FT232R_A6008isP-if00-port0";
  FixedPortDirectory ports(
      {{1, "/dev/ttyUSB0", "FTDI FT232R A6008isP", ftdi}, {4, "/dev/rfcomm0", "Bluetooth"}});
  struct Case {
    const char* text;
    std::string name;    // StableName
    std::string device;  // DeviceFor
  };
  const Case cases[] = {
      {"COM1", ftdi, "/dev/ttyUSB0"},
      {"com1", ftdi, "/dev/ttyUSB0"},
      {"/dev/ttyUSB0", ftdi, "/dev/ttyUSB0"},
      {"/dev/serial/by-id/usb-FTDI_FT232R_A6008isP-if00-port0  FTDI FT232R A6008isP "
       "(/dev/ttyUSB0)",
       ftdi, "/dev/ttyUSB0"},
      {"COM4  Bluetooth", "/dev/rfcomm0", "/dev/rfcomm0"},
      {"  /dev/pts/3 ", "/dev/pts/3", "/dev/pts/3"},
      {"/dev/serial/by-id/usb-Gone-if00-port0", "/dev/serial/by-id/usb-Gone-if00-port0",
       "/dev/serial/by-id/usb-Gone-if00-port0"},
      {"COM2", "", ""},
      {"ttyUSB0", "", ""},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ports.StableName(c.text), c.name) << c.text;
    EXPECT_EQ(ports.DeviceFor(c.text), c.device) << c.text;
  }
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
  EXPECT_EQ(list[5].Name(),
            Dev("serial/by-id/usb-Prolific_Technology_Inc._USB-Serial_Controller-if00-port0"));
  EXPECT_EQ(list[6].Name(), Dev("serial/by-id/usb-FTDI_FT232R_USB_UART_A6008isP-if00-port0"));
  EXPECT_EQ(list[0].Name(), Dev("rfcomm0"));
  EXPECT_EQ(list[2].Name(), Dev("ttyS0"));

  LinuxPortDirectory ports = Directory();
  EXPECT_EQ(ports.DeviceFor("COM1"), Dev("rfcomm0"));
  EXPECT_EQ(ports.DeviceFor("COM6  Prolific Technology Inc. USB-Serial Controller"),
            Dev("ttyUSB2"));
  EXPECT_EQ(ports.DeviceFor("/dev/pts/3"), "/dev/pts/3");
  EXPECT_EQ(ports.DeviceFor("COM99"), "");
  EXPECT_EQ(ports.DeviceFor("COM0"), "");
}

// The name a port is stored under keeps naming the same device when another device is plugged
// in (the "COMn" numbers shift) or when the device itself comes back under another node; an
// old "COM2" names whatever is second at the time it is read.
TEST_F(LinuxPortDirectoryTest, AStoredNameKeepsMeaningTheSameDevice) {
  const std::string prolific = "usb-Prolific_Technology_Inc._USB-Serial_Controller-if00-port0";
  const std::string ftdi = "usb-FTDI_FT232R_USB_UART_A6008isP-if00-port0";
  Node("ttyUSB0");
  Node("ttyUSB1");
  ById(prolific, "ttyUSB0");
  ById(ftdi, "ttyUSB1");
  LinuxPortDirectory ports = Directory();
  const std::string stored = ports.StableName("COM2");
  EXPECT_EQ(stored, Dev("serial/by-id/" + ftdi));
  EXPECT_EQ(ports.StableName(Dev("ttyUSB1")), stored);

  struct Step {
    const char* what;
    std::function<void()> change;
    std::string device;  // what `stored` opens afterwards
    std::string com2;    // what "COM2" opens afterwards
  };
  const Step steps[] = {
      {"an ACM device plugged in", [&] { Node("ttyACM0"); }, Dev("ttyUSB1"), Dev("ttyUSB0")},
      {"the FTDI adapter back as ttyUSB2",
       [&] {
         fs::remove(root_ / "dev" / "ttyUSB1");
         fs::remove(root_ / "dev" / "serial" / "by-id" / ftdi);
         Node("ttyUSB2");
         ById(ftdi, "ttyUSB2");
       },
       Dev("ttyUSB2"), Dev("ttyUSB0")},
      {"the FTDI adapter unplugged",
       [&] {
         fs::remove(root_ / "dev" / "ttyUSB2");
         fs::remove(root_ / "dev" / "serial" / "by-id" / ftdi);
       },
       stored, Dev("ttyUSB0")},
  };
  for (const Step& step : steps) {
    step.change();
    EXPECT_EQ(ports.DeviceFor(stored), step.device) << step.what;
    EXPECT_EQ(ports.StableName(stored), stored) << step.what;
    EXPECT_EQ(ports.DeviceFor("COM2"), step.com2) << step.what;
  }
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
