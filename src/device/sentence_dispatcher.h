// SentenceDispatcher: verifies each received sentence, numbers it by the table of known
// addresses, and runs its handler. Handlers only record what they see (MainState, the
// acknowledgement flags, panel controls); they never send or wait.
#pragma once

#include <string>
#include <string_view>

#include "device/sentence_codec.h"
#include "device/services.h"

namespace quarnel {

// The known addresses; an address's index comes from its position in this text.
inline constexpr std::string_view kSentenceIdTable =
    "$XXXXX$GPGGA$GNGGA$GPGLL$GNGLL$GPVTG$GNVTG$GPRMC$GNRMC$GPGSA$GNGSA$GLGSA$GPGSV$GLGSV$GNGNS"
    "$GPZDA$BDGGA$BDRMC$BDVTG$BDGSA$BDGSV$BDGLL$BDZDA$GBGGA$GBGLL$GBGSA$GBGSV$GBRMC$GBVTG$GBZDA"
    "$GAGGA$GARMC$GAVTG$GAGSA$GAGSV$GAGLL$GAZDA$PMTK001$PMTK182$PMTK705$PMTK500$PMTK501$PMTK513"
    "$PMTK514$PMTK707$PTSI001$PTSI002$PTSI760$PHLX601$PHLX852$PHLX859$PHLX860$PHLX861$PHLX863"
    "$PHLX865$PHLX866$PHLX867$PHLX869$PHLX870$PHLX872$PHLX873$PHLX900$PHLX901$PHLX902$PMTK010"
    "$PMTK011$HOLUX001$";

// The index of an address (field 1), or -1 when it occurs nowhere in the table.
int SentenceIndexOf(std::string_view address);

class SentenceDispatcher {
 public:
  explicit SentenceDispatcher(Services& svc);

  // Handles one trimmed sentence as received, checksum tail included.
  void DispatchSentence(const std::string& line);

 private:
  Services& svc_;
};

}  // namespace quarnel
