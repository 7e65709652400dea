// The AGPS panel on the device layer with the virtual logger on the line, in virtual time.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "agps/agps.h"
#include "agps/epo_samples.h"
#include "lib/in_process_link.h"
#include "support/virtual_rig.h"

namespace quarnel::test {

struct AgpsRig : VirtualRig {
  explicit AgpsRig(const sim::LoggerOptions& options = {}) : logger(loop, port, options) {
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

  sim::InProcessLogger logger;
  Agps agps{svc};
  std::filesystem::path dir;
};

}  // namespace quarnel::test
