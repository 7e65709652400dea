#include "common/message_box.h"

#include <gtest/gtest.h>

#include "platform/dialogs.h"
#include "platform/form.h"

namespace quarnel {
namespace {

struct PlaceCase {
  const char* what;
  Rect owner;
  Size box;
  Rect area;
  Point expected;
};

TEST(PlaceMessageBox, CentresOnOwnerAndKeepsInsideWorkArea) {
  const Rect area{0, 0, 1920, 1040};
  const PlaceCase cases[] = {
      {"centred", {100, 100, 620, 560}, {300, 120}, area, {260, 320}},
      {"odd difference rounds toward the owner's corner",
       {0, 0, 101, 101},
       {50, 50},
       area,
       {25, 25}},
      {"near the right edge pulled left", {1700, 200, 620, 560}, {300, 120}, area, {1620, 420}},
      {"near the bottom pulled up", {100, 900, 620, 560}, {300, 120}, area, {260, 920}},
      {"above and left of the area pushed in", {-600, -500, 620, 560}, {300, 120}, area, {0, 0}},
      {"work area with an offset",
       {1900, 0, 100, 100},
       {300, 120},
       {1920, 0, 1280, 1000},
       {1920, 0}},
      // Larger than the area: the right and bottom edges are fitted last and stay inside.
      {"larger than the area", {0, 0, 620, 560}, {2000, 1100}, area, {-80, -60}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PlaceMessageBox(c.owner, c.box, c.area), c.expected) << c.what;
  }
}

TEST(PlaceCentred, RaisesLeftAndTopFirstThenFitsRightAndBottom) {
  const Rect area{0, 0, 1920, 1040};
  EXPECT_EQ(PlaceCentred({100, 100, 620, 560}, {200, 100}, area), (Rect{310, 330, 200, 100}));
  EXPECT_EQ(PlaceCentred({1800, 1000, 620, 560}, {200, 100}, area), (Rect{1720, 940, 200, 100}));
  EXPECT_EQ(PlaceCentred({-500, -400, 100, 100}, {200, 100}, area), (Rect{0, 0, 200, 100}));
  // Larger than the area: the last adjustments keep the right and bottom edges inside.
  EXPECT_EQ(PlaceCentred({0, 0, 620, 560}, {2000, 1100}, area), (Rect{-80, -60, 2000, 1100}));
}

struct MessageBoxFixture : ::testing::Test {
  ScriptedDialogs dialogs;
  Form main{"TFormMain", "Main", {1700, 200, 620, 560}, {}};
};

TEST_F(MessageBoxFixture, BoxOverMainWindowIsPlacedAndAnswered) {
  dialogs.answers.push_back(MessageResult::No);
  EXPECT_EQ(MessageBox(dialogs, &main, "Erase?", MessageKind::Warning, MessageButtons::YesNo),
            MessageResult::No);
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0].text, "Erase?");
  EXPECT_EQ(dialogs.messages[0].kind, MessageKind::Warning);
  EXPECT_EQ(dialogs.messages[0].buttons, MessageButtons::YesNo);
  EXPECT_EQ(dialogs.messages[0].topLeft, (Point{1620, 420}));  // pulled left into the screen
}

TEST_F(MessageBoxFixture, OwnerTakesPrecedenceOverMainWindow) {
  Form owner{"TFormPortScan", "Scan", {0, 0, 400, 300}, {}};
  dialogs.messageSize = {200, 100};
  MessageBox(dialogs, &main, "x", MessageKind::Information, MessageButtons::Ok, &owner);
  EXPECT_EQ(dialogs.messages.at(0).topLeft, (Point{100, 100}));
}

TEST_F(MessageBoxFixture, WithoutMainWindowBoxGoesToDefaultPlace) {
  EXPECT_EQ(MessageBox(dialogs, nullptr, "early", MessageKind::Error, MessageButtons::Ok),
            MessageResult::Ok);
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_FALSE(dialogs.messages[0].topLeft.has_value());
}

TEST_F(MessageBoxFixture, ShowCentredPlacesAndShowsWindow) {
  Form scan{"TFormPortScan", "Scan", {0, 0, 300, 200}, {}};
  bool shownModal = false;
  dialogs.onShowWindow = [&](Form& f, bool modal) {
    shownModal = modal;
    EXPECT_EQ(&f, &scan);
    f.Close();
  };
  ShowCentred(dialogs, main, scan, true);
  EXPECT_TRUE(shownModal);
  EXPECT_EQ(scan.Bounds(), (Rect{1620, 380, 300, 200}));
  EXPECT_FALSE(scan.Visible());
}

TEST(ScriptedDialogs, DefaultAnswersAndFileScript) {
  ScriptedDialogs d;
  EXPECT_EQ(d.ShowMessage("a", MessageKind::Information, MessageButtons::Ok, {}),
            MessageResult::Ok);
  EXPECT_EQ(d.ShowMessage("b", MessageKind::Warning, MessageButtons::YesNoCancel, {}),
            MessageResult::Yes);
  d.fileAnswers = {"/tmp/a.epo", ""};
  FileDialogParams p;
  EXPECT_TRUE(d.OpenFile(p));
  EXPECT_EQ(p.fileName, "/tmp/a.epo");
  EXPECT_FALSE(d.SaveFile(p));  // empty answer: cancelled
  EXPECT_FALSE(d.OpenFile(p));  // none left: cancelled
  EXPECT_EQ(p.fileName, "/tmp/a.epo");

  Form w{"W", "", {}, {}};
  d.ShowWindow(w, true);  // no script: a modal window closes again at once
  EXPECT_FALSE(w.Visible());
  d.ShowWindow(w, false);
  EXPECT_TRUE(w.Visible());
}

TEST(HeadlessDialogs, PrintsKindAndAnswersWithoutChangingAnything) {
  std::vector<std::string> out;
  HeadlessDialogs d([&](const std::string& line) { out.push_back(line); });
  EXPECT_EQ(d.ShowMessage("Time over.", MessageKind::Error, MessageButtons::Ok, {}),
            MessageResult::Ok);
  EXPECT_EQ(d.ShowMessage("Erase?", MessageKind::Warning, MessageButtons::YesNo, {}),
            MessageResult::No);
  EXPECT_EQ(d.ShowMessage("Overwrite?", MessageKind::Confirmation, MessageButtons::YesNoCancel, {}),
            MessageResult::Cancel);
  EXPECT_EQ(out, (std::vector<std::string>{"[Error] Time over.", "[Warning] Erase?",
                                           "[Confirmation] Overwrite?"}));
  EXPECT_STREQ(MessageKindName(MessageKind::Information), "Information");
}

TEST(GroupThousands, InsertsCommasEveryThreeDigits) {
  const std::pair<int64_t, const char*> cases[] = {
      {0, "0"},
      {999, "999"},
      {1000, "1,000"},
      {12345, "12,345"},
      {123456, "123,456"},
      {1234567, "1,234,567"},
      {-5, "0"},
      {INT64_MAX, "9,223,372,036,854,775,807"},
  };
  for (const auto& [n, text] : cases) EXPECT_EQ(GroupThousands(n), text) << n;
}

}  // namespace
}  // namespace quarnel
