#include "platform/form.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

namespace quarnel {
namespace {

// clang-format off
constexpr ControlDef kTable[] = {
    {"Panel1", ControlType::Panel, "", 0, 0, 200, 200, "", ""},
    {"Group1", ControlType::GroupBox, "Panel1", 0, 0, 100, 100, " A ", ""},
    {"RadioA", ControlType::RadioButton, "Group1", 0, 20, 50, 19, "A", "", kChecked},
    {"RadioB", ControlType::RadioButton, "Group1", 0, 40, 50, 19, "B", ""},
    {"RadioOther", ControlType::RadioButton, "Panel1", 0, 120, 50, 19, "Other", "", kChecked},
    {"Check1", ControlType::CheckBox, "Panel1", 0, 140, 50, 19, "Check", "hint", kChecked},
    {"Edit1", ControlType::Edit, "Panel1", 0, 160, 50, 23, "text", ""},
    {"Digits", ControlType::Edit, "Panel1", 60, 160, 50, 23, "", "", kNumbersOnly},
    {"Combo1", ControlType::ComboBox, "Panel1", 100, 0, 50, 23, "9600", ""},
    {"List1", ControlType::ComboList, "Panel1", 100, 30, 50, 23, "", ""},
    {"Button1", ControlType::Button, "Panel1", 100, 60, 50, 25, "Go", ""},
    {"Hidden1", ControlType::Panel, "", 0, 0, 10, 10, "", "", kHidden},
    {"Inner", ControlType::Button, "Hidden1", 0, 0, 10, 10, "x", "", kDisabled},
    {"Labeled", ControlType::LabeledEdit, "Panel1", 100, 100, 60, 23, "Host", ""},
};
// clang-format on

struct FormFixture : ::testing::Test {
  Form form{"TForm1", "Caption", {0, 0, 300, 300}, kTable};
  std::vector<std::string> events;

