// Device identification on the virtual rig: identity replies go through the program's receive
// path and dispatcher into the catalogue, and the query sequence runs under the virtual clock.
#include "app/identification.h"

#include <gtest/gtest.h>

#include <string>

#include "device/sentence_codec.h"
#include "support/virtual_rig.h"

namespace quarnel::test {
namespace {

// Fixture for every test below. Members are built in declaration order, so rig and models exist
// before id takes references to both. The catalogue is default-constructed and already holds the
// built-in rows, so no test has to load it before feeding replies.
class IdentificationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The identification handlers are installed on the rig's services first, then the port is
    // opened; a failed open stops the test before any reply is fed.
    InstallIdentification(rig.svc, id);
    ASSERT_TRUE(rig.Open());
  }
  // The device sends one sentence; returns it as framed.
  std::string Reply(const std::string& body) {
    // Reply returns the frame minus its last two characters, i.e. the sentence up to and including
    // its checksum, which is the form ReleaseText and ProductInfo are compared against.
    const std::string framed = FrameSentence(body);
    rig.Feed(framed);
    return framed.substr(0, framed.size() - 2);
  }
  std::string Label(const char* name) { return rig.main[name].Text(); }

  VirtualRig rig;
  GpsModelCatalogue models;
  Identification id{rig.svc, models};
};

// One release reply and the catalogue values it must produce; epoLimit is checked against both the
// EPO segment limit and the expected AGPS set count.
struct ReleaseCase {
  const char* name;
  const char* reply;
  const char* modelKey;
  const char* gpsType;
  int32_t logFormatMask;
  int32_t epoLimit;
  const char* pollCommand;
};

class ReleaseReply : public IdentificationTest,
                     public ::testing::WithParamInterface<ReleaseCase> {};

// Every release reply, known model or not, must leave the device acknowledged and identified, with
// probe verdict 6.
TEST_P(ReleaseReply, SetsTheModelAndItsLabels) {
  const ReleaseCase& c = GetParam();
  const std::string line = Reply(c.reply);
  EXPECT_EQ(rig.state.ModelKey, c.modelKey);
  EXPECT_EQ(Label("LabelGpsType"), c.gpsType);
  // The label shows the fields without the checksum.
  EXPECT_EQ(Label("LabelRelease"), "Rel. Info: " + std::string(c.reply));
  EXPECT_EQ(rig.state.LogFormatMask, c.logFormatMask);
  EXPECT_EQ(rig.state.EpoSegmentLimit, c.epoLimit);
  EXPECT_EQ(rig.state.AgpsExpectedSets, c.epoLimit);
  EXPECT_EQ(rig.state.ModelPollCommand, c.pollCommand);
  EXPECT_TRUE(rig.state.AckOk);
  EXPECT_EQ(rig.state.ProbeVerdict, 6);
  EXPECT_TRUE(rig.state.DeviceIdentified);
  EXPECT_EQ(id.ReleaseText(), line);
}

// The name field of each case becomes the suffix of the generated test name.
INSTANTIATE_TEST_SUITE_P(
    Models, ReleaseReply,
    ::testing::Values(ReleaseCase{"Axn", "$PMTK705,AXN_1.0-B_1.3_C01,0000,,1.0", "AXN",
                                  "Unknown(AXN)", static_cast<int32_t>(0x8002003F), 56, ""},
                      ReleaseCase{"MCore", "$PMTK705,M-core_1.94,0000,,1.0", "M-core", "Unknown",
                                  0x0002003F, 28, ""},
                      // No model field and an unknown release: no row, shown as unknown.
                      ReleaseCase{"Unknown", "$PMTK705,MTK_3329,0000,,1.0", "Unknown GPS",
                                  "Unknown GPS", static_cast<int32_t>(0x8002003F), 28, ""},
                      ReleaseCase{"ModelField", "$PMTK705,M-core_1.94,0001,TSI_821,1.0", "TSI_821",
                                  "i-Blue821", static_cast<int32_t>(0x8002003F), 28,
                                  "$PTSI999,IAMAP"},
                      ReleaseCase{"MslAltitude", "$PMTK705,M-core_1.94,0001,01017-00F,1.0",
                                  "01017-00F", "M-241 Ver1.13 (MSL Alt)",
                                  static_cast<int32_t>(0x8000003D), 28, "$HOLUX241,6"}),
    [](const auto& p) { return std::string(p.param.name); });

