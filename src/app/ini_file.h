// The profile (INI) file: "[section]" header lines and "key=value" lines, read and written
// one key at a time.
//
// Profile rules as the program has always read them:
// - section and key names are matched without regard to ASCII letter case; the first section
//   of a name and the first key of a name in it count;
// - names and values are trimmed of blanks and tabs; a value wholly enclosed in a pair of
//   double or single quotes loses the quotes;
// - booleans are written "1" and "0"; on reading, "0" is false and any other integer true;
// - integers are decimal ("$1F" and "0x1F" are also read as hexadecimal);
// - floating-point values use "." whatever the user's locale;
// - a missing key, or a value that does not read as the expected type, gives the default.
//
// The file is UTF-16LE with the byte-order mark FF FE and CR LF line ends. Reading also takes
// UTF-16BE (FE FF), UTF-8 with or without its mark, and 8-bit text (bytes that are not UTF-8
// are taken as Latin-1); damaged or truncated input never throws, it just yields fewer keys.
// Strings inside the program are UTF-8.
//
// Writes change the copy in memory; UpdateFile() stores the whole file at once through a
// temporary file that is renamed over the old one, so a failed write leaves the old file as it
// was. The file is created readable and writable by its owner only (it may hold passwords).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quarnel {

// Profile text bytes to UTF-8 (see above for the encodings taken).
std::string DecodeProfileText(std::string_view bytes);
// UTF-8 to UTF-16LE without a byte-order mark. Bytes that are not UTF-8 count as Latin-1.
std::string EncodeUtf16Le(std::string_view utf8);

class IniFile {
 public:
  // Permission bits of files this class creates or replaces.
  static constexpr unsigned kFileMode = 0600;

  IniFile() = default;
  // Reads `path`; a missing or unreadable file reads as empty.
  explicit IniFile(std::string path);
  // A profile held in memory only (no path), from the bytes of a file.
  static IniFile FromBytes(std::string_view bytes);
  // Creates `path` as an empty UTF-16LE profile (the two bytes FF FE); false on failure.
  static bool CreateEmpty(const std::string& path);

  const std::string& Path() const { return path_; }
  // Re-reads the file; false when it cannot be read (the profile is then empty).
  bool Reload();
  // The whole profile as it would be stored: UTF-16LE with mark, CR LF after every line.
  std::string ToBytes() const;
  // Stores the profile at Path(); false on failure (nothing is changed on disk then).
  bool UpdateFile();
  // True after a write or deletion not yet stored.
  bool Modified() const { return modified_; }

  bool SectionExists(std::string_view section) const;
  bool ValueExists(std::string_view section, std::string_view key) const;

  std::string ReadString(std::string_view section, std::string_view key,
                         std::string_view fallback) const;
  int32_t ReadInteger(std::string_view section, std::string_view key, int32_t fallback) const;
  bool ReadBool(std::string_view section, std::string_view key, bool fallback) const;
  double ReadFloat(std::string_view section, std::string_view key, double fallback) const;

  // Section names in file order.
  std::vector<std::string> ReadSections() const;
  // The key names of a section, in file order (the first of equal names only).
  std::vector<std::string> ReadSection(std::string_view section) const;
  // Key and value of every key of a section, in file order (the first of equal names only).
  std::vector<std::pair<std::string, std::string>> ReadSectionValues(
      std::string_view section) const;

  // Writes over an existing key (keeping its place) or adds the key at the end of its
  // section, adding the section at the end of the file when it is missing. Line breaks in a
  // value are stored as blanks; a value with blanks at either end or wholly in quotes is stored
  // in an extra pair of double quotes, so that it reads back as written.
  void WriteString(std::string_view section, std::string_view key, std::string_view value);
  void WriteInteger(std::string_view section, std::string_view key, int64_t value);
  void WriteBool(std::string_view section, std::string_view key, bool value);
  // Shortest text that reads back as the same value ("0.041666666666666664", "-90").
  void WriteFloat(std::string_view section, std::string_view key, double value);

  void DeleteKey(std::string_view section, std::string_view key);
  // Removes the section header and all its lines.
  void EraseSection(std::string_view section);

 private:
  struct Span {
    size_t header;  // line index of the "[section]" line
    size_t end;     // one past the last line of the section
  };
  bool FindSection(std::string_view section, Span& span) const;
  // Line index of the key inside the span, or npos.
  size_t FindKey(const Span& span, std::string_view key) const;
  void Parse(std::string_view bytes);

  std::string path_;
  std::vector<std::string> lines_;
  bool modified_ = false;
};

}  // namespace quarnel
