// Fuzz target for the settings reader: the bytes of a settings file (any encoding, damaged or
// cut short) through the profile reader and the whole settings load with its migrations.
//
// Checks, beyond the absence of crashes and undefined behaviour:
// - the load leaves the values its rules promise (MemoMaxLine of at least 10, flash-ID lists
//   in upper case, converter options without "/Q");
// - what is written can be read back: saving the values read and loading the result gives the
//   same values, and the profile's own text survives a store and a re-read unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/ini_file.h"
#include "app/settings.h"

namespace {

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "settings_fuzz: %s\n", what);
    std::abort();
  }
}

bool HasLowerCase(std::string_view s) {
  for (char c : s) {
    if (c >= 'a' && c <= 'z') return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quarnel;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  IniFile ini = IniFile::FromBytes(bytes);
  // The profile text survives its own encoding.
  const std::string stored = ini.ToBytes();
  Check(IniFile::FromBytes(stored).ToBytes() == stored, "profile text changed on re-read");
  for (const std::string& section : ini.ReadSections()) {
    for (const auto& [key, value] : ini.ReadSectionValues(section)) {
      (void)ini.ReadInteger(section, key, 0);
      (void)ini.ReadFloat(section, key, 0);
    }
  }

  SettingsEnvironment env;
  env.programDir = "/opt/quarnel/";
  env.currentTag = VersionTag(3, 36);
  env.languageEnglish = size % 2 == 0;
  Settings s;
  ReadSettings(ini, s, env);
  Check(s.MemoMaxLine >= 10, "MemoMaxLine below 10");
  Check(!HasLowerCase(s.FlashId2MB) && !HasLowerCase(s.FlashId4MB), "flash IDs not upper case");
  Check(
      s.KARTOVEXop.find("/Q") == std::string::npos && s.KARTOVEXop.find("/q") == std::string::npos,
      "converter options keep /Q");

  // Saved and loaded again, the values stay. The version is the current one now, so no
  // migration runs on the second load.
  IniFile out;
  WriteSettings(out, s, env);
  IniFile back = IniFile::FromBytes(out.ToBytes());
  Settings again;
  ReadSettings(back, again, env);
  s.Version = env.currentTag;
  Check(again.ComPort == s.ComPort && again.FlashId4MB == s.FlashId4MB && again.Gsi == s.Gsi &&
            again.MainTop == s.MainTop,
        "settings changed on a save and a load");
  return 0;
}