// 01017-00F has format code 3, which gives the Holux layout, layout B and the extended format, and
// does not allow a baud change. That is why ComboBoxBaud2 is disabled, while TSI_747PROs, with two
// setting sets, re-enables it.
TEST_F(IdentificationTest, FormatCodeSetsTheDeviceProperties) {
  Reply("$PMTK705,M-core_1.94,0001,01017-00F,1.0");
  EXPECT_TRUE(rig.state.HoluxLayout);
  EXPECT_TRUE(rig.state.HoluxLayoutB);
  EXPECT_TRUE(rig.state.HoluxExtended);
  EXPECT_TRUE(rig.state.HoluxDecoding);
  EXPECT_TRUE(rig.state.MslAltitude);
  EXPECT_EQ(rig.state.FixOnlyMode, 2);
  EXPECT_TRUE(rig.state.ModelStopBeforeDownload);
  EXPECT_FALSE(rig.main["ComboBoxBaud2"].Enabled());

  // The next model resets every property from its own row.
  Reply("$PMTK705,M-core_1.94,0001,TSI_747PROs,1.0");
  EXPECT_FALSE(rig.state.HoluxLayout);
  EXPECT_FALSE(rig.state.HoluxLayoutB);
  EXPECT_FALSE(rig.state.HoluxExtended);
  EXPECT_FALSE(rig.state.HoluxDecoding);
  EXPECT_FALSE(rig.state.MslAltitude);
  EXPECT_FALSE(rig.state.ModelStopBeforeDownload);
  EXPECT_TRUE(rig.state.TwoSettingSets);
  EXPECT_TRUE(rig.main["ComboBoxBaud2"].Enabled());
  EXPECT_EQ(rig.state.LogFormatMask, 0x0002007F);

  // A binary-mode row: BinaryMode, the status mask, and its layout handed to the reader.
  std::string layoutKey, layoutRow;
  // The reader is set before the binary-mode reply so it sees the key and row that the reply
  // applies.
  id.SetLayoutReader([&](const std::string& k, const std::string& r) {
    layoutKey = k;
    layoutRow = r;
  });
  Reply("$PMTK705,M-core_1.94,0001,RCV3000Plus,1.0");
  EXPECT_TRUE(rig.state.BinaryMode);
  EXPECT_EQ(rig.state.BinaryVariant, 0);
  EXPECT_EQ(rig.state.StatusMask, 0x10);
  EXPECT_FALSE(rig.state.TwoSettingSets);
  EXPECT_EQ(layoutKey, "RCV3000Plus");
  EXPECT_EQ(layoutRow, *models.FindRow("RCV3000Plus"));
  EXPECT_EQ(Label("LabelGpsType"), "RCV-3000");

  // An unknown key: false, and the properties of an empty row.
  EXPECT_FALSE(id.ApplyModel("no such model"));
  EXPECT_FALSE(rig.state.BinaryMode);
  EXPECT_EQ(rig.state.GpsDisplayName, "");
  EXPECT_EQ(rig.state.LogFormatMask, static_cast<int32_t>(0x8002003F));
  EXPECT_EQ(id.LayoutRow(), "");
}

