#include "device/sentence_dispatcher.h"

#include <exception>

#include "platform/locale.h"

namespace quarnel {

namespace {

constexpr int kShortEntries = 37;       // entries of six characters before the long ones
constexpr int kLongEntriesStart = 222;  // 37 x 6: where the eight-character entries begin

// Verdict values of the port probe.
constexpr uint8_t kVerdictNmea = 3;
constexpr uint8_t kVerdictMtk = 6;

// Date-time of the GPS epoch, 1980-01-06.
double GpsEpoch() {
  return EncodeDate(1980, 1, 6);
}

// The logger's acknowledgement flag values.
bool IsDone(const std::string& flag) {
  return flag == "3";
}
bool IsFailed(const std::string& flag) {
  return flag == "2";
}

}  // namespace

int SentenceIndexOf(std::string_view address) {
  if (address.empty()) return -1;
  const size_t found = kSentenceIdTable.find(address);
  if (found == std::string_view::npos) return -1;
  const int p = static_cast<int>(found) + 1;  // 1-based position
  const int index = p / 6;
  if (index < kShortEntries) return index;
  return (p - kLongEntriesStart) / 8 + kShortEntries;
}

namespace {

// The handlers of one sentence: each records what the reply carries and never sends.
class Handlers {
 public:
  Handlers(Services& svc, const FieldArray& f, const std::string& line)
      : svc_(svc), st_(svc.state), f_(f), line_(line) {}

  void Run(int index) {
    switch (index) {
      case kGpGga:
      case kGnGga:
      case kBdGga:
      case kGbGga:
      case kGaGga:
      case kGpRmc:
      case kGnRmc:
      case kBdRmc:
      case kGbRmc:
      case kGaRmc:
      case kGpGsa:
      case kGlGsa:
      case kBdGsa:
      case kGbGsa:
      case kGaGsa:
      case kGnGsaThird:
      case kGpGsv:
      case kGnGns:
        st_.ProbeVerdict = kVerdictNmea;
        CallHook(svc_.hooks.LiveSentence, index, f_);
        break;
      case kGlGsv:
      case kBdGsv:
      case kGbGsv:
      case kGaGsv:
        // Satellites of the other systems feed the monitor but say nothing new about the port.
        CallHook(svc_.hooks.LiveSentence, index, f_);
        break;
      case kPmtk001:
        Acknowledgement();
        break;
      case kPmtk182:
        LogReply();
        break;
      case kPmtk705:
        ReleaseReply();
        break;
      case kPmtk500:
      case kPmtk501:
      case kPmtk513:
      case kPmtk514:
        ReceiverReply(index);
        break;
      case kPmtk707:
        AgpsStatusReply();
        break;
      case kPtsi002:
      case kPtsi760:
        TsiReply(index);
        break;
      case kPhlx601:
      case kPhlx852:
      case kPhlx859:
      case kPhlx860:
      case kPhlx861:
      case kPhlx863:
      case kPhlx865:
      case kPhlx866:
      case kPhlx867:
      case kPhlx869:
      case kPhlx870:
      case kPhlx872:
      case kPhlx873:
      case kPhlx900:
      case kPhlx901:
      case kPhlx902:
        HoluxReply(index);
        break;
      case kPmtk010:
      case kPmtk011:
        st_.AckOk = true;  // start-up and text messages end a wait for a reply
        break;
      case kPtsi001:
      case kHolux001:
      default:
        break;  // recognised, nothing to record
    }
  }

 private:
  Control& C(std::string_view name) { return svc_.main[name]; }

  // "$PMTK001": field 2 the command, fields 3 and 4 its flags.
  void Acknowledgement() {
    const std::string& command = f_[2];
    if (command == "182") {
      const std::string& sub = f_[3];
      const std::string& flag = f_[4];
      if (sub == "7") {
        st_.BlockAckOk = IsDone(flag);
        st_.BlockFailed = IsFailed(flag);
        if (st_.BlockAckOk) ++st_.AckedSinceFlush;
        CallHook(svc_.hooks.BlockAnswered);
      } else if (sub >= "1" && sub <= "6") {
        // A text comparison: "10", "11" and "12" fall in this range as well.
        SetAckFlags(flag);
      }
    } else if (command == "300" || command == "301" || command == "313" || command == "314") {
      SetAckFlags(f_[3]);
    } else if (command == "0" || command == "251") {
      // The test packet that confirms a rate change, and the rate change itself (a fast
      // download waits for its answer or refusal).
      SetAckFlags(f_[3]);
    } else if (command == "253") {
      st_.AckOk = IsDone(f_[3]);
      st_.AckFailed = IsFailed(f_[3]);
    } else if (command == "-1") {
      st_.AckFailed = f_[3] == "0";
    }
  }

