// The desktop rendering of the main window's table on Qt's offscreen platform.
#include "gui/form_view.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTableWidget>
#include <QTest>
#include <QWidget>
#include <string>

#include "common/form_main.h"
#include "gui/qt_dialogs.h"

namespace quarnel {
namespace {

class FormViewTest : public ::testing::Test {
 protected:
  FormViewTest() : form("FormMain", "Quarnel", kMainFormBounds, MainFormTable()) {
    FillMainFormItems(form);
    view = std::make_unique<FormView>(form);
  }
  template <typename W>
  W* Get(const char* name) {
    auto* w = qobject_cast<W*>(view->Widget(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  Form form;
  std::unique_ptr<FormView> view;
};

TEST_F(FormViewTest, EveryControlHasAWidgetOfItsKindAtItsPlace) {
  for (const auto& c : form.Controls()) {
    QWidget* w = view->Widget(c->Name());
    ASSERT_NE(w, nullptr) << c->Name();
    const Rect& r = c->Bounds();
    EXPECT_EQ(w->geometry(), QRect(r.left, r.top, r.width, r.height)) << c->Name();
    // Under its parent control's widget, or the window for top-level controls.
    QWidget* parent = c->ParentName().empty() ? view->Window() : view->Widget(c->ParentName());
    EXPECT_EQ(w->parentWidget(), parent) << c->Name();
    EXPECT_EQ(w->toolTip().toStdString(), c->Hint()) << c->Name();
    EXPECT_EQ(w->isVisibleTo(w->parentWidget()), c->Visible()) << c->Name();
    EXPECT_EQ(w->isEnabled(), c->Enabled()) << c->Name();
    if (c->Type() == ControlType::LabeledEdit) {
      ASSERT_NE(view->EditLabel(c->Name()), nullptr) << c->Name();
      EXPECT_EQ(qobject_cast<QLabel*>(view->EditLabel(c->Name()))->text().toStdString(),
                c->EditLabel());
    }
  }
  EXPECT_EQ(Get<QPushButton>("ButtonDL")->text(), "Log Download");
  EXPECT_EQ(Get<QGroupBox>("GroupBoxCSVoption")->title(), " CSV option ");
  EXPECT_TRUE(Get<QComboBox>("ComboBoxPort")->isEditable());
  EXPECT_FALSE(Get<QComboBox>("ComboBoxBlocks")->isEditable());
  EXPECT_EQ(Get<QComboBox>("ComboBoxBlocks")->currentText(), "64kb");
  EXPECT_EQ(Get<QLineEdit>("LabeledEditFTPpass")->echoMode(), QLineEdit::Password);
  EXPECT_TRUE(Get<QCheckBox>("CheckBoxCSVO")->isChecked());
  EXPECT_EQ(view->Window()->size(), QSize(kMainFormBounds.width, kMainFormBounds.height));
}

TEST_F(FormViewTest, ModelChangesShowInTheWidgets) {
  form["CheckBoxMTK"].SetChecked(true);
  EXPECT_TRUE(Get<QCheckBox>("CheckBoxMTK")->isChecked());
  form["LabelGpsType"].SetText("Holux M-241");
  EXPECT_EQ(Get<QLabel>("LabelGpsType")->text(), "Holux M-241");
  form["EditGeoid"].SetText("36.5");
  EXPECT_EQ(Get<QLineEdit>("EditGeoid")->text(), "36.5");
  form["ComboBoxBlocks"].SetItemIndex(2);
  EXPECT_EQ(Get<QComboBox>("ComboBoxBlocks")->currentText(), "4kb");
  form["ButtonDownload"].SetEnabled(true);
  EXPECT_TRUE(Get<QPushButton>("ButtonDownload")->isEnabled());
  form["ButtonStartLog"].SetVisible(false);
  EXPECT_FALSE(Get<QPushButton>("ButtonStartLog")->isVisibleTo(view->Window()));
  form["ButtonOpenRs"].SetHint("シリアルポートを開く");
  EXPECT_EQ(Get<QPushButton>("ButtonOpenRs")->toolTip(), QString::fromUtf8("シリアルポートを開く"));
  form["LabeledEditFTPhost"].SetEditLabel("Server");
  EXPECT_EQ(qobject_cast<QLabel*>(view->EditLabel("LabeledEditFTPhost"))->text(), "Server");

  Control& memo = form["Memo1"];
  auto* text = Get<QPlainTextEdit>("Memo1");
  for (const char* line : {"$GPGGA,1", "$GPRMC,2", "$PMTK001,3"}) memo.AddLine(line);
  EXPECT_EQ(text->toPlainText(), "$GPGGA,1\n$GPRMC,2\n$PMTK001,3");
  memo.DeleteFirstLines(2);
  EXPECT_EQ(text->toPlainText(), "$PMTK001,3");
  memo.ClearLines();
  EXPECT_EQ(text->toPlainText(), "");

  form["ComboBoxPort"].SetItems({"/dev/ttyUSB0", "/dev/ttyACM0"});
  form["ComboBoxPort"].SetText("/dev/ttyACM0");
  EXPECT_EQ(Get<QComboBox>("ComboBoxPort")->count(), 2);
  EXPECT_EQ(Get<QComboBox>("ComboBoxPort")->currentText(), "/dev/ttyACM0");
}

TEST_F(FormViewTest, RadioButtonsFollowTheModelEvenWithNoneChecked) {
  form["RadioButtonOverwrite"].SetChecked(true);
  EXPECT_TRUE(Get<QRadioButton>("RadioButtonOverwrite")->isChecked());
  form["RadioButtonStop"].SetChecked(true);
  EXPECT_FALSE(Get<QRadioButton>("RadioButtonOverwrite")->isChecked());
  EXPECT_TRUE(Get<QRadioButton>("RadioButtonStop")->isChecked());
  form["RadioButtonStop"].SetChecked(false);
  EXPECT_FALSE(Get<QRadioButton>("RadioButtonStop")->isChecked());
}

TEST_F(FormViewTest, UserActionsReachTheModelOnce) {
  form["PanelLog"].SetVisible(true);
  form["ButtonDownload"].SetEnabled(true);
  int downloads = 0;
  form["ButtonDownload"].OnClick = [&] { ++downloads; };
  QTest::mouseClick(Get<QPushButton>("ButtonDownload"), Qt::LeftButton);
  EXPECT_EQ(downloads, 1);

  // A check box's handler that writes the state back must not start a loop of clicks.
  int clicks = 0;
  Control& nsew = form["CheckBoxNSEW"];
  nsew.OnClick = [&] {
    ++clicks;
    nsew.SetChecked(nsew.Checked());
  };
  auto* box = Get<QCheckBox>("CheckBoxNSEW");
  QTest::mouseClick(box, Qt::LeftButton);
  EXPECT_EQ(clicks, 1);
  EXPECT_TRUE(nsew.Checked());
  EXPECT_TRUE(box->isChecked());
  QTest::mouseClick(box, Qt::LeftButton);
  EXPECT_EQ(clicks, 2);
  EXPECT_FALSE(nsew.Checked());

  // A click on a checked radio button leaves it checked, as the model says.
  auto* radio = Get<QRadioButton>("RadioButtonFTP");
  form["PanelLog"].SetVisible(false);
  form["PanelAGPS"].SetVisible(true);
  QTest::mouseClick(radio, Qt::LeftButton);
  EXPECT_TRUE(form["RadioButtonFTP"].Checked());
  EXPECT_TRUE(radio->isChecked());
  QTest::mouseClick(Get<QRadioButton>("RadioButtonHTTP"), Qt::LeftButton);
  EXPECT_TRUE(form["RadioButtonHTTP"].Checked());
  EXPECT_FALSE(radio->isChecked());

  // Typing reaches OnChange once per edit; the program's own text change is not typing.
  int changes = 0;
  form["LabeledEditFTPhost"].OnChange = [&] { ++changes; };
  QTest::keyClicks(Get<QLineEdit>("LabeledEditFTPhost"), "ab");
  EXPECT_EQ(form["LabeledEditFTPhost"].Text(), "ab");
  EXPECT_EQ(changes, 2);

  // Choosing a combo box item is a user's choice.
  int chosen = 0;
  form["ComboBoxPROXYtype"].OnChange = [&] { ++chosen; };
  auto* proxy = Get<QComboBox>("ComboBoxPROXYtype");
  proxy->setCurrentIndex(3);  // a program change: nothing reaches the model
  EXPECT_EQ(chosen, 0);
  emit proxy->activated(3);
  EXPECT_EQ(chosen, 1);
  EXPECT_EQ(form["ComboBoxPROXYtype"].Text(), "Open");
}

TEST_F(FormViewTest, DisabledOrHiddenControlsIgnoreTheUser) {
  int clicks = 0;
  form["ButtonCloseRs"].OnClick = [&] { ++clicks; };
  emit Get<QPushButton>("ButtonCloseRs")->clicked();  // disabled in the model
  EXPECT_EQ(clicks, 0);
}

// List views and tab bars report program changes through the same signals as user changes;
// those must not come back to the model as user actions.
TEST(FormViewLists, ProgramChangesOfListsAndTabsAreNotUserActions) {
  static const ControlDef table[] = {
      {"ListViewTracks", ControlType::ListView, "", 0, 0, 200, 100, "", ""},
      {"TabControlSets", ControlType::TabControl, "", 0, 110, 200, 24, "", ""},
  };
  Form form("FormTest", "Test", {0, 0, 200, 140}, table);
  FormView view(form);
  int listChanges = 0;
  int tabChanges = 0;
  form["ListViewTracks"].OnChange = [&] { ++listChanges; };
  form["TabControlSets"].OnChange = [&] { ++tabChanges; };
  form["ListViewTracks"].SetItems({"Track 1", "Track 2"});
  form["ListViewTracks"].SetItemChecked(1, true);
  form["TabControlSets"].SetItems({"Set 1", "Set 2"});
  form["TabControlSets"].SetItemIndex(1);
  auto* list = qobject_cast<QListWidget*>(view.Widget("ListViewTracks"));
  auto* tabs = qobject_cast<QTabBar*>(view.Widget("TabControlSets"));
  ASSERT_NE(list, nullptr);
  ASSERT_NE(tabs, nullptr);
  EXPECT_EQ(list->item(1)->checkState(), Qt::Checked);
  EXPECT_EQ(tabs->currentIndex(), 1);
  EXPECT_EQ(listChanges, 0);
  EXPECT_EQ(tabChanges, 0);

  list->item(0)->setCheckState(Qt::Checked);  // as a click on the row's check box
  EXPECT_TRUE(form["ListViewTracks"].ItemChecked(0));
  EXPECT_EQ(listChanges, 1);
  tabs->setCurrentIndex(0);  // as a click on the tab
  EXPECT_EQ(form["TabControlSets"].ItemIndex(), 0);
  EXPECT_EQ(tabChanges, 1);
}

// A list view whose text holds tab-separated column titles shows its rows as a table: a check
// box column without a title, then one cell per tab-separated part of each row.
TEST(FormViewLists, TabbedListIsATableWithACheckBoxColumn) {
  static const ControlDef table[] = {
      {"ListView1", ControlType::ListView, "", 0, 0, 379, 200,
       "Track\tStart time\tTime length\tPoints", ""},
  };
  Form form("FormTest", "Test", {0, 0, 379, 200}, table);
  Control& list = form["ListView1"];
  list.SetItems({"1\t2024/03/01 10:00:00\t01:02:03\t3,600", "2\t2024/03/02 08:30:00"});
  list.SetItemChecked(0, true);
  FormView view(form);
  auto* t = qobject_cast<QTableWidget*>(view.Widget("ListView1"));
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(t->columnCount(), 5);
  EXPECT_EQ(t->horizontalHeaderItem(0)->text(), "");
  EXPECT_EQ(t->horizontalHeaderItem(2)->text(), "Start time");
  EXPECT_EQ(t->horizontalHeaderItem(4)->text(), "Points");
  EXPECT_TRUE(t->showGrid());
  ASSERT_EQ(t->rowCount(), 2);
  EXPECT_EQ(t->item(0, 0)->checkState(), Qt::Checked);
  EXPECT_EQ(t->item(1, 0)->checkState(), Qt::Unchecked);
  EXPECT_EQ(t->item(0, 4)->text(), "3,600");
  EXPECT_EQ(t->item(1, 2)->text(), "2024/03/02 08:30:00");
  EXPECT_EQ(t->item(1, 4)->text(), "");  // a short row leaves its last cells empty
  // Numbers are right-aligned, dates and durations centred.
  EXPECT_TRUE(t->item(0, 1)->textAlignment() & Qt::AlignRight);
  EXPECT_TRUE(t->item(0, 2)->textAlignment() & Qt::AlignHCenter);
  EXPECT_TRUE(t->item(0, 3)->textAlignment() & Qt::AlignHCenter);
  EXPECT_TRUE(t->item(0, 4)->textAlignment() & Qt::AlignRight);

  // Program changes show and are not user actions; the user's check and row choice reach the
  // model, and a handler that refuses a check is what the table shows.
  int changes = 0;
  list.OnChange = [&] { ++changes; };
  list.SetItemChecked(1, true);
  list.SetItemIndex(1);
  EXPECT_EQ(t->item(1, 0)->checkState(), Qt::Checked);
  EXPECT_EQ(t->currentRow(), 1);
  EXPECT_EQ(changes, 0);
  t->item(0, 0)->setCheckState(Qt::Unchecked);  // as a click on the row's check box
  EXPECT_FALSE(list.ItemChecked(0));
  EXPECT_EQ(changes, 1);
  t->setCurrentCell(0, 2);  // as a click on a cell of the first row
  EXPECT_EQ(list.ItemIndex(), 0);
  list.OnChange = [&] { list.SetItemChecked(1, true); };
  t->item(1, 0)->setCheckState(Qt::Unchecked);
  EXPECT_EQ(t->item(1, 0)->checkState(), Qt::Checked);

  list.SetItems({"7\t2024/04/01 00:00:00\t00:10:00\t60"});
  EXPECT_EQ(t->rowCount(), 1);
  EXPECT_EQ(t->item(0, 1)->text(), "7");
}

TEST(CanvasPaint, DisplayListPaintsWithColoursAndRasterOps) {
  Canvas canvas(40, 20);
  canvas.brush.color = clNavy;
  canvas.FillRect({0, 0, 40, 20});
  canvas.brush.color = clRed;
  canvas.pen.color = clLime;
  canvas.Rectangle(10, 5, 20, 15);
  // A line drawn twice in Xor mode leaves the background as it was.
  canvas.pen.mode = PenMode::Xor;
  canvas.pen.color = clWhite;
  canvas.MoveTo(0, 2);
  canvas.LineTo(40, 2);
  canvas.MoveTo(0, 2);
  canvas.LineTo(40, 2);
  canvas.MoveTo(0, 18);
  canvas.LineTo(30, 18);

  const QImage image = RenderCanvas(canvas, Qt::gray);
  EXPECT_EQ(image.pixelColor(1, 1), QColor(0, 0, 128));       // navy background
  EXPECT_EQ(image.pixelColor(15, 10), QColor(255, 0, 0));     // red fill
  EXPECT_EQ(image.pixelColor(10, 10), QColor(0, 255, 0));     // lime outline, left edge
  EXPECT_EQ(image.pixelColor(19, 10), QColor(0, 255, 0));     // right edge is x2 - 1
  EXPECT_EQ(image.pixelColor(20, 10), QColor(0, 0, 128));     // outside the box
  EXPECT_EQ(image.pixelColor(5, 2), QColor(0, 0, 128));       // xor twice: untouched
  EXPECT_EQ(image.pixelColor(5, 18), QColor(255, 255, 127));  // xor once: white ^ navy
  EXPECT_EQ(image.pixelColor(30, 18), QColor(0, 0, 128));     // end pixel not drawn
}

TEST(CanvasPaint, ImageControlShowsItsCanvas) {
  static const ControlDef table[] = {{"ImageSigBar", ControlType::Image, "", 0, 0, 30, 30, "", ""}};
  Form form("FormTest", "Test", {0, 0, 30, 30}, table);
  FormView view(form);
  Canvas& canvas = form["ImageSigBar"].GetCanvas();
  canvas.brush.color = clYellow;
  canvas.FillRect({0, 0, 30, 30});
  form["ImageSigBar"].Repainted();
  const QImage shot = view.Widget("ImageSigBar")->grab().toImage();
  EXPECT_EQ(shot.pixelColor(15, 15), QColor(255, 255, 0));
}

TEST(QtFilters, WindowsFilterBecomesQtNameFilters) {
  EXPECT_EQ(QtFilterList("EPO (*.epo)|*.epo|ALL (*.*)|*.*"),
            (std::vector<std::string>{"EPO (*.epo)", "ALL (*)"}));
  EXPECT_EQ(QtFilterList("EXE file|*.exe|All|*.*"),
            (std::vector<std::string>{"EXE file (*.exe)", "All (*)"}));
  EXPECT_EQ(QtFilterList("Logs|*.bin;*.csv"), (std::vector<std::string>{"Logs (*.bin *.csv)"}));
  EXPECT_TRUE(QtFilterList("").empty());
}

}  // namespace
}  // namespace quarnel

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