// With firmware 103 the key search skips GR-245/104, which is above the firmware, and takes
// GR-245/100. The empty model field of the later release lets the stored product name choose the
// row.
TEST_F(IdentificationTest, HoluxProductAndVersionChooseTheFirmwareRow) {
  models.LoadCatalogue({{"GR-245/100", "GPSport 245 1.00,8000003D,4,2,1,,,"},
                        {"GR-245/104", "GPSport 245 1.04,8000003D,4,2,1,,,"}});
  const std::string product = Reply("$PHLX852,GR-245,HOLUX,X");
  Reply("$PHLX861,103");
  EXPECT_EQ(rig.state.ProductName, "GR-245");
  EXPECT_EQ(rig.state.ProductInfo, product);
  EXPECT_EQ(rig.state.FirmwareVersion, "103");
  // The version label is the reply's digits with a dot after the first: "103" becomes "1.03".
  EXPECT_EQ(Label("LabelLogVersion"), "1.03");

  Reply("$PMTK705,AXN_1.0,0000,,1.0");  // the model field is empty: the product decides
  EXPECT_EQ(rig.state.ModelKey, "GR-245/100");
  EXPECT_EQ(Label("LabelRelease"), "Product Info: " + product);
  EXPECT_EQ(Label("LabelGpsType"), "GPSport 245 1.00");
  EXPECT_TRUE(rig.state.HoluxLayoutC);

  // A version reply after identification appends the version once.
  Reply("$PHLX861,104");
  EXPECT_EQ(Label("LabelGpsType"), "GPSport 245 1.00 Ver1.04");
  Reply("$PHLX861,105");
  EXPECT_EQ(Label("LabelGpsType"), "GPSport 245 1.00 Ver1.04");
  EXPECT_EQ(Label("LabelLogVersion"), "1.05");
}

// An unknown release followed by a Holux memory reply falls back to the DefaultBin row, which
// switches to binary mode with status mask 0x10.
TEST_F(IdentificationTest, HoluxMemoryReplyIdentifiesAnUnknownDeviceAsBinaryMode) {
  Reply("$PMTK705,MTK_3329,0000,,1.0");
  Reply("$PHLX601,25");
  EXPECT_EQ(Label("LabelGpsType"), "Unknown GPS (Binary mode)");
  EXPECT_EQ(rig.state.GpsDisplayName, "Unknown GPS (Binary mode)");
  EXPECT_TRUE(rig.state.BinaryMode);
  EXPECT_TRUE(rig.state.DeviceIdentified);
  EXPECT_EQ(rig.state.StatusMask, 0x10);

  // Once identified, a further memory reply changes the model no more.
  Reply("$PHLX601,26");
  EXPECT_EQ(Label("LabelGpsType"), "Unknown GPS (Binary mode)");
}

// When the DefaultBin row has an empty name, the label shows "Unknown GPS: " followed by the count
// from the memory reply.
TEST_F(IdentificationTest, HoluxMemoryReplyWithANamelessDefaultRowShowsTheCount) {
  models.LoadCatalogue({{"DefaultBin", ",10,7,1,,,,0|1,5,9,13,15,18|U4,F4,F4,S2,U2,U1|||||"}});
  Reply("$PMTK705,MTK_3329,0000,,1.0");
  Reply("$PHLX601,25");
  EXPECT_EQ(Label("LabelGpsType"), "Unknown GPS: 25");
}

// Each pass re-applies M241Plus, then sends a version and a memory count of 40. Under firmware
// 103, an old Plus, the download size is held to one block of 32 entries, the default with no
// sizes group. Under 104 it is the full 40.
TEST_F(IdentificationTest, OldM241PlusFirmwareLimitsTheTracksToOneBlock) {
  struct Case {
    const char* version;
    int32_t downloadSize;
  };
  for (const Case c : {Case{"103", 32}, Case{"104", 40}}) {
    Reply("$PMTK705,MTK_3329,0000,M241Plus,1.0");
    Reply(std::string("$PHLX861,") + c.version);
    Reply("$PHLX601,40");
    EXPECT_EQ(rig.state.HoluxRecordPoint, 40) << c.version;
    EXPECT_EQ(rig.state.HoluxDownloadSize, c.downloadSize) << c.version;
  }
}