  void SetAckFlags(const std::string& flag) {
    st_.AckOk = IsDone(flag);
    st_.AckFailed = IsFailed(flag);
    st_.AckRejected = !st_.AckOk && !st_.AckFailed;
  }

  // "$PMTK182": query replies (field 2 "3") and the short read reply (field 2 "8").
  void LogReply() {
    if (f_[2] == "3") {
      LogQueryReply();
      st_.ProbeVerdict = kVerdictMtk;
    } else if (f_[2] == "8") {
      st_.LastSectorProbe = HexValue(f_[4]);
      st_.AckOk = true;
    }
  }

  void LogQueryReply() {
    const std::string& type = f_[3];
    const std::string& value = f_[4];
    const bool m1000 = st_.HoluxM1000;
    if (type == "2") {
      st_.LogFormatMask = HexValue(value);
    } else if (type == "3") {
      AutoLogCriterion(m1000 ? "%1.1f" : "%3.1f", "EditByTime", "CheckBoxByTime", "LabelLogTime",
                       " Sec.");
    } else if (type == "4") {
      AutoLogCriterion(m1000 ? "%1.0f" : "%3.1f", "EditByDistance", "CheckBoxByDistance",
                       "LabelLogDistance", " m");
    } else if (type == "5") {
      AutoLogCriterion(m1000 ? "%1.0f" : "%3.1f", "EditBySpeed", "CheckBoxBySpeed", "LabelLogSpeed",
                       " km/h");
    } else if (type == "7") {
      st_.LogStatusFlags = IntValue(value);
      const bool logging = (st_.LogStatusFlags & 2) != 0;
      C("LabelLogStatus").SetText(logging ? "Log Started" : "Log Stopped");
      C("ButtonStartLog").SetEnabled(!logging);
      C("ButtonStopLog").SetEnabled(logging);
      C("LabelLogMethod").SetText((st_.LogStatusFlags & 4) != 0 ? "Stop" : "Over write");
      CallHook(svc_.hooks.ShowRecordingMethod, (st_.LogStatusFlags & 4) != 0);
    } else if (type == "8") {
      C("LabelRecPoint").SetText(value);
      st_.RecordPointer = HexValue(value);
    } else if (type == "9") {
      C("LabelFlashID").SetText(value);
      st_.FlashId = value;
    } else if (type == "10") {
      st_.RecordCount = HexValue(value);
    } else if (type == "11") {
      // 64 hex digits, one byte per pair; a shorter map fills only the bytes it has.
      for (size_t i = 0; i < st_.FailSectorMap.size() && 2 * i + 1 < value.size(); ++i) {
        st_.FailSectorMap[i] =
            static_cast<uint8_t>(HexValue(std::string_view(value).substr(2 * i, 2)));
      }
      CallHook(svc_.hooks.ShowFailSectors, value);
    } else if (type == "12") {
      C("LabelLogVersion").SetText(FormatFloat("%4.2f", IntValue(value) / 100.0));
    }
  }

  // An auto-log criterion in tenths: the edit shows the value, the check box says whether the
  // criterion is used (non-zero), the status label shows it with its unit.
  void AutoLogCriterion(const char* pattern, const char* edit, const char* checkBox,
                        const char* label, const char* unit) {
    const std::string text = FormatFloat(pattern, FloatValue(f_[4]) / 10.0);
    C(edit).SetText(text);
    C(checkBox).SetChecked(FloatValue(text) != 0.0);
    C(label).SetText(text + unit);
  }

  // "$PMTK705". The part the device layer owns is done here; the identification code (the
  // hook) then fills the release and model labels and applies the catalogue row, and may set
  // BinaryMode again for a binary-mode model. It repeats these three steps itself, which is
  // harmless as they are the same assignments.
  void ReleaseReply() {
    st_.BinaryMode = false;
    st_.AckOk = true;
    st_.ProbeVerdict = kVerdictMtk;
    CallHook(svc_.hooks.IdentifyFromRelease, f_, line_);
    st_.DeviceIdentified = true;
  }

