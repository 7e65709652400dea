/*
 * Identifies the connected GPS: IdentifyDevice sends the product, release and, when needed, memory
 * queries. The reply handlers, reached through the hooks set by InstallIdentification, fill
 * MainState and the panel labels. IdentifyFromRelease picks a ModelKey from the release reply, or
 * from the product name and firmware version gathered before it. ApplyModel then copies that
 * catalogue row into MainState. A binary-mode row also passes its text to the layout reader.
 */
#include "app/identification.h"

#include "device/command_channel.h"
#include "device/commands.h"
#include "platform/locale.h"

namespace quarnel {

namespace {

constexpr const char* kUnknownGps = "Unknown GPS";
constexpr uint8_t kVerdictMtk = 6;   // the port delivers MTK replies
// How many passes WaitNotBusy gets before the queries start anyway.
constexpr int kBusyWaitPasses = 40;  // 40 x 50 ms

bool StartsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

// Clears CommandBusy however the exchange ends.
struct BusyGuard {
  explicit BusyGuard(MainState& st) : st_(st) { st_.CommandBusy = true; }
  ~BusyGuard() { st_.CommandBusy = false; }
  BusyGuard(const BusyGuard&) = delete;
  BusyGuard& operator=(const BusyGuard&) = delete;
  MainState& st_;
};

}  // namespace

Identification::Identification(Services& svc, const GpsModelCatalogue& catalogue)
    : svc_(svc), st_(svc.state), catalogue_(catalogue) {}

// A key without a non-empty row still resets every field, to the defaults of an empty row, and
// returns false.
bool Identification::ApplyModel(std::string_view key) {
  const std::string* row = catalogue_.FindRow(key);
  const bool found = row != nullptr && !row->empty();
  const GpsModel m = ParseGpsModel(found ? std::string_view(*row) : std::string_view());
  const FormatProperties p = PropertiesOfFormat(m.formatCode);

  st_.GpsDisplayName = m.name;
  st_.LogFormatMask = m.logFormatMask;
  st_.FormatCode = m.formatCode;
  st_.HoluxLayout = p.holuxLayout;
  st_.HoluxM1000 = p.holuxM1000;
  st_.HoluxLayoutB = p.holuxLayoutB;
  st_.HoluxLayoutC = p.holuxLayoutC;
  st_.HoluxExtended = p.holuxExtended;
  st_.TwoSettingSets = p.twoSettingSets;
  st_.BinaryMode = p.binaryMode;
  st_.BinaryVariant = p.binaryVariant;
  st_.FixOnlyMode = m.fixOnly;
  st_.ModelStopBeforeDownload = m.stopBeforeDownload;
  st_.EpoSegmentLimit = m.epoSegments;
  st_.AgpsExpectedSets = m.epoSegments;
  st_.ModelPollCommand = m.pollCommand;
  st_.MslAltitude = m.mslAltitude;
  // 0 means no fast download, whatever field 9 says, when the format code forbids a switch.
  st_.ModelFastBaud = p.fastDownload ? m.fastBaud : 0;
  if (Control* baud = svc_.main.Find("ComboBoxBaud2")) baud->SetEnabled(p.baudChangeAllowed);

  // Cleared for every model, so after a non-binary model LayoutRow is empty and
  // HoluxEntriesPerBlock gives 32.
  layoutRow_.clear();
  if (p.binaryMode) {
    // The row's own mask is the status mask of binary records; the record-content mask comes
    // from the layout description.
    st_.StatusMask = m.logFormatMask;
    layoutRow_ = found ? *row : std::string();
    // The reader is optional; without one the row is only kept in layoutRow_.
    if (layoutReader_) layoutReader_(std::string(key), layoutRow_);
  }
  return found;
}

// BinaryMode is cleared first; it turns on again only if the applied row is binary-mode.
void Identification::IdentifyFromRelease(const FieldArray& fields, const std::string& line) {
  st_.BinaryMode = false;
  releaseText_ = line;
  // The label shows the sentence's fields, not its checksum ("...,1.0*64").
  const size_t star = line.rfind('*');
  C("LabelRelease").SetText("Rel. Info: " + line.substr(0, star));
  st_.AckOk = true;
  st_.ProbeVerdict = kVerdictMtk;

  st_.ModelKey = fields[4];
  // An unknown key from a device that answered the product query is looked up by product name and
  // firmware version instead.
  if (!catalogue_.HasRow(st_.ModelKey) && !st_.ProductName.empty()) {
    st_.ModelKey = catalogue_.FindModelKey(st_.ProductName, st_.FirmwareVersion);
    C("LabelRelease").SetText("Product Info: " + st_.ProductInfo);
  } else if (st_.ModelKey.empty()) {
    const std::string& release = fields[2];
    if (StartsWith(release, "M-core")) {
      st_.ModelKey = "M-core";
    } else if (StartsWith(release, "B-core")) {
      st_.ModelKey = "B-core";
    } else if (StartsWith(release, "AXN_")) {
      st_.ModelKey = "AXN";
    } else {
      st_.ModelKey = kUnknownGps;
    }
  }

  // HoluxDecoding and the shown name are set only when a non-empty row was applied.
  if (ApplyModel(st_.ModelKey)) {
    st_.HoluxDecoding = st_.HoluxLayout;
    std::string shown = st_.GpsDisplayName.empty() ? kUnknownGps : st_.GpsDisplayName;
    if (st_.MslAltitude) shown += " (MSL Alt)";
    C("LabelGpsType").SetText(shown);
  } else {
    st_.GpsDisplayName = kUnknownGps;
    C("LabelGpsType").SetText(kUnknownGps);
  }
}

void Identification::OnProductReply(const FieldArray& fields, const std::string& line) {
  st_.ProductName = fields[2];
  st_.ProductInfo = line;
}

void Identification::OnVersionReply(const FieldArray& fields) {
  st_.FirmwareVersion = fields[2];
  Control& version = C("LabelLogVersion");
  // The version is in hundredths: "104" shows as "1.04".
  version.SetText(FormatFloat("%4.2f", IntValue(fields[2]) / 100.0));
  Control& type = C("LabelGpsType");
  // Appends the version at most once, even when the reply comes again.
  if (type.Text().find(" Ver") == std::string::npos) {
    type.SetText(type.Text() + " Ver" + version.Text());
  }
}

void Identification::OnHoluxMemoryReply(const FieldArray& fields) {
  // The DefaultBin row makes the device binary-mode; a row without a name shows the reply's field
  // 2.
  ApplyModel("DefaultBin");
  C("LabelGpsType")
      .SetText(st_.GpsDisplayName.empty() ? std::string(kUnknownGps) + ": " + fields[2]
                                          : st_.GpsDisplayName);
}

// Waits for a running command first, then holds CommandBusy for the whole sequence.
void Identification::IdentifyDevice() {
  CommandChannel& ch = *svc_.channel;
  ch.WaitNotBusy(kBusyWaitPasses);
  BusyGuard busy(st_);
  // The labels are cleared only when no device name is shown.
  if (st_.GpsDisplayName.empty()) {
    C("LabelRelease").SetText("");
    C("LabelGpsType").SetText("");
  }
  st_.GpsDisplayName.clear();
  // The busy guard still clears CommandBusy on this early return.
  if (!svc_.port.IsOpen() || st_.Closing) return;

  st_.ProductName.clear();
  st_.ProductInfo.clear();
  // Sent first, so its reply can be in ProductName when the release reply is handled.
  ch.SendCommand("$PHLX810");  // Holux product query; its reply needs no wait
  ch.PumpDelay(100);
  ch.SendWithAck("$PMTK605");  // release query
  ch.PumpDelay(50);
  // Only a release reply with no usable row leaves "Unknown GPS" here; with no release reply at
  // all the name stays empty and the memory query is skipped.
  if (st_.GpsDisplayName == kUnknownGps) {
    ch.SendWithAck(
        holux::kQueryTracks);  // memory query: a binary-mode logger identifies by its reply
  }
}

bool Identification::IsOldM241Plus() const {
  return quarnel::IsOldM241Plus(svc_.main["LabelGpsType"].Text());
}

void Identification::ShowFlashSize(const FlashIdLists& lists) {
  const auto size = FlashSize(svc_.main["LabelFlashID"].Text(), lists);
  if (!size) return;
  st_.FlashBytes = size->bytes;
  if (Control* label = svc_.main.Find("LabelFlashIDerr")) label->SetText(size->text);
}

// The hooks hold references to `id` and `svc.state`, so both must outlive the hooks.
void InstallIdentification(Services& svc, Identification& id) {
  EngineHooks& h = svc.hooks;
  h.IdentifyFromRelease = [&id](const FieldArray& f, const std::string& line) {
    id.IdentifyFromRelease(f, line);
  };
  h.OnProductReply = [&id](const FieldArray& f, const std::string& line) {
    id.OnProductReply(f, line);
  };
  h.OnVersionReply = [&id](const FieldArray& f) { id.OnVersionReply(f); };
  h.OnHoluxMemoryReply = [&id](const FieldArray& f) { id.OnHoluxMemoryReply(f); };
  h.IsOldM241Plus = [&id] { return id.IsOldM241Plus(); };
  h.HoluxEntriesPerBlock = [&id] { return LayoutEntriesPerBlock(id.LayoutRow()); };
  MainState& st = svc.state;
  h.DeviceDisplayName = [&st] { return st.GpsDisplayName; };
  h.ModelPollCommand = [&st] { return st.ModelPollCommand; };
}

}  // namespace quarnel