// TSI_821 has no layout, so the entries per block fall back to 32.
TEST_F(IdentificationTest, DeviceHooksAnswerFromTheAppliedModel) {
  Reply("$PMTK705,M-core_1.94,0001,TSI_821,1.0");
  EXPECT_EQ(rig.hooks.ModelPollCommand(), "$PTSI999,IAMAP");
  EXPECT_EQ(rig.hooks.DeviceDisplayName(), "i-Blue821");
  EXPECT_EQ(rig.hooks.HoluxEntriesPerBlock(), 32);
}

// The third list is the 4 MB one. The shown identifier is matched in upper case, so "c22016c2"
// gives 4194304 bytes.
TEST_F(IdentificationTest, FlashSizeOfTheShownIdentifier) {
  const FlashIdLists lists = {"", "", "C22016C2", "C22016C2", ""};
  rig.main["LabelFlashID"].SetText("c22016c2");
  id.ShowFlashSize(lists);
  EXPECT_EQ(rig.state.FlashBytes, 4194304);
  rig.main["LabelFlashID"].SetText("");
  id.ShowFlashSize(lists);  // an empty identifier leaves the size as it is
  EXPECT_EQ(rig.state.FlashBytes, 4194304);
}

// IdentifyDevice against a scripted device.
TEST_F(IdentificationTest, IdentifyDeviceAsksForTheMemoryOfAnUnknownDevice) {
  // The scripted peer answers only these two commands. Any other command it receives, such as
  // PHLX810, gets no reply.
  ScriptedPeer peer(rig.loop, rig.port);
  peer.On("$PMTK605", {"$PMTK705,MTK_3329,0000,,1.0"});
  peer.On("$PHLX701", {"$PHLX601,12"});
  // A stale product name must be cleared by identification, so an unknown device is not matched
  // through it.
  rig.state.ProductName = "stale";
  id.IdentifyDevice();
  // Three commands in order: the Holux product query, the release query and, because the release
  // names no known model, the memory query.
  ASSERT_EQ(peer.Received().size(), 3u);
  EXPECT_EQ(peer.Received()[0], "$PHLX810*" + NmeaChecksum("$PHLX810"));
  EXPECT_EQ(peer.Received()[1], "$PMTK605*" + NmeaChecksum("$PMTK605"));
  EXPECT_EQ(peer.Received()[2], "$PHLX701*" + NmeaChecksum("$PHLX701"));
  EXPECT_EQ(Label("LabelGpsType"), "Unknown GPS (Binary mode)");
  EXPECT_TRUE(rig.state.BinaryMode);
  EXPECT_EQ(rig.state.ProductName, "");
  EXPECT_FALSE(rig.state.CommandBusy);
}

TEST_F(IdentificationTest, IdentifyDeviceStopsAfterTheReleaseOfAKnownDevice) {
  ScriptedPeer peer(rig.loop, rig.port);
  peer.On("$PMTK605", {"$PMTK705,AXN_1.0,0000,QST1000,1.0"});
  const int64_t start = rig.loop.NowMs();
  id.IdentifyDevice();
  EXPECT_EQ(peer.Received().size(), 2u);
  EXPECT_EQ(Label("LabelGpsType"), "BT-Q1000X");
  EXPECT_FALSE(rig.state.CommandBusy);
  // The interval is measured on the virtual clock; staying under 400 ms shows the release reply
  // ended the wait rather than a timeout.
  EXPECT_LT(rig.loop.NowMs() - start, 400);  // the reply ends the wait
}

TEST_F(IdentificationTest, IdentifyDeviceClearsTheLabelsAndSendsNothingOnAClosedPort) {
  rig.main["LabelGpsType"].SetText("old");
  rig.main["LabelRelease"].SetText("old");
  // With the port closed, identification still clears both labels and leaves no command marked
  // busy.
  rig.device.link.ClosePort();
  id.IdentifyDevice();
  EXPECT_EQ(Label("LabelGpsType"), "");
  EXPECT_EQ(Label("LabelRelease"), "");
  EXPECT_FALSE(rig.state.CommandBusy);
}

}  // namespace
}  // namespace quarnel::test
