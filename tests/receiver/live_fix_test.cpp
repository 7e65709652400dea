#include "receiver/live_fix.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "platform/locale.h"
#include "receiver/receiver_settings.h"
#include "support/virtual_rig.h"

namespace quarnel {
namespace {

using test::VirtualRig;

// ---------------------------------------------------------------------------------------------
// Texts

TEST(LiveFixTextTest, TimeText) {
  struct Case {
    const char* field;
    const char* text;
  } cases[] = {
      {"123519", "12:35:19"},
      {"123519.000", "12:35:19.000"},
      {"123519.5", "12:35:19.5"},
      {"1235190", "12:35:19.0"},  // "." inserted after six
      {"", ""},
      {"5959", "59:59"},
      {"59", "59"},
  };
  for (const Case& c : cases) EXPECT_EQ(TimeText(c.field), c.text) << c.field;
}

TEST(LiveFixTextTest, CoordinateText) {
  struct Case {
    const char* field;
    const char* hemisphere;
    const char* text;
  } cases[] = {
      {"3539.4853", "N", " 35\xC2\xB0 39' 29.118\" N"},
      {"13944.7240", "E", "139\xC2\xB0 44' 43.440\" E"},
      {"0412.0500", "S", "  4\xC2\xB0 12' 03.000\" S"},
      // Seconds that would round up to 60 stay below it.
      {"0000.99999333", "W", "  0\xC2\xB0 00' 59.999\" W"},
      {"", "N", " N"},      // empty field: raw field, blank, hemisphere
      {"abc", "", "abc "},  // not a number
  };
  for (const Case& c : cases) EXPECT_EQ(CoordinateText(c.field, c.hemisphere), c.text) << c.field;
  EXPECT_NEAR(CoordinateValue("3539.4853"), 35.658088, 1e-6);
  EXPECT_TRUE(std::isnan(CoordinateValue("")));
}

TEST(LiveFixTextTest, GnsModeNames) {
  struct Case {
    const char* mode;
    const char* text;
  } cases[] = {
      {"A", "Autonomous"}, {"D", "Differential"},  {"F", "Floart RTK"},          {"N", "No fix"},
      {"X", "X"},          {"AN", "Auto.,No fix"}, {"DRSX", "Diff.,RTK,Sim.,X"}, {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(GnsModeText(c.mode), c.text) << c.mode;
}

TEST(LiveFixTextTest, RmcDateTime) {
  DateTimeParts p{2024, 5, 1, 12, 35, 19, 500};
  EXPECT_DOUBLE_EQ(RmcDateTime("010524", "12:35:19.500"), EncodeDateTime(p));
  // GPS time begins in 1980: a receiver without its battery starts at 1980-01-06, and one whose
  // clock fell back by one or two week rollovers (1999, 2019) shows a year 1980..2006.
  struct Case {
    const char* ddmmyy;
    int year;
  } years[] = {{"060179", 2079}, {"060180", 1980}, {"311299", 1999},
               {"010100", 2000}, {"160904", 2004}, {"010587", 1987}};
  for (const Case& c : years)
    EXPECT_EQ(DecodeDateTime(RmcDateTime(c.ddmmyy, "")).year, c.year) << c.ddmmyy;
  EXPECT_EQ(RmcDateTime("310224", "12:00:00.000"), -1);  // no 31 February
  EXPECT_EQ(RmcDateTime("", "12:00:00.000"), -1);
  EXPECT_EQ(RmcDateTime("010524", "25:00:00.000"), -1);
}

// ---------------------------------------------------------------------------------------------
// Handlers, through the sentence dispatcher

struct Sat {
  const char* id;
  int elevation, azimuth;
  const char* snr;
};

// A GSV body with up to four satellites.
std::string Gsv(const char* address, int total, int number, int inView, std::vector<Sat> sats) {
  std::string s = std::string(address) + "," + std::to_string(total) + "," +
                  std::to_string(number) + "," + std::to_string(inView);
  for (const Sat& sat : sats)
    s += std::string(",") + sat.id + "," + std::to_string(sat.elevation) + "," +
         std::to_string(sat.azimuth) + "," + sat.snr;
  return s;
}

constexpr const char* kGga = "$GPGGA,123519.000,3539.4853,N,13944.7240,E,1,08,0.9,545.4,M,46.9,M,,";

class LiveFixTest : public ::testing::Test {
 protected:
  LiveFixTest() {
    settings.FixedDate.pattern = "yyyy/mm/dd";
    rig.svc.settings = &settings;
    InstallReceiver(rig.svc, live, receiver);
  }
  void Send(const std::string& body) {
    rig.device.dispatcher.DispatchSentence(body + "*" + NmeaChecksum(body));
  }
  const std::string& Text(const char* name) { return rig.main[name].Text(); }
  // A refresh cycle showing `n` GPS satellites (IDs 1..n).
  void ShowSatellites(int n) {
    const int total = (n + 3) / 4;
    for (int m = 1; m <= total; ++m) {
      std::vector<Sat> sats;
      std::vector<std::string> ids;
      for (int k = (m - 1) * 4 + 1; k <= std::min(n, m * 4); ++k) ids.push_back(std::to_string(k));
      for (const std::string& id : ids) sats.push_back({id.c_str(), 45, 90, "30"});
      Send(Gsv("$GPGSV", total, m, n, sats));
    }
    Send(kGga);
  }

  VirtualRig rig;
  Settings settings;
  LiveFix live{rig.svc};
  ReceiverSettings receiver{rig.svc, live};
  MainState& st = rig.state;
};

TEST_F(LiveFixTest, GgaFillsTheFixFields) {
  Send(kGga);
  EXPECT_EQ(Text("EditTime"), "12:35:19.000");
  EXPECT_EQ(Text("EditLat"), " 35\xC2\xB0 39' 29.118\" N");
  EXPECT_EQ(Text("EditLon"), "139\xC2\xB0 44' 43.440\" E");
  EXPECT_EQ(Text("EditUsat"), "08");
  EXPECT_EQ(Text("EditHDOP"), "0.9");
  EXPECT_EQ(Text("EditNAlt"), "545.4M");
  EXPECT_EQ(Text("EditNGeoid"), "46.9M");
  EXPECT_EQ(Text("EditStatus"), "SPS fix");
  EXPECT_EQ(st.GgaFresh, 3);

  Send("$GPGGA,123520.000,,N,,E,2,08,0.9,545.4,M,46.9,M,,");
  EXPECT_EQ(Text("EditLat"), " N");
  EXPECT_EQ(Text("EditStatus"), "DGPS fix");
  Send("$GPGGA,123521.000,,N,,E,9,08,0.9,545.4,M,46.9,M,,");
  EXPECT_EQ(Text("EditStatus"), "DGPS fix");  // 9 lies outside "0" to "8"
}

TEST_F(LiveFixTest, RmcFillsDateSpeedAndReceiverUtc) {
  Send("$GPRMC,123519.5,A,3539.4853,N,13944.7240,E,0.13,309.62,010524,,,A");
  EXPECT_EQ(Text("EditTime"), "12:35:19.5");
  EXPECT_EQ(Text("EditDate"), "2024/05/01");
  EXPECT_EQ(Text("EditSpd"), "0.13 knot");
  EXPECT_EQ(Text("EditLat"), " 35\xC2\xB0 39' 29.118\" N");
  EXPECT_DOUBLE_EQ(st.ReceiverUtc, EncodeDateTime({2024, 5, 1, 12, 35, 19, 500}));
  EXPECT_EQ(st.RmcFresh, 3);

  // A void fix keeps the date shown but leaves the receiver time unknown.
  Send("$GPRMC,123520.000,V,,,,,0.00,0.00,010524,,,N");
  EXPECT_EQ(st.ReceiverUtc, -1);
  // A receiver without its backup battery starts in 1980, not in 2080.
  Send("$GPRMC,000012.000,V,,,,,0.00,0.00,060180,,,N");
  EXPECT_EQ(Text("EditDate"), "1980/01/06");
  Send("$GPRMC,123520.000,V,,,,,0.00,0.00,010524,,,N");
  // An unreadable date keeps the date text.
  Send("$GPRMC,123521.000,A,3539.4853,N,13944.7240,E,0.13,309.62,xx0524,,,A");
  EXPECT_EQ(Text("EditDate"), "2024/05/01");
  EXPECT_EQ(st.ReceiverUtc, -1);
}

TEST_F(LiveFixTest, GnsOnlyWithoutFreshGgaOrRmc) {
  const std::string gns = "$GNGNS,123519.00,3539.4853,N,13944.7240,E,AN,10,0.8,40.1,36.7,,";
  st.GgaFresh = 1;
  Send(gns);
  EXPECT_EQ(Text("EditStatus"), "");
  EXPECT_EQ(st.GnsFresh, 0);

  st.GgaFresh = 0;
  Send(gns);
  EXPECT_EQ(Text("EditStatus"), "Auto.,No fix");
  EXPECT_EQ(Text("EditNAlt"), "40.1");
  EXPECT_EQ(Text("EditNGeoid"), "36.7");
  EXPECT_EQ(st.GnsFresh, 3);
}

TEST_F(LiveFixTest, GnsBurstAfterGgaIsGpsThenOtherThenExtraIds) {
  Send(kGga);
  Send("$GNGSA,A,3,05,12,,,,,,,,,,,1.8,1.0,1.5");
  Send("$GNGSA,A,1,65,66,,,,,,,,,,,2.8,2.0,2.5");
  Send("$GNGSA,A,3,201,,,,,,,,,,,,3.8,3.0,3.5");
  EXPECT_EQ(live.GpsUsedList(), " 5 12 " + std::string(10, ' '));
  EXPECT_EQ(live.OtherUsedList(), " 65 66 " + std::string(10, ' ') + "201 " + std::string(11, ' '));
  // The GPS GSA was fresh, so the other system's DOPs and no-fix flag were not taken.
  EXPECT_EQ(Text("EditPDOP"), "1.8");
  EXPECT_EQ(Text("EditHDOP"), "1.0");
  EXPECT_EQ(Text("EditVDOP"), "1.5");
  EXPECT_FALSE(live.GpsNoFix());
  EXPECT_FALSE(live.OtherNoFix());
  EXPECT_TRUE(live.MultiSystem());
  EXPECT_EQ(st.GpsGsaFresh, 6);
  EXPECT_EQ(st.OtherGsaFresh, 6);
}

// PDOP, HDOP and VDOP stand in fields 15 to 17 whether or not the NMEA 4.10 system ID follows.
TEST_F(LiveFixTest, GsaDopsWithAndWithoutTheSystemId) {
  for (const char* gsa :
       {"$GPGSA,A,3,05,12,,,,,,,,,,,1.8,1.0,1.5", "$GPGSA,A,3,05,12,,,,,,,,,,,1.8,1.0,1.5,1",
        "$GNGSA,A,3,05,12,,,,,,,,,,,1.8,1.0,1.5,1"}) {
    SCOPED_TRACE(gsa);
    for (const char* edit : {"EditPDOP", "EditHDOP", "EditVDOP"}) rig.main[edit].SetText("");
    Send(kGga);  // each GSA starts a burst
    Send(gsa);
    EXPECT_EQ(Text("EditPDOP"), "1.8");
    EXPECT_EQ(Text("EditHDOP"), "1.0");
    EXPECT_EQ(Text("EditVDOP"), "1.5");
    EXPECT_EQ(live.GpsUsedList(), " 5 12 " + std::string(10, ' '));
  }
}

TEST_F(LiveFixTest, OtherGsaTakesDopsWhenNoGpsGsaIsFresh) {
  Send("$GLGSA,A,1,65,,,,,,,,,,,,2.8,2.0,2.5");
  EXPECT_EQ(Text("EditPDOP"), "2.8");
  EXPECT_TRUE(live.OtherNoFix());
}

TEST_F(LiveFixTest, GpsGsvSlots) {
  Send(Gsv("$GPGSV", 3, 3, 9, {{"20", 10, 10, "10"}}));
  Send(Gsv("$GPGSV", 3, 2, 9, {{"10", 10, 10, "10"}}));
  Send(Gsv("$GPGSV", 2, 1, 5, {{"01", 10, 10, "10"}}));
  EXPECT_EQ(live.GpsTable()[0][3], "01");
  EXPECT_EQ(live.GpsTable()[1][3], "10");
  EXPECT_EQ(live.GpsTable()[2][3], "");  // message 1 of 2 emptied slots 3 to 6

  live.SkyPlotDirty = false;
  st.GpsGsvFresh = 0;
  Send(Gsv("$GPGSV", 7, 7, 28, {{"30", 10, 10, "10"}}));
  for (const auto& slot : live.GpsTable()) EXPECT_NE(slot[3], "30");
  EXPECT_EQ(st.GpsGsvFresh, 6);
  EXPECT_TRUE(live.SkyPlotDirty);
}

TEST_F(LiveFixTest, OtherGsvFillsSlotsInArrivalOrderUpTo18) {
  for (int i = 0; i < 20; ++i) Send(Gsv("$GLGSV", 3, 1, 9, {{"65", 10, 10, "10"}}));
  EXPECT_EQ(live.OtherCount(), 18);
  EXPECT_EQ(live.OtherTable()[17][3], "65");
}

TEST_F(LiveFixTest, BarCountFollowsWithHysteresis) {
  // The count seen at one refresh sizes the chart at the next.
  ShowSatellites(14);
  ShowSatellites(14);
  EXPECT_EQ(live.BarCount(), 14);
  ShowSatellites(13);
  ShowSatellites(13);
  EXPECT_EQ(live.BarCount(), 14);
  ShowSatellites(12);
  ShowSatellites(12);
  EXPECT_EQ(live.BarCount(), 12);
  ShowSatellites(3);
  ShowSatellites(3);
  EXPECT_EQ(live.BarCount(), 12);
  // The chart is as wide as its bars and centred under the sky plot.
  EXPECT_EQ(rig.main["ImageSigBar"].Bounds().width, 16 * 12 + 3);
}

TEST_F(LiveFixTest, AgeingClearsSpeedAndDateAfterFourSecondsWithoutRmc) {
  Send("$GPRMC,123519.000,A,3539.4853,N,13944.7240,E,0.13,309.62,010524,,,A");
  st.DownloadCounter = -1;
  for (int second = 1; second <= 4; ++second) {
    Send(kGga);  // GGA keeps arriving
    live.AgeingStep();
    if (second == 3) {
      EXPECT_EQ(Text("EditSpd"), "0.13 knot");
      EXPECT_EQ(Text("EditDate"), "2024/05/01");
    }
  }
  EXPECT_EQ(Text("EditSpd"), "");
  EXPECT_EQ(Text("EditDate"), "");
  EXPECT_EQ(st.ReceiverUtc, -1);
  EXPECT_EQ(Text("EditTime"), "12:35:19.000");
  EXPECT_FALSE(Text("EditLat").empty());
  EXPECT_TRUE(rig.main["ButtonDownload"].Enabled());  // GGA is fresh

  // Without GGA too, the position goes after its own three seconds and the log buttons close.
  for (int second = 0; second < 4; ++second) live.AgeingStep();
  EXPECT_EQ(Text("EditTime"), "");
  EXPECT_EQ(Text("EditLat"), "");
  EXPECT_EQ(Text("EditUsat"), "");
  EXPECT_FALSE(rig.main["ButtonDownload"].Enabled());
  EXPECT_FALSE(rig.main["ButtonStartLog"].Enabled());
}

TEST_F(LiveFixTest, FixTimeFromRestartToFirstFix) {
  live.FixTimerStart = rig.clock.NowUtc();
  rig.clock.Advance(500);
  Send(kGga);
  EXPECT_EQ(Text("LabelFixTime"), "");  // within the first second: still measuring
  EXPECT_NE(live.FixTimerStart, 0);
  rig.clock.Advance(34500);
  Send("$GPGGA,123519.000,3539.4853,N,13944.7240,E,0,00,,,M,,M,,");  // no fix yet
  EXPECT_EQ(Text("LabelFixTime"), "");
  Send(kGga);
  EXPECT_EQ(Text("LabelFixTime"), "Fix time 00:35");
  EXPECT_EQ(live.FixTimerStart, 0);
}

// ---------------------------------------------------------------------------------------------
// Sky plot and bars

bool HasOp(const Canvas& c, DrawOp::Kind kind, Rect r, Color pen, Color fill, BrushStyle style,
           PenMode mode = PenMode::Copy) {
  for (const DrawOp& op : c.Ops())
    if (op.kind == kind && op.rect == r && op.pen.color == pen && op.pen.mode == mode &&
        op.brush.style == style && (style == BrushStyle::Clear || op.brush.color == fill))
      return true;
  return false;
}

bool HasText(const Canvas& c, int x, int y, const std::string& text, Color color) {
  for (const DrawOp& op : c.Ops())
    if (op.kind == DrawOp::Kind::Text && op.rect.left == x && op.rect.top == y && op.text == text &&
        op.font.color == color && op.brush.style == BrushStyle::Clear)
      return true;
  return false;
}

TEST_F(LiveFixTest, SkyPlotAndBarsForKnownSatellites) {
  // With the built-in text estimate the font is 11 pixels high and 7 wide per character, so the
  // 194 x 194 plot has its centre at (97, 97) and a horizon radius of 80.
  Send(Gsv("$GPGSV", 1, 1, 3, {{"05", 90, 0, "40"}, {"12", 0, 90, "70"}, {"07", 30, 180, ""}}));
  Send(Gsv("$GLGSV", 1, 1, 1, {{"65", 0, 270, "35"}}));
  // The other system's GSA first: its no-fix flag counts only while no GPS GSA is fresh.
  Send("$GLGSA,A,1,65,,,,,,,,,,,,2.8,2.0,2.5");
  Send("$GPGSA,A,3,05,12,,,,,,,,,,,1.8,1.0,1.5");
  Send(kGga);

  const Canvas& sky = rig.main["ImageSkyPlot"].GetCanvas();
  ASSERT_FALSE(sky.Ops().empty());
  EXPECT_EQ(sky.Ops()[0].kind, DrawOp::Kind::FillRect);
  EXPECT_EQ(sky.Ops()[0].brush.color, kSkyBackground);
  // The horizon circle and the cross.
  EXPECT_TRUE(HasOp(sky, DrawOp::Kind::Ellipse, {17, 17, 160, 160}, clBlack, kSkyBackground,
                    BrushStyle::Solid));
  EXPECT_TRUE(HasOp(sky, DrawOp::Kind::Ellipse, {71, 71, 52, 52}, clBlack, kSkyBackground,
                    BrushStyle::Solid));  // radius 80 / 3 = 26
  // "N" above the horizon: centred 80 + 5 + 4 pixels above the centre.
  EXPECT_TRUE(HasText(sky, 94, 3, "N", clBlack));

  // 5: overhead, used, fix -> light red at the centre, radius (6 x 7 + 3 x 11) / 8 + 1 = 10.
  EXPECT_TRUE(HasOp(sky, DrawOp::Kind::Ellipse, {87, 87, 20, 20}, clBlack, kUsedSatellite,
                    BrushStyle::Solid));
  EXPECT_TRUE(HasText(sky, 94, 92, "5", clBlack));
  // 12: on the horizon in the east, used; radius (13 + 11) x 3 / 8 + 1 = 10.
  EXPECT_TRUE(HasOp(sky, DrawOp::Kind::Ellipse, {167, 87, 20, 20}, clBlack, kUsedSatellite,
                    BrushStyle::Solid));
  // 7: 30 degrees up in the south, not used -> white, 53 pixels below the centre.
  EXPECT_TRUE(
      HasOp(sky, DrawOp::Kind::Ellipse, {87, 140, 20, 20}, clBlack, clWhite, BrushStyle::Solid));
  // 65: another system, on the horizon in the west, used without a fix -> yellow, blue ink.
  EXPECT_TRUE(
      HasOp(sky, DrawOp::Kind::Ellipse, {7, 87, 20, 20}, clBlue, clYellow, BrushStyle::Solid));
  EXPECT_TRUE(HasText(sky, 11, 92, "65", clBlue));

  // Bars: 12 bars of 16 pixels in an image 76 high; bar k starts at 16k + 2, text at 16k + 6.
  const Canvas& bars = rig.main["ImageSigBar"].GetCanvas();
  EXPECT_EQ(bars.Width(), 195);
  // 5: SNR 40 -> 74 x 40 / 70 + 2 = 44 high, filled black, inverting what it covers.
  EXPECT_TRUE(HasOp(bars, DrawOp::Kind::Rectangle, {2, 32, 15, 44}, clBlack, clBlack,
                    BrushStyle::Solid, PenMode::NotXor));
  EXPECT_TRUE(HasText(bars, 6, 57, "5", clBlack));  // ID "  5", third character
  EXPECT_TRUE(HasText(bars, 6, 1, "4", clBlack));   // SNR, first character
  // 12: full scale.
  EXPECT_TRUE(HasOp(bars, DrawOp::Kind::Rectangle, {18, 0, 15, 76}, clBlack, clBlack,
                    BrushStyle::Solid, PenMode::NotXor));
  // 7: no SNR, not used: a hollow stub of 2 pixels, SNR shown as " 0".
  EXPECT_TRUE(HasOp(bars, DrawOp::Kind::Rectangle, {34, 74, 15, 2}, clBlack, clWhite,
                    BrushStyle::Clear, PenMode::NotXor));
  EXPECT_TRUE(HasText(bars, 38, 11, "0", clBlack));
  // 65: the other system after the GPS satellites, yellow for no fix, blue text.
  EXPECT_TRUE(HasOp(bars, DrawOp::Kind::Rectangle, {50, 37, 15, 39}, clBlack, clYellow,
                    BrushStyle::Solid, PenMode::NotXor));
  EXPECT_TRUE(HasText(bars, 54, 47, "6", clBlue));

  // The refresh emptied the tables and lists for the next cycle.
  EXPECT_EQ(live.GpsUsedList(), " ");
  EXPECT_EQ(live.OtherCount(), 0);
  EXPECT_FALSE(live.SkyPlotDirty);
}

TEST_F(LiveFixTest, SatellitesNearTheZenithDoNotCoverEachOther) {
  // Three satellites overhead or nearly (every azimuth meets at the centre) and one of another
  // system at the same place: each circle stands clear of the others, inside the horizon.
  Send(Gsv("$GPGSV", 1, 1, 3, {{"01", 90, 0, "10"}, {"02", 89, 120, "10"}, {"03", 88, 240, ""}}));
  Send(Gsv("$GLGSV", 1, 1, 1, {{"65", 90, 0, "35"}}));
  Send("$GLGSA,A,3,65,,,,,,,,,,,,2.8,2.0,2.5");
  Send(kGga);
  std::vector<Rect> circles;
  for (const DrawOp& op : rig.main["ImageSkyPlot"].GetCanvas().Ops())
    if (op.kind == DrawOp::Kind::Ellipse && op.rect.width == 20) circles.push_back(op.rect);
  ASSERT_EQ(circles.size(), 4u);
  for (size_t i = 0; i < circles.size(); ++i) {
    const int xi = circles[i].left + 10, yi = circles[i].top + 10;
    EXPECT_LE((xi - 97) * (xi - 97) + (yi - 97) * (yi - 97), 80 * 80);
    for (size_t j = i + 1; j < circles.size(); ++j) {
      const int dx = circles[j].left - circles[i].left, dy = circles[j].top - circles[i].top;
      EXPECT_GE(dx * dx + dy * dy, 20 * 20) << i << " and " << j;
    }
  }
}

TEST_F(LiveFixTest, RotationChangesWhichSatelliteIsOnTop) {
  // Two satellites at the same place: the one drawn last is on top, and that alternates.
  auto lastDrawn = [&] {
    Send(Gsv("$GPGSV", 1, 1, 2, {{"01", 90, 0, "10"}, {"02", 90, 0, "10"}}));
    Send(kGga);
    std::string last;
    for (const DrawOp& op : rig.main["ImageSkyPlot"].GetCanvas().Ops())
      if (op.kind == DrawOp::Kind::Text && (op.text == "1" || op.text == "2")) last = op.text;
    return last;
  };
  std::vector<std::string> seen;
  for (int i = 0; i < 24; ++i) seen.push_back(lastDrawn());
  EXPECT_NE(std::find(seen.begin(), seen.end(), "1"), seen.end());
  EXPECT_NE(std::find(seen.begin(), seen.end(), "2"), seen.end());
}

}  // namespace
}  // namespace quarnel
