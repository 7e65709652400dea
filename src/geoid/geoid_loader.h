// Loading the geoid grid chosen in ComboBoxGeoid: finding the file in the geoid data folder
// (asking for it when missing), converting a GSIGEO ASCII grid once into its ".dat" form, and
// opening it as the one GeoidModel. Failures are reported in error boxes and switch the choice
// back to "Fixed value".
#pragma once

#include <string>

#include "device/services.h"
#include "geoid/geoid_grid.h"
#include "platform/dialogs.h"

namespace quarnel {

// Item indexes of ComboBoxGeoid.
inline constexpr int kGeoidFixedValue = 0;
inline constexpr int kGeoidCustom = 1;
inline constexpr int kGeoidEgm2008_25 = 2;
inline constexpr int kGeoidEgm2008_10 = 3;
inline constexpr int kGeoidFirstGsi = 4;

class GeoidLoader {
 public:
  explicit GeoidLoader(Services& svc) : svc_(svc) {}

  // Opens the grid of the selected item. True when a grid is loaded; false for "Fixed value"
  // and after any failure (the message has been shown and the choice reset).
  bool Load();
  // Closes the grid.
  void Release() { model_.Release(); }
  bool Loaded() const { return model_.Loaded(); }
  // Geoid height in metres at the point with the method chosen when loading; NaN when no grid
  // is loaded, outside it, or where a needed node has no data.
  double Height(double lat, double lon) const {
    return model_.HeightAt(lat, lon, model_.useSpline);
  }
  const GeoidModel& Model() const { return model_; }

  // The idle step's geoid reload: a trial load that is released again at once.
  void Reload() {
    Load();
    Release();
  }
  // ComboBoxGeoid selection: forget the custom file name so that choosing "Custom Geoid" asks
  // again, and request the trial load.
  void ComboBoxGeoidSelect();

  // The geoid slot of the file-open dialog (kept between uses).
  FileDialogParams& DialogSlot() { return dialog_; }

 private:
  bool OpenBinary(const std::string& name, const GeoidGrid& grid);
  bool OpenCustom(const std::string& path);
  bool EnsureConverted(const std::string& ascName);
  void Error(const std::string& text);

  Services& svc_;
  GeoidModel model_;
  FileDialogParams dialog_;
};

// Installs the loader's entries: EngineHooks::GeoidReload and ComboBoxGeoid's change handler.
void InstallGeoid(Services& svc, GeoidLoader& loader);

}  // namespace quarnel
