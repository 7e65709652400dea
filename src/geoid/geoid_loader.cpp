/*
 * Opens the geoid grid picked in ComboBoxGeoid into model_. Load matches the combo text to an item
 * index, hides the fixed-height controls, releases any open grid and takes the file name from the
 * settings. When that file is absent it asks for it with the open dialog, then opens it through
 * OpenCustom, OpenBinary, or, for GSI items, EnsureConverted followed by OpenBinary on the ".dat"
 * file. When no grid ends up loaded, the fixed-value edit comes back and the combo returns to its
 * first item.
 */
#include "geoid/geoid_loader.h"

#include <filesystem>
#include <string_view>
#include <vector>

#include "device/sentence_codec.h"
#include "platform/paths.h"

namespace quarnel {

namespace {

// Splits a ';'-separated list and passes each piece through TrimControl. Empty pieces are kept, so
// "a;;b" gives three entries and "" gives one empty entry. When no ';' follows, npos as the substr
// count takes the rest of the text.
std::vector<std::string> SplitList(const std::string& text) {
  std::vector<std::string> parts;
  size_t b = 0;
  while (true) {
    size_t e = text.find(';', b);
    parts.emplace_back(
        TrimControl(std::string_view(text).substr(b, e == std::string::npos ? e : e - b)));
    if (e == std::string::npos) break;
    b = e + 1;
  }
  return parts;
}

// An empty dir stays empty, so the bare file name is used as the path.
std::string WithSeparator(std::string dir) {
  if (!dir.empty() && dir.back() != '/') dir += '/';
  return dir;
}

}  // namespace

void GeoidLoader::Error(const std::string& text) {
  svc_.Message(text, MessageKind::Error);
}

// Any result other than Ok is reported as "not found", with the trimmed name rather than the full
// path.
bool GeoidLoader::OpenBinary(const std::string& name, const GeoidGrid& grid) {
  const std::string trimmed(TrimControl(name));
  const std::string path = WithSeparator(svc_.settings->GeoidDataDir) + trimmed;
  if (model_.Open(path, GeoidFileKind::Binary, grid) != GeoidOpenResult::Ok) {
    Error(svc_.Msg("Geoid file is not found:\r\n", "ジオイドファイルが見つかりません:\r\n") +
          trimmed);
    return false;
  }
  return true;
}

// The path is used exactly as given. Every non-Ok outcome, including results this switch does not
// list, ends in Release, so Loaded() is false after a failure.
bool GeoidLoader::OpenCustom(const std::string& path) {
  switch (model_.Open(path, GeoidFileKind::Custom)) {
    case GeoidOpenResult::Ok:
      return true;
    case GeoidOpenResult::IllegalCustom:
      Error(svc_.Msg("Illegal Custom geoid file: \r\n\r\n",
                     "不正なカスタムジオイドファイル: \r\n\r\n") +
            path);
      break;
    case GeoidOpenResult::NotFound:
      Error(svc_.Msg("Geoid file is not found: \r\n", "ジオイドファイルが見つかりません: \r\n") +
            path);
      break;
  }
  model_.Release();
  return false;
}

bool GeoidLoader::EnsureConverted(const std::string& ascName) {
  const std::string dir = WithSeparator(svc_.settings->GeoidDataDir);
  const std::string asc = dir + ascName;
  const std::string dat = asc + ".dat";
  // An existing ".dat" is enough, even when the ASCII source is gone, so the conversion runs at
  // most once per file.
  if (FileExists(dat)) return true;
  if (!FileExists(asc)) {
    Error(svc_.Msg("Geoid file is not found:\r\n", "ジオイドファイルが見つかりません:\r\n") + asc);
    return false;
  }

  Form& f = svc_.main;
  f["ComboBoxGeoid"].SetVisible(false);
  f["LabelGeoidModel"].SetVisible(false);
  f["LabelWaiting"].SetVisible(true);
  const CursorKind oldCursor = svc_.screen.Cursor();
  svc_.screen.SetCursor(CursorKind::Wait);
  svc_.state.GeoidBusy = true;
  // Passed to the converter as its progress callback so pending events keep running during the
  // conversion. It is also called once beforehand so the waiting label and cursor show at once.
  auto repaint = [this] { svc_.loop.ProcessPendingEvents(); };
  repaint();

  // A copy is converted. Settings::Gsi takes the grid only on Ok, so a failed conversion leaves it
  // unchanged.
  GeoidGrid grid = svc_.settings->Gsi;
  GsigeoConvertResult r = ConvertGsigeoAscii(asc, dat, grid, repaint);
  bool ok = false;
  switch (r) {
    case GsigeoConvertResult::Ok:
      svc_.settings->Gsi = grid;
      // Even on Ok, the result counts only when the ".dat" file actually exists.
      ok = FileExists(dat);
      if (!ok) Error(svc_.Msg("Can not create:\r\n", "作成できません:\r\n") + dat);
      break;
    case GsigeoConvertResult::CannotCreate:
      Error(svc_.Msg("Can not create:\r\n", "作成できません:\r\n") + dat);
      break;
    case GsigeoConvertResult::Insufficient:
      Error(svc_.Msg("Data is insufficient: ", "データが不十分です: ") + asc);
      break;
    case GsigeoConvertResult::NotFound:
      Error(svc_.Msg("Geoid file is not found:\r\n", "ジオイドファイルが見つかりません:\r\n") +
            asc);
      break;
    case GsigeoConvertResult::Failed:  // other read or number errors are not reported
      break;
  }

  // Restores the form and cursor after every outcome, since no case returns early.
  svc_.state.GeoidBusy = false;
  svc_.screen.SetCursor(oldCursor);
  f["LabelWaiting"].SetVisible(false);
  f["ComboBoxGeoid"].SetVisible(true);
  f["LabelGeoidModel"].SetVisible(true);
  return ok;
}

bool GeoidLoader::Load() {
  Form& f = svc_.main;
  Settings& s = *svc_.settings;
  Control& combo = f["ComboBoxGeoid"];
  const std::vector<std::string>& items = combo.Items();
  // Stays -1 when the text matches no item. Since -1 is not above kGeoidFixedValue, nothing is
  // opened and the combo is reset to items[0].
  int index = -1;
  for (size_t i = 0; i < items.size(); ++i)
    if (items[i] == combo.Text()) {
      index = static_cast<int>(i);
      break;
    }
  // Reset to true on every load; only the GSI branch takes the CheckBoxSpline state.
  model_.useSpline = true;
  f["CheckBoxSpline"].SetVisible(false);
  f["EditGeoid"].SetVisible(false);
  f["LabelGeoid"].SetVisible(false);
  model_.Release();
  f["LabelCustomGeoid"].SetText("");

  if (index > kGeoidFixedValue) {
    std::string name, filter;
    std::vector<std::string> gsiNames;
    if (index == kGeoidCustom) {
      name = s.CustomGeoidFname;
      filter = "Custom Geoid file(*" + s.CustomGeoidExt + ")|*" + s.CustomGeoidExt;
    } else {
      if (index == kGeoidEgm2008_25) {
        name = s.Egm2008_25.fname;
      } else if (index == kGeoidEgm2008_10) {
        name = s.Egm2008_10.fname;
      } else {
        // GSI items map to the list in Gsi.fname: index 5 gives k = 1, the second name. A list too
        // short leaves name empty, so nothing is opened.
        gsiNames = SplitList(s.Gsi.fname);
        size_t k = static_cast<size_t>(index - kGeoidFirstGsi);
        if (k < gsiNames.size()) name = gsiNames[k];
      }
      filter = "Geoid file|" + name;
    }
    const std::string trimmed(TrimControl(name));
    std::string dir = WithSeparator(s.GeoidDataDir);

    // A GSI item also counts as present when only its converted ".dat" exists.
    bool present = !trimmed.empty() && FileExists(dir + trimmed);
    if (index >= kGeoidFirstGsi && !trimmed.empty() && FileExists(dir + trimmed + ".dat"))
      present = true;
    if (!present) {
      dialog_.initialDir = dir;
      dialog_.fileName = trimmed;
      dialog_.filter = filter;
      // For non-custom items only the picked folder is kept. The configured name is then looked up
      // in that folder, whatever file was picked.
      if (svc_.dialogs.OpenFile(dialog_)) {
        std::filesystem::path picked(dialog_.fileName);
        s.DataPath = WithSeparator(picked.parent_path().string());
        s.GeoidDataDir = s.DataPath;
        if (index == kGeoidCustom) {
          name = picked.filename().string();
          s.CustomGeoidFname = name;
        }
      }
    }

    if (index == kGeoidCustom) {
      // Rebuilt from GeoidDataDir because the dialog may have changed the folder and the name.
      const std::string path = WithSeparator(s.GeoidDataDir) + std::string(TrimControl(name));
      if (OpenCustom(path)) f["LabelCustomGeoid"].SetText(std::string(TrimControl(name)));
    } else if (index == kGeoidEgm2008_25) {
      OpenBinary(name, s.Egm2008_25);
    } else if (index == kGeoidEgm2008_10) {
      OpenBinary(name, s.Egm2008_10);
    } else if (!trimmed.empty() && EnsureConverted(trimmed)) {
      model_.useSpline = f["CheckBoxSpline"].Checked();
      f["CheckBoxSpline"].SetVisible(true);
      OpenBinary(trimmed + ".dat", s.Gsi);
    }
  }

  if (!model_.Loaded()) {
    f["EditGeoid"].SetVisible(true);
    f["LabelGeoid"].SetVisible(true);
    if (!items.empty()) combo.SetText(items[0]);
  }
  return model_.Loaded();
}

void GeoidLoader::ComboBoxGeoidSelect() {
  svc_.settings->CustomGeoidFname.clear();
  svc_.state.GeoidRequest = true;
}

void InstallGeoid(Services& svc, GeoidLoader& loader) {
  // Both handlers capture the loader by reference, so it must outlive svc's hooks and the form's
  // handler.
  svc.hooks.GeoidReload = [&loader] { loader.Reload(); };
  svc.main["ComboBoxGeoid"].OnChange = [&loader] { loader.ComboBoxGeoidSelect(); };
}

}  // namespace quarnel
