// The log field table: one row per record-content bit, and the parts that read it agree with it.
#include "export/log_fields.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "common/form_main.h"
#include "export/csv_writer.h"
#include "export/log_decoder.h"
#include "export/nmea_writer.h"
#include "support/test_data.h"

namespace quarnel {
namespace {

constexpr uint32_t kEveryField = FieldsWhere([](const LogFieldRow&) { return true; });

TEST(LogFields, OneRowPerMaskBitInBitOrder) {
  EXPECT_EQ(kEveryField, 0x800FFFFFu);
  int last = -1;
  for (const LogFieldRow& row : kLogFields) {
    const int bit = static_cast<int>(row.field);
    EXPECT_GT(bit, last) << row.name;
    last = bit;
    EXPECT_EQ(&FieldRow(row.field), &row) << row.name;
  }
  // The CSV columns take the places 0 to n-1, each once.
  std::set<int> places;
  for (const LogFieldRow* column : CsvColumns()) places.insert(column->csvColumn);
  ASSERT_EQ(places.size(), CsvColumns().size());
  EXPECT_EQ(*places.rbegin(), static_cast<int>(places.size()) - 1);
}

TEST(LogFields, CheckBoxesAreOnTheLogSettingPanel) {
  std::map<std::string, const ControlDef*> controls;
  for (const ControlDef& c : MainFormTable()) controls[c.name] = &c;
  for (const LogFieldRow& row : kLogFields) {
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(controls.contains(row.checkBox)) << row.checkBox;
    EXPECT_EQ(controls[row.checkBox]->type, ControlType::CheckBox);
    std::string parent = controls[row.checkBox]->parent;
    while (!parent.empty() && parent != "PanelSet") parent = controls.at(parent)->parent;
    EXPECT_EQ(parent, "PanelSet");
  }
}

std::string ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A log of every field (satellites and milliseconds included): leaving out the bit of a field
// changes the CSV exactly when the field shows in it, and leaves the NMEA text alone when the
// table says the sentences do not carry the field. (Some fields the sentences carry are read
// from the record whatever the mask: the waypoint mark, the satellite entries.) A field added to
// the table but not to the CSV writer, or one the NMEA writer reads against its row, fails here.
TEST(LogFields, WritersShowTheFieldsTheTableGivesThem) {
  const auto dump = test::TestDataDir() / "mtk" / "iBlue747_allfields.bin";
  if (!std::filesystem::exists(dump)) GTEST_SKIP() << "no dumps";
  RecordStore store;
  LogDecoder dec(store);
  DecoderOptions o;
  o.recordCount = 1 << 30;
  o.loggerFormat = kEveryField;
  dec.StartDownload(o, 45292.0);
  const std::string image = ReadFile(dump);
  dec.DecodeImage(AsLogBytes(image));
  dec.FinishDownload();
  ASSERT_GT(store.Count(), 100u);

  const auto nmea = [&store](uint32_t mask) {
    int outOfRange = 0;
    return WriteNmea(store, NmeaOptions{}, static_cast<int32_t>(mask), {}, outOfRange);
  };
  const auto csv = [&store](uint32_t mask) {
    return WriteCsv(store, ExportOptions{}, CsvModel{}, static_cast<int32_t>(mask));
  };
  const std::string nmeaAll = nmea(kEveryField);
  const std::string csvAll = csv(kEveryField);
  for (const LogFieldRow& row : kLogFields) {
    SCOPED_TRACE(row.name);
    const uint32_t without = kEveryField & ~MaskOf(row.field);
    if (!row.nmea) {
      EXPECT_EQ(nmea(without), nmeaAll);
    }
    // Every field with bytes shows in the CSV: in its own column or in another one (the
    // milliseconds in the time, the satellite values in SAT INFO).
    const bool inCsv = row.csvTitle != nullptr || FieldBytes(MaskOf(row.field), VariantOf(0)) > 0 ||
                       row.perSatellite;
    EXPECT_EQ(csv(without) != csvAll, inCsv);
  }
}

}  // namespace
}  // namespace quarnel
