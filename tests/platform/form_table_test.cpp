#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/form_main.h"
#include "common/form_port_scan.h"
#include "platform/form.h"

namespace quarnel {
namespace {

bool Inside(const Rect& child, int parentWidth, int parentHeight) {
  return child.left >= 0 && child.top >= 0 && child.width > 0 && child.height > 0 &&
         child.Right() <= parentWidth && child.Bottom() <= parentHeight;
}

// Checks a window table: unique names, parents defined before their children, and every
// control inside its parent (or the client area).
void CheckTable(std::span<const ControlDef> table, Rect client) {
  std::map<std::string, const ControlDef*> seen;
  for (const ControlDef& def : table) {
    std::string name = def.name;
    SCOPED_TRACE(name);
    EXPECT_FALSE(name.empty());
    EXPECT_TRUE(seen.emplace(name, &def).second) << "duplicate name";
    std::string parent = def.parent;
    Rect r{def.left, def.top, def.width, def.height};
    if (parent.empty()) {
      EXPECT_TRUE(Inside(r, client.width, client.height)) << "outside the client area";
    } else {
      auto it = seen.find(parent);
      ASSERT_NE(it, seen.end()) << "parent " << parent << " not defined before the control";
      EXPECT_TRUE(Inside(r, it->second->width, it->second->height)) << "outside " << parent;
    }
  }
}

TEST(MainFormTable, NamesUniqueParentsExistControlsInsideParents) {
  CheckTable(MainFormTable(), kMainFormBounds);
}

TEST(PortScanFormTable, NamesUniqueParentsExistControlsInsideParents) {
  CheckTable(PortScanFormTable(), kPortScanFormBounds);
}

// Controls of one parent do not overlap, except the alternatives that share a place and are
// shown one at a time: the five panels and the two auto-log groups.
TEST(MainFormTable, SiblingsDoNotOverlap) {
  const std::set<std::string> alternatives = {"PanelConect",
                                              "PanelLog",
                                              "PanelSet",
                                              "PanelNMEA",
                                              "PanelAGPS",
                                              "GroupBoxAutoLog",
                                              "GroupBoxAutoLogHLX",
                                              "TabControl747ProS",
                                              "Panel1a",
                                              "Panel2a",
                                              "Panel1b",
                                              "Panel1c",
                                              "Panel2b",
                                              "Panel2c"};
  std::map<std::string, std::vector<const ControlDef*>> byParent;
  for (const ControlDef& def : MainFormTable()) byParent[def.parent].push_back(&def);
  for (const auto& [parent, children] : byParent) {
    for (size_t i = 0; i < children.size(); ++i) {
      for (size_t j = i + 1; j < children.size(); ++j) {
        const ControlDef& a = *children[i];
        const ControlDef& b = *children[j];
        if (alternatives.count(a.name) && alternatives.count(b.name)) continue;
        bool overlap = a.left < b.left + b.width && b.left < a.left + a.width &&
                       a.top < b.top + b.height && b.top < a.top + a.height;
        EXPECT_FALSE(overlap) << a.name << " overlaps " << b.name;
      }
    }
  }
}

TEST(MainFormTable, StartsOnSerialPortPanelAndSizeFollowsLowestControl) {
  Form form{"TFormMain", "", kMainFormBounds, MainFormTable()};
  FillMainFormItems(form);
  EXPECT_TRUE(form["PanelConect"].Showing());
  for (const char* p : {"PanelLog", "PanelSet", "PanelNMEA", "PanelAGPS"}) {
    EXPECT_FALSE(form[p].Visible()) << p;
  }
  EXPECT_FALSE(form["ButtonConect"].Enabled());
  EXPECT_FALSE(form["ButtonAGPS"].Visible());
  // The window is as wide as the top row and as high as the lowest control needs.
  EXPECT_EQ(form["ButtonExit"].Bounds().Right(), kMainFormBounds.width);
  EXPECT_EQ(form["ButtonHot"].Bounds().Bottom() + form["PanelTop"].Bounds().height + 8,
            kMainFormBounds.height);
  // Design-time lists keep the initial texts selected.
  EXPECT_EQ(form["ComboBoxBlocks"].ItemIndex(), 6);
  EXPECT_EQ(form["ComboBoxGGA"].ItemIndex(), 1);
  EXPECT_EQ(form["ComboBoxGLL"].ItemIndex(), 0);
}

}  // namespace
}  // namespace quarnel