  void Record(const char* name) {
    form[name].OnClick = [this, name] { events.push_back(std::string(name) + ".Click"); };
    form[name].OnChange = [this, name] { events.push_back(std::string(name) + ".Change"); };
  }
};

TEST_F(FormFixture, InitialStateFollowsTableFlags) {
  EXPECT_TRUE(form["RadioA"].Checked());
  EXPECT_FALSE(form["RadioB"].Checked());
  EXPECT_EQ(form["Check1"].Hint(), "hint");
  EXPECT_FALSE(form["Inner"].Enabled());
  EXPECT_FALSE(form["Hidden1"].Visible());
  EXPECT_EQ(form["Combo1"].Text(), "9600");
  EXPECT_EQ(form["Labeled"].EditLabel(), "Host");
  EXPECT_EQ(form["Labeled"].Text(), "");
  EXPECT_EQ(form["Group1"].ParentName(), "Panel1");
  EXPECT_EQ(form["Button1"].Bounds(), (Rect{100, 60, 50, 25}));
  EXPECT_EQ(form.Controls().size(), std::size(kTable));
}

TEST_F(FormFixture, CheckingRadioUnchecksSiblingsOfSameParentOnly) {
  Record("RadioA");
  Record("RadioB");
  Record("RadioOther");
  form["RadioB"].UserClick();
  EXPECT_TRUE(form["RadioB"].Checked());
  EXPECT_FALSE(form["RadioA"].Checked());
  EXPECT_TRUE(form["RadioOther"].Checked());  // another parent
  // The sibling turned off fires first, then the one turned on.
  EXPECT_EQ(events, (std::vector<std::string>{"RadioA.Click", "RadioB.Click"}));

  events.clear();
  form["RadioB"].UserClick();  // already checked: no change, no event
  form["RadioA"].SetChecked(true);
  EXPECT_FALSE(form["RadioB"].Checked());
  EXPECT_EQ(events, (std::vector<std::string>{"RadioB.Click", "RadioA.Click"}));
}

TEST_F(FormFixture, CheckBoxFiresOnEveryStateChangeIncludingProgrammatic) {
  Record("Check1");
  form["Check1"].UserClick();
  EXPECT_FALSE(form["Check1"].Checked());
  form["Check1"].SetChecked(true);
  form["Check1"].SetChecked(true);  // no change
  EXPECT_EQ(events, (std::vector<std::string>{"Check1.Click", "Check1.Click"}));
}

TEST_F(FormFixture, ClickHandlerChangingItsOwnControlDoesNotRecurse) {
  int clicks = 0;
  Control& c = form["Check1"];
  c.OnClick = [&] {
    ++clicks;
    c.SetChecked(!c.Checked());
  };
  c.UserClick();
  EXPECT_EQ(clicks, 1);
  EXPECT_TRUE(c.Checked());  // toggled by the user, then back by the handler
  c.UserClick();             // the guard is released afterwards
  EXPECT_EQ(clicks, 2);
}

TEST_F(FormFixture, EditFiresOnEveryTextChangeComboOnlyForUser) {
  Record("Edit1");
  Record("Combo1");
  form["Edit1"].SetText("new");
  form["Edit1"].SetText("new");  // same text: nothing changed
  form["Edit1"].UserSetText("typed");
  form["Combo1"].SetText("4800");
  form["Combo1"].SetItems({"4800", "9600"});
  form["Combo1"].SetItemIndex(1);
  EXPECT_EQ(events, (std::vector<std::string>{"Edit1.Change", "Edit1.Change"}));
  EXPECT_EQ(form["Combo1"].Text(), "9600");

  events.clear();
  form["Combo1"].UserSelect(0);
  form["Combo1"].UserSetText("COM3");
  EXPECT_EQ(events, (std::vector<std::string>{"Combo1.Change", "Combo1.Change"}));
  EXPECT_EQ(form["Combo1"].Text(), "COM3");
  EXPECT_EQ(form["Combo1"].ItemIndex(), -1);
}

TEST_F(FormFixture, ComboItemIndexAndTextStayInStep) {
  Control& list = form["List1"];
  list.SetItems({"1kb", "2kb", "64kb"});
  EXPECT_EQ(list.ItemIndex(), -1);
  list.SetItemIndex(2);
  EXPECT_EQ(list.Text(), "64kb");
  list.SetText("2kb");
  EXPECT_EQ(list.ItemIndex(), 1);
  list.SetItemIndex(7);  // out of range: no selection
  EXPECT_EQ(list.ItemIndex(), -1);
  EXPECT_EQ(list.Text(), "");
  list.UserSetText("nonsense");  // a drop-down list takes only its items
  EXPECT_EQ(list.Text(), "");
}

TEST_F(FormFixture, UserActionsIgnoredWhenDisabledOrNotShowing) {
  int clicks = 0;
  form["Button1"].OnClick = [&] { ++clicks; };
  form["Button1"].UserClick();
  EXPECT_EQ(clicks, 1);
  form["Button1"].SetEnabled(false);
  form["Button1"].UserClick();
  form["Button1"].SetEnabled(true);
  form["Panel1"].SetVisible(false);  // hides the button with its parent
  form["Button1"].UserClick();
  form["Check1"].UserClick();
  form["Edit1"].UserSetText("ignored");
  EXPECT_EQ(clicks, 1);
  EXPECT_TRUE(form["Check1"].Checked());
  EXPECT_EQ(form["Edit1"].Text(), "text");
  form["Button1"].OnClick();  // the handler itself still runs when called directly
  EXPECT_EQ(clicks, 2);
}

TEST_F(FormFixture, ShowingFollowsTheParentChain) {
  EXPECT_TRUE(form["RadioA"].Showing());
  form["Panel1"].SetVisible(false);
  EXPECT_FALSE(form["RadioA"].Showing());
  EXPECT_TRUE(form["RadioA"].Visible());
  form["Panel1"].SetVisible(true);
  form["Group1"].SetVisible(false);
  EXPECT_FALSE(form["RadioA"].Showing());
  EXPECT_TRUE(form["RadioOther"].Showing());
  EXPECT_FALSE(form["Inner"].Showing());
}

TEST_F(FormFixture, NumbersOnlyEditKeepsDigitsOfTypedText) {
  form["Digits"].UserSetText("1a2-3");
  EXPECT_EQ(form["Digits"].Text(), "123");
  form["Digits"].SetText("-5");  // the program is not restricted
  EXPECT_EQ(form["Digits"].Text(), "-5");
}

TEST_F(FormFixture, ObserverSeesEveryChange) {
  std::vector<std::tuple<std::string, Property, int>> seen;
  form.SetObserver([&](Control* c, Property p, int index) {
    seen.emplace_back(c ? c->Name() : "<form>", p, index);
  });
  form["Edit1"].SetText("x");
  form["RadioB"].SetChecked(true);
  form["Button1"].SetEnabled(false);
  form["Button1"].SetEnabled(false);  // unchanged: not reported
  form["Check1"].SetHint("h2");
  form.SetCaption("New");
  using T = std::tuple<std::string, Property, int>;
  EXPECT_EQ(seen,
            (std::vector<T>{T{"Edit1", Property::Text, 0}, T{"RadioB", Property::Checked, 0},
                            T{"RadioA", Property::Checked, 0}, T{"Button1", Property::Enabled, 0},
                            T{"Check1", Property::Hint, 0}, T{"<form>", Property::Caption, 0}}));
}

TEST_F(FormFixture, UnknownNameThrowsNamingTheControl) {
  try {
    form["NoSuchControl"];
    FAIL() << "no exception";
  } catch (const std::out_of_range& e) {
    EXPECT_NE(std::string(e.what()).find("NoSuchControl"), std::string::npos);
  }
  EXPECT_EQ(form.Find("NoSuchControl"), nullptr);
  const Form& cform = form;
  EXPECT_THROW(cform["Nope"], std::out_of_range);
}

TEST(FormMemo, LinesAddDeleteAndClearAreReported) {
  constexpr ControlDef table[] = {{"Memo1", ControlType::Memo, "", 0, 0, 100, 100, "", ""}};
  Form form{"F", "", {}, table};
  std::vector<std::pair<Property, int>> seen;
  form.SetObserver([&](Control*, Property p, int i) { seen.emplace_back(p, i); });
  Control& memo = form["Memo1"];
  memo.AddLine("a");
  memo.AddLine("b");
  memo.AddLine("c");
  memo.DeleteFirstLines(2);
  EXPECT_EQ(memo.Lines(), (std::deque<std::string>{"c"}));
  memo.DeleteFirstLines(5);
  memo.ClearLines();  // already empty: nothing to report
  EXPECT_EQ(seen, (std::vector<std::pair<Property, int>>{{Property::LineAdded, 0},
                                                         {Property::LineAdded, 1},
                                                         {Property::LineAdded, 2},
                                                         {Property::LinesDeleted, 2},
                                                         {Property::LinesDeleted, 1}}));
}

TEST(FormImage, CanvasKeepsDrawingOpsWithPenBrushAndFont) {
  constexpr ControlDef table[] = {{"Image1", ControlType::Image, "", 0, 0, 120, 16, "", ""}};
  Form form{"F", "", {}, table};
  int repaints = 0;
  form.SetObserver([&](Control*, Property p, int) { repaints += p == Property::Canvas; });
  Canvas& canvas = form["Image1"].GetCanvas();
  EXPECT_EQ(canvas.Width(), 120);
  EXPECT_EQ(canvas.Height(), 16);

  uint64_t v = canvas.Version();
  canvas.brush.color = clRed;
  canvas.pen.color = clBlue;
  canvas.Rectangle(0, 0, 60, 16);
  canvas.brush.style = BrushStyle::Clear;
  canvas.MoveTo(5, 6);
  canvas.LineTo(10, 6);
  canvas.font.size = 12;  // 16 pixels high
  canvas.TextOut(2, 3, "ab");
  form["Image1"].Repainted();
  EXPECT_EQ(repaints, 1);
  EXPECT_EQ(canvas.Version(), v + 3);

  const auto& ops = canvas.Ops();
  ASSERT_EQ(ops.size(), 3u);
  EXPECT_EQ(ops[0].kind, DrawOp::Kind::Rectangle);
  EXPECT_EQ(ops[0].rect, (Rect{0, 0, 60, 16}));
  EXPECT_EQ(ops[0].brush, (Brush{clRed, BrushStyle::Solid}));
  EXPECT_EQ(ops[0].pen.color, clBlue);
  EXPECT_EQ(ops[1].from, (Point{5, 6}));
  EXPECT_EQ(ops[1].to, (Point{10, 6}));
  EXPECT_EQ(ops[1].brush.style, BrushStyle::Clear);
  EXPECT_EQ(ops[2].text, "ab");
  EXPECT_EQ(ops[2].font.size, 12);
  // Without a measurer a character is 60% of the pixel height wide.
  EXPECT_EQ(canvas.TextHeight("x"), 16);
  EXPECT_EQ(canvas.TextWidth("abcde"), 48);
  Canvas::SetTextMeasurer([](const std::string& t, const CanvasFont&) {
    return Size{static_cast<int>(t.size()) * 7, 13};
  });
  EXPECT_EQ(canvas.TextWidth("abc"), 21);
  Canvas::SetTextMeasurer(nullptr);

  canvas.Clear();
  EXPECT_TRUE(canvas.Ops().empty());
}

TEST(FormWindow, CloseRunsOnCloseAndHides) {
  Form form{"F", "", {}, {}};
  int shows = 0, closes = 0;
  form.OnShow = [&] { ++shows; };
  form.OnClose = [&] { ++closes; };
  form.SetVisible(true);
  form.SetVisible(true);
  form.Close();
  EXPECT_EQ(shows, 1);
  EXPECT_EQ(closes, 1);
  EXPECT_FALSE(form.Visible());
}

}  // namespace
}  // namespace quarnel