  // Receiver configuration replies to the queries of the NMEA settings panel.
  void ReceiverReply(int index) {
    switch (index) {
      case kPmtk500:
        C("EditPeriod").SetText(f_[2]);
        st_.ProbeVerdict = kVerdictMtk;
        break;
      case kPmtk501:
        if (f_[2] == "0") C("RadioButtonNoDGPS").SetChecked(true);
        if (f_[2] == "1") C("RadioButtonRTCM").SetChecked(true);
        if (f_[2] == "2") C("RadioButtonWAAS").SetChecked(true);
        break;
      case kPmtk513:
        if (f_[2] == "1") C("RadioButtonEnable").SetChecked(true);
        if (f_[2] == "0") C("RadioButtonDisable").SetChecked(true);
        break;
      case kPmtk514: {
        struct Output {
          const char* name;
          int field;
        };
        static constexpr Output kOutputs[] = {{"GLL", 2}, {"RMC", 3}, {"VTG", 4}, {"GGA", 5},
                                              {"GSA", 6}, {"GSV", 7}, {"ZDA", 19}};
        for (const Output& o : kOutputs) {
          const std::string& rate = f_[o.field];
          C(std::string("ComboBox") + o.name).SetText(rate);
          C(std::string("CheckBox") + o.name).SetChecked(rate != "0");
        }
        st_.ProbeVerdict = kVerdictMtk;
        break;
      }
      default:
        return;
    }
    st_.AckOk = true;
  }

  // "$PMTK707": how many EPO sets the receiver holds and the span they cover.
  void AgpsStatusReply() {
    C("ButtonAGPS").SetVisible(true);
    st_.AgpsSetCount = IntValue(f_[2]);
    st_.AgpsStart = FloatValue(f_[3]) * 7 + FloatValue(f_[4]) / 86400 + GpsEpoch();
    st_.AgpsEnd = FloatValue(f_[5]) * 7 + FloatValue(f_[6]) / 86400 + GpsEpoch();
    if (st_.AgpsSetCount == 0) {
      C("LabelAGPSremain").SetText("No AGPS data");
      C("LabelTTL").SetText("");
      return;
    }
    // Each set is valid for six hours after its start time.
    const double validUntil = st_.AgpsEnd + 0.25;
    const double now = svc_.clock.NowUtc();
    const std::string pattern = st_.ShortDatePattern + " hh:nn";
    C("LabelTTL")
        .SetText("AGPS of time to live: " + FormatDateTime(pattern, st_.AgpsStart) + " to " +
                 FormatDateTime(pattern, validUntil) + " UTC " +
                 FormatFloat("(%3.1fdays, ", validUntil - st_.AgpsStart) +
                 FormatInt("%1drec)", st_.AgpsSetCount));
    std::string remain;
    if (now >= validUntil) {
      remain = "AGPS data is out of date. Please update again " +
               FormatFloat("(%3.1f days).", validUntil - now);
    } else if (st_.AgpsSetCount < st_.AgpsExpectedSets && st_.AgpsJustUploaded) {
      remain = "Data update is not completely. Please reset and update again.";
    } else {
      remain = FormatFloat("Remained: %3.1f days", validUntil - now);
    }
    C("LabelAGPSremain").SetText(remain);
    st_.AgpsJustUploaded = false;
  }

  void TsiReply(int index) {
    st_.AckOk = true;
    if (index == kPtsi760 && f_[2] == "2") CallHook(svc_.hooks.TwoSetLogSettings, f_[3], f_[4]);
  }

  void HoluxReply(int index) {
    switch (index) {
      case kPhlx601:
        HoluxMemoryReply();
        break;
      case kPhlx852:
        // The identification code keeps the product texts; without it they are stored here.
        if (svc_.hooks.OnProductReply) {
          svc_.hooks.OnProductReply(f_, line_);
        } else {
          st_.ProductName = f_[2];
          st_.ProductInfo = line_;
        }
        break;
      case kPhlx859:
        st_.HoluxStreamOpen = true;
        break;
      case kPhlx860:
        st_.HoluxStreamOpen = false;
        break;
      case kPhlx861:
        HoluxVersionReply();
        break;
      case kPhlx866:
        if (f_[2] == "0") {
          C("RadioButtonByTime").SetChecked(true);
          C("LabelLogStatus").SetText("by Time");
        } else {
          C("RadioButtonByDistance").SetChecked(true);
          C("LabelLogStatus").SetText("by Distance");
        }
        C("LabelLogTime").SetText(f_[3]);
        C("ComboBoxByTimeHLX").SetText(f_[3]);
        C("LabelLogDistance").SetText(f_[4]);
        C("ComboBoxByDistancsHLX").SetText(f_[4]);
        break;
      case kPhlx867:
        st_.HoluxSettingsAck = true;
        break;
      case kPhlx870:
        st_.HoluxEraseDone = true;
        return;  // the erase run waits for this flag alone
      case kPhlx872:
        C("LabelLogMethod").SetText(f_[3] == "0" ? "Over write" : "Stop");
        CallHook(svc_.hooks.ShowRecordingMethod, f_[3] != "0");
        break;
      case kPhlx900:
        if (f_[2] == "842") st_.HoluxLogSetOk = f_[3] == "3";
        // Acknowledgements of the block requests are awaited by the transfer itself.
        if (f_[2] == "702" || f_[2] == "703") return;
        break;
      case kPhlx901:
        st_.HoluxTransferSize = IntValue(f_[2]);
        break;
      case kPhlx902:
        st_.HoluxChunkLength = IntValue(f_[3]);
        st_.HoluxChunkChecksum = HexValue(f_[4]);
        break;
      default:
        break;  // "$PHLX863", "$PHLX865", "$PHLX869", "$PHLX873": acknowledgement only
    }
    st_.AckOk = true;
  }

