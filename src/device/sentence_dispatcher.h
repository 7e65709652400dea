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

// Indexes of the table entries, as SentenceIndexOf numbers them.
enum SentenceId : int {
  kGpGga = 1,
  kGnGga = 2,
  kGpRmc = 7,
  kGnRmc = 8,
  kGpGsa = 9,
  kGnGsa = 10,
  kGlGsa = 11,
  kGpGsv = 12,
  kGlGsv = 13,
  kGnGns = 14,
  kBdGga = 16,
  kBdRmc = 17,
  kBdGsa = 19,
  kBdGsv = 20,
  kGbGga = 23,
  kGbGsa = 25,
  kGbGsv = 26,
  kGbRmc = 27,
  kGaGga = 30,
  kGaRmc = 31,
  kGaGsa = 33,
  kGaGsv = 34,
  kPmtk001 = 37,
  kPmtk182 = 38,
  kPmtk705 = 39,
  kPmtk500 = 40,
  kPmtk501 = 41,
  kPmtk513 = 42,
  kPmtk514 = 43,
  kPmtk707 = 44,
  kPtsi001 = 45,
  kPtsi002 = 46,
  kPtsi760 = 47,
  kPhlx601 = 48,
  kPhlx852 = 49,
  kPhlx859 = 50,
  kPhlx860 = 51,
  kPhlx861 = 52,
  kPhlx863 = 53,
  kPhlx865 = 54,
  kPhlx866 = 55,
  kPhlx867 = 56,
  kPhlx869 = 57,
  kPhlx870 = 58,
  kPhlx872 = 59,
  kPhlx873 = 60,
  kPhlx900 = 61,
  kPhlx901 = 62,
  kPhlx902 = 63,
  kPmtk010 = 64,
  kPmtk011 = 65,
  kHolux001 = 66,
  kGnGsaThird = 67,  // third and later "$GNGSA" of one burst
};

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
