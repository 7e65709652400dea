// Device identification: turns the identity replies of a connected GPS into a ModelKey, applies
// the catalogue row of that key to MainState and the labels of the serial-port panel, and runs
// the identity query sequence when a port has been opened.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "app/gps_models.h"
#include "device/sentence_codec.h"
#include "device/services.h"

namespace quarnel {

class Identification {
 public:
  Identification(Services& svc, const GpsModelCatalogue& catalogue);

  // Applies the row of `key` (letter case ignored); an absent row reads as all fields empty.
  // Sets GpsDisplayName, LogFormatMask, the format-code properties, FixOnlyMode,
  // ModelStopBeforeDownload, EpoSegmentLimit (and AgpsExpectedSets), ModelPollCommand,
  // MslAltitude, BinaryMode and, for binary-mode rows, StatusMask and the layout (handed to the
  // layout reader); enables ComboBoxBaud2 unless the format code is 1 or 3. True when a
  // non-empty row exists.
  bool ApplyModel(std::string_view key);

  // "$PMTK705" (release reply): LabelRelease, AckOk, ProbeVerdict 6, ModelKey, the row applied
  // and LabelGpsType. `line` is the whole reply as received.
  void IdentifyFromRelease(const FieldArray& fields, const std::string& line);
  // "$PHLX852" (Holux product reply): ProductName and ProductInfo.
  void OnProductReply(const FieldArray& fields, const std::string& line);
  // "$PHLX861" (Holux version reply): FirmwareVersion, LabelLogVersion, " Ver" on LabelGpsType.
  void OnVersionReply(const FieldArray& fields);
  // "$PHLX601" for a device still shown as "Unknown GPS": the "DefaultBin" row.
  void OnHoluxMemoryReply(const FieldArray& fields);

  // The identity queries run after a port has been opened: "$PHLX810", "$PMTK605" and, for a
  // device left as "Unknown GPS", "$PHLX701". Holds CommandBusy while it runs.
  void IdentifyDevice();

  // IsOldM241Plus on the text of LabelGpsType.
  bool IsOldM241Plus() const;
  // FlashSize on the text of LabelFlashID: sets FlashBytes and LabelFlashIDerr; an empty
  // identifier changes nothing.
  void ShowFlashSize(const FlashIdLists& lists);

  // The whole release reply of the connected device; empty before one arrived.
  const std::string& ReleaseText() const { return releaseText_; }
  // The row text of the applied binary-mode model (its layout description starts at the first
  // "|"); empty for other models.
  const std::string& LayoutRow() const { return layoutRow_; }

  // Called by ApplyModel with the key and row text of a binary-mode row, to read its record
  // layout description into the decoder's tables.
  void SetLayoutReader(std::function<void(const std::string& key, const std::string& row)> f) {
    layoutReader_ = std::move(f);
  }

 private:
  Control& C(const char* name) { return svc_.main[name]; }

  Services& svc_;
  MainState& st_;
  const GpsModelCatalogue& catalogue_;
  std::string releaseText_;
  std::string layoutRow_;
  std::function<void(const std::string&, const std::string&)> layoutReader_;
};

// Routes the dispatcher's identification entries and the model queries of the device layer
// (IdentifyFromRelease, OnProductReply, OnVersionReply, OnHoluxMemoryReply, IsOldM241Plus,
// HoluxEntriesPerBlock, DeviceDisplayName, ModelPollCommand) to `id`.
void InstallIdentification(Services& svc, Identification& id);

}  // namespace quarnel