  // "$PHLX601": the number of tracks in the logger's memory.
  void HoluxMemoryReply() {
    const int32_t tracks = IntValue(f_[2]);
    st_.HoluxRecordPoint = tracks;
    st_.HoluxDownloadSize = tracks;
    C("LabelRecPoint").SetText(f_[2]);
    if (CallHook(svc_.hooks.IsOldM241Plus)) {
      // Old M-241 Plus firmware serves at most one block of track entries.
      int perBlock = CallHook(svc_.hooks.HoluxEntriesPerBlock);
      if (perBlock < 32 || perBlock > 128) perBlock = 32;
      if (perBlock < st_.HoluxDownloadSize) st_.HoluxDownloadSize = perBlock;
    }
    const std::string name =
        svc_.hooks.DeviceDisplayName ? svc_.hooks.DeviceDisplayName() : "Unknown GPS";
    if (name == "Unknown GPS") {
      CallHook(svc_.hooks.OnHoluxMemoryReply, f_);
      st_.BinaryMode = true;
      st_.DeviceIdentified = true;
    }
  }

  // "$PHLX861": the firmware version in hundredths.
  void HoluxVersionReply() {
    if (svc_.hooks.OnVersionReply) {
      svc_.hooks.OnVersionReply(f_);
    } else {
      st_.FirmwareVersion = f_[2];
    }
    // Shown here as well; when the identification code has done so already, the labels keep
    // the same texts.
    Control& version = C("LabelLogVersion");
    version.SetText(FormatFloat("%4.2f", IntValue(f_[2]) / 100.0));
    Control& type = C("LabelGpsType");
    if (type.Text().find(" Ver") == std::string::npos) {
      type.SetText(type.Text() + " Ver" + version.Text());
    }
  }

  Services& svc_;
  MainState& st_;
  const FieldArray& f_;
  const std::string& line_;
};

}  // namespace

SentenceDispatcher::SentenceDispatcher(Services& svc) : svc_(svc) {}

void SentenceDispatcher::DispatchSentence(const std::string& line) {
  MainState& st = svc_.state;
  try {
    // Device text is 8-bit; the protocol's ASCII traffic is split as it stands.
    FieldArray fields;
    SplitFields(line, fields);
    const int index = SentenceIndexOf(fields[1]);
    if (index < 0) return;  // not a known address: ignored

    if (VerifySentence(line)) {
      st.CurrentSentenceIndex = index;
      int handlerIndex = index;
      if (index == kGnGsa) {
        // A "$GNGSA" burst carries one GSA per system: the first is the GPS one, the second
        // another system's, the third and later ones get their own number.
        if (st.LastSentenceIndex == kGnGsa) {
          handlerIndex = (st.PrevSentenceIndex == kGpGsa || st.PrevSentenceIndex == kGnGsa)
                             ? kGnGsaThird
                             : kGlGsa;
        } else if (st.LastSentenceIndex == kGpGsa) {
          handlerIndex = kGlGsa;
        } else {
          handlerIndex = kGpGsa;
        }
      }
      Handlers(svc_, fields, line).Run(handlerIndex);
    }
  } catch (const std::exception&) {
    // A reply that cannot be converted ends here; what its handler recorded so far stays, and
    // the history is not shifted.
    return;
  }
  // After a checksum failure CurrentSentenceIndex still holds the last valid sentence's index.
  st.PrevSentenceIndex = st.LastSentenceIndex;
  st.LastSentenceIndex = st.CurrentSentenceIndex;
}

}  // namespace quarnel
