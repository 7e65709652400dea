// The AGPS panel on the device layer with the virtual logger on the line, in virtual time.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "agps/agps.h"
#include "lib/in_process_link.h"
#include "support/virtual_rig.h"

namespace quarnel::test {

constexpr uint32_t kHour = 388488;  // 2024-05-01 00:00 in GPS hours: the logger's start

// EPO data of `segments` 6-hour windows from `firstHour` (32 records of 60 bytes each).
inline std::string MakeEpo(uint32_t firstHour, int segments) {
  std::string data;
  for (int s = 0; s < segments; ++s) {
    const uint32_t hour = firstHour + 6 * static_cast<uint32_t>(s);
    for (int sat = 0; sat < 32; ++sat) {
      std::string record(60, static_cast<char>(sat + 1));
      record[0] = static_cast<char>(hour & 0xFF);
      record[1] = static_cast<char>(hour >> 8 & 0xFF);
      record[2] = static_cast<char>(hour >> 16);
      data += record;
    }
  }
  return data;
}

struct AgpsRig : VirtualRig {
  AgpsRig() {
    clock.SetUtc(45413.0);               // 2024-05-01 00:00, the virtual logger's own time
    main["PanelAGPS"].SetVisible(true);  // the AGPS panel is shown
    InstallAgps(svc, agps);
    EXPECT_TRUE(Open(115200));
    Pump(300);
    dir = std::filesystem::temp_directory_path() /
          ("quarnel_agps_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
           "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir);
  }
  ~AgpsRig() { std::filesystem::remove_all(dir); }

  // Chooses the file source with `data` as the EPO file.
  void UseFile(const std::string& data) {
    const std::string path = (dir / "MTK7d.EPO").string();
    std::ofstream(path, std::ios::binary) << data;
    main["RadioButtonFile"].UserClick();
    main["LabeledEditAGPSSouce"].SetText(path);
  }
  std::string Status() { return main["LabelAGPSStatus"].Text(); }

  sim::InProcessLogger logger{loop, port};
  Agps agps{svc};
  std::filesystem::path dir;
};

}  // namespace quarnel::test
