#include "gui/form_view.h"
#include "gui/qt_text.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFontMetrics>
#include <QFrame>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QMoveEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QScrollBar>
#include <QTabBar>
#include <QTableWidget>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QUrl>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

namespace quarnel {

namespace {

QRect ToQRect(const Rect& r) {
  return {r.left, r.top, r.width, r.height};
}

// The view's scale (see ViewScale), set when the first window is made.
double g_scale = 0;

int Scaled(int v) {
  return static_cast<int>(std::lround(v * ViewScale()));
}

// A rectangle of the form tables on the screen.
QRect ScaledRect(const Rect& r) {
  return {Scaled(r.left), Scaled(r.top), Scaled(r.width), Scaled(r.height)};
}

// Font sizes are points at 96 dots per inch, whatever the display reports, so that the
// fixed geometry of the window tables fits the same everywhere.
int PixelSize(int points) {
  return points <= 0 ? 11 : (points * 96 + 36) / 72;
}

// `scale`: the view's scale for the fonts of controls; canvases draw at the tables' size.
QFont ToQFont(const std::string& name, int points, bool bold = false, double scale = 1.0) {
  QFont f;
  f.setFamilies({Q(name)});
  f.setStyleHint(QFont::SansSerif);
  f.setPixelSize(static_cast<int>(std::lround(PixelSize(points) * scale)));
  f.setBold(bold);
  return f;
}

// Labeled edits keep their caption label this high, right above the edit.
constexpr int kEditLabelHeight = 16;

QStringList SplitCells(const std::string& text) {
  return Q(text).split('\t');
}

// A list view whose text holds column titles joined by tabs is a report: a table with a check
// box column first (no title), then one column per title; each item's cells are joined by tabs
// the same way (numbers right-aligned, other cells centred). Other list views are one column of
// rows.
bool IsReport(const Control& c) {
  return c.Type() == ControlType::ListView && c.Text().find('\t') != std::string::npos;
}

// Report cells: numbers right-aligned, other texts (dates, durations) centred.
Qt::Alignment CellAlignment(const QString& text) {
  bool number = !text.isEmpty();
  for (const QChar ch : text)
    number = number && (ch.isDigit() || ch == '.' || ch == ',' || ch == '-');
  return (number ? Qt::AlignRight : Qt::AlignHCenter) | Qt::AlignVCenter;
}

QTableWidget* ReportTable(const Control& c, QWidget* w) {
  return IsReport(c) ? static_cast<QTableWidget*>(w) : nullptr;
}

// The check box of row `row` of a list view's widget (the first cell of a report).
void SetRowChecked(const Control& c, QWidget* w, int row, bool on) {
  const Qt::CheckState state = on ? Qt::Checked : Qt::Unchecked;
  if (QTableWidget* t = ReportTable(c, w)) {
    if (QTableWidgetItem* item = t->item(row, 0)) item->setCheckState(state);
  } else if (QListWidgetItem* item = static_cast<QListWidget*>(w)->item(row)) {
    item->setCheckState(state);
  }
}

}  // namespace

// The top-level window of a form.
class FormWindow : public QWidget {
 public:
  using QWidget::QWidget;
  std::function<void()> onClose;
  std::function<void(const std::vector<std::string>&)> onDrop;
  std::function<void(QPoint)> onMoved;

 protected:
  void closeEvent(QCloseEvent* e) override {
    // The model decides: it hides the window when it has closed.
    e->ignore();
    if (onClose) onClose();
  }
  void moveEvent(QMoveEvent* e) override {
    QWidget::moveEvent(e);
    // The frame's corner, which is what move() places: a window put back where it was saved
    // stays there.
    if (onMoved) onMoved(pos());
  }
  void dragEnterEvent(QDragEnterEvent* e) override {
    if (onDrop && e->mimeData()->hasUrls()) e->acceptProposedAction();
  }
  void dropEvent(QDropEvent* e) override {
    if (!onDrop) return;
    std::vector<std::string> paths;
    for (const QUrl& url : e->mimeData()->urls()) {
      if (url.isLocalFile()) paths.push_back(S(url.toLocalFile()));
    }
    if (paths.empty()) return;
    e->acceptProposedAction();
    onDrop(paths);
  }
};

namespace {

// A combo box that reports its list being opened and closed.
class ModelComboBox : public QComboBox {
 public:
  using QComboBox::QComboBox;
  std::function<void()> onDropDown;
  std::function<void()> onCloseUp;

  void showPopup() override {
    // The handler may fill the list, so it runs before the list opens.
    if (onDropDown) onDropDown();
    open_ = true;
    QComboBox::showPopup();
  }
  void hidePopup() override {
    QComboBox::hidePopup();
    if (!open_) return;
    open_ = false;
    if (onCloseUp) onCloseUp();
  }

 private:
  bool open_ = false;
};

// An image control: paints its canvas.
class CanvasWidget : public QWidget {
 public:
  CanvasWidget(Control& c, QWidget* parent) : QWidget(parent), control_(c) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform, ViewScale() != 1.0);
    p.drawImage(rect(), RenderCanvas(control_.GetCanvas(), palette().color(QPalette::Window)));
  }

 private:
  Control& control_;
};

QPainter::CompositionMode ModeOf(PenMode m) {
  switch (m) {
    case PenMode::Xor:
      return QPainter::RasterOp_SourceXorDestination;
    case PenMode::NotXor:
      return QPainter::RasterOp_NotSourceXorDestination;
    case PenMode::Not:
      return QPainter::RasterOp_NotDestination;
    case PenMode::Merge:
      return QPainter::RasterOp_SourceOrDestination;
    case PenMode::Mask:
      return QPainter::RasterOp_SourceAndDestination;
    case PenMode::Copy:
      break;
  }
  return QPainter::CompositionMode_SourceOver;
}

// A one-pixel line without its end pixel, point by point, so that raster operations touch
// each pixel once and a line drawn twice in Xor mode leaves nothing behind.
void ThinLine(QPainter& p, Point a, Point b) {
  int dx = std::abs(b.x - a.x);
  int dy = -std::abs(b.y - a.y);
  int sx = a.x < b.x ? 1 : -1;
  int sy = a.y < b.y ? 1 : -1;
  int err = dx + dy;
  int x = a.x;
  int y = a.y;
  while (x != b.x || y != b.y) {
    p.drawPoint(x, y);
    int e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y += sy;
    }
  }
}

}  // namespace

QColor ToQColor(Color c) {
  return QColor(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF),
                static_cast<int>((c >> 16) & 0xFF));
}

void PaintCanvas(QPainter& p, const Canvas& canvas) {
  p.setRenderHint(QPainter::Antialiasing, false);
  for (const DrawOp& op : canvas.Ops()) {
    p.setCompositionMode(ModeOf(op.pen.mode));
    QPen pen(ToQColor(op.pen.color));
    pen.setWidth(op.pen.width);
    const bool filled = op.brush.style == BrushStyle::Solid;
    const QBrush brush = filled ? QBrush(ToQColor(op.brush.color)) : QBrush(Qt::NoBrush);
    // Shapes cover left..right-1: the outline of a one-pixel pen lies inside the box.
    const QRect inner(op.rect.left, op.rect.top, op.rect.width - 1, op.rect.height - 1);
    switch (op.kind) {
      case DrawOp::Kind::Rectangle:
        p.setPen(op.pen.width > 0 ? pen : QPen(Qt::NoPen));
        p.setBrush(brush);
        p.drawRect(inner);
        break;
      case DrawOp::Kind::FillRect:
        if (filled) p.fillRect(ToQRect(op.rect), ToQColor(op.brush.color));
        break;
      case DrawOp::Kind::Ellipse:
        p.setPen(op.pen.width > 0 ? pen : QPen(Qt::NoPen));
        p.setBrush(brush);
        p.drawEllipse(inner);
        break;
      case DrawOp::Kind::Line:
        p.setPen(pen);
        if (op.pen.width <= 1) {
          ThinLine(p, op.from, op.to);
        } else {
          p.drawLine(op.from.x, op.from.y, op.to.x, op.to.y);
        }
        break;
      case DrawOp::Kind::Text: {
        const QFont font = ToQFont(op.font.name, op.font.size, op.font.bold);
        const QFontMetrics fm(font);
        const QString text = Q(op.text);
        if (filled) {
          p.fillRect(QRect(op.rect.left, op.rect.top, fm.horizontalAdvance(text), fm.height()),
                     ToQColor(op.brush.color));
        }
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        p.setFont(font);
        p.setPen(ToQColor(op.font.color));
        p.drawText(op.rect.left, op.rect.top + fm.ascent(), text);
        break;
      }
    }
  }
  p.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

QImage RenderCanvas(const Canvas& canvas, const QColor& background) {
  QImage image(std::max(canvas.Width(), 1), std::max(canvas.Height(), 1), QImage::Format_RGB32);
  image.fill(background);
  QPainter p(&image);
  PaintCanvas(p, canvas);
  return image;
}

void InstallQtTextMeasurer() {
  Canvas::SetTextMeasurer([](const std::string& text, const CanvasFont& font) {
    const QFontMetrics fm(ToQFont(font.name, font.size, font.bold));
    return Size{fm.horizontalAdvance(Q(text)), fm.height()};
  });
}

void BindScreenCursor(Screen& screen) {
  screen.SetObserver([overridden = false](CursorKind kind) mutable {
    const bool wait = kind == CursorKind::Wait;
    if (wait == overridden) return;
    overridden = wait;
    if (wait) {
      QApplication::setOverrideCursor(Qt::WaitCursor);
    } else {
      QApplication::restoreOverrideCursor();
    }
  });
}

// ---- FormView -----------------------------------------------------------------------------

double ViewScale() {
  return g_scale > 0 ? g_scale : 1.0;
}

void FitViewScale(Size window) {
  if (g_scale > 0) return;
  QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr || window.width <= 0 || window.height <= 0) {
    g_scale = 1.0;
    return;
  }
  double scale = std::max(1.0, screen->logicalDotsPerInchY() / 96.0);
  // Room for the frame a window manager adds.
  constexpr int kFrameWidth = 16, kFrameHeight = 48;
  const QRect area = screen->availableGeometry();
  const double fit = std::min(static_cast<double>(area.width() - kFrameWidth) / window.width,
                              static_cast<double>(area.height() - kFrameHeight) / window.height);
  g_scale = std::max(0.5, std::min(scale, fit));
}

FormView::FormView(Form& form, QWidget* owner) : form_(form), window_(new FormWindow(owner)) {
  if (owner == nullptr) FitViewScale({form.Bounds().width, form.Bounds().height});
  if (owner != nullptr) {
    window_->setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                            Qt::CustomizeWindowHint);
  } else {
    window_->setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint |
                            Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);
  }
  window_->setWindowTitle(Q(form.Caption()));
  window_->setFixedSize(Scaled(form.Bounds().width), Scaled(form.Bounds().height));
  window_->setFont(ToQFont(FontSpec{}.name, FontSpec{}.size, false, ViewScale()));
  window_->onClose = [this] {
    if (onCloseRequest) {
      onCloseRequest();
    } else {
      form_.Close();
    }
  };
  window_->onDrop = [this](const std::vector<std::string>& paths) {
    if (onDropFiles) onDropFiles(paths);
  };
  // The model keeps where the user put the window (message boxes are placed over it).
  window_->onMoved = [this](QPoint p) {
    Rect r = form_.Bounds();
    form_.SetBounds({p.x(), p.y(), r.width, r.height});
  };
  window_->setAcceptDrops(true);

  // Parents come before their children in a table; a parent not seen yet means the window.
  for (const auto& c : form.Controls()) {
    QWidget* parent = window_;
    if (!c->ParentName().empty()) {
      if (Control* pc = form.Find(c->ParentName())) {
        auto it = entries_.find(pc);
        if (it != entries_.end()) parent = it->second.widget;
      }
    }
    Entry& e = entries_[c.get()];
    e.control = c.get();
    e.widget = Create(*c, parent, e);
    Connect(*c, e.widget);
    ApplyAll(*c);
  }
  form.SetObserver([this](Control* c, Property p, int index) { Apply(c, p, index); });
  if (form.Visible()) ApplyWindow(Property::Visible);
}

FormView::~FormView() {
  form_.SetObserver(nullptr);
  delete window_.data();
}

QWidget* FormView::Window() const {
  return window_.data();
}

QWidget* FormView::Widget(std::string_view name) const {
  Control* c = form_.Find(name);
  auto it = entries_.find(c);
  return it == entries_.end() ? nullptr : it->second.widget;
}

QWidget* FormView::EditLabel(std::string_view name) const {
  Control* c = form_.Find(name);
  auto it = entries_.find(c);
  return it == entries_.end() ? nullptr : it->second.label;
}

QWidget* FormView::Create(Control& c, QWidget* parent, Entry& e) {
  QWidget* w = nullptr;
  switch (c.Type()) {
    case ControlType::Panel: {
      auto* f = new QFrame(parent);
      f->setFrameShape(QFrame::NoFrame);
      w = f;
      break;
    }
    case ControlType::GroupBox: {
      // The caption sits on the frame's top line, so that children placed 18 to 20 pixels
      // down clear it, as the window tables expect.
      auto* g = new QGroupBox(parent);
      g->setStyleSheet(
          "QGroupBox { border: 1px solid palette(mid); border-radius: 2px; margin-top: 7px; }"
          "QGroupBox::title { subcontrol-origin: margin; left: 7px; padding: 0px 1px; }");
      w = g;
      break;
    }
    case ControlType::Button:
      w = new QPushButton(parent);
      break;
    case ControlType::CheckBox:
      w = new QCheckBox(parent);
      break;
    case ControlType::RadioButton: {
      // The model unchecks the other radio buttons of the parent; Qt's own exclusivity would
      // refuse to show a group with none checked.
      auto* r = new QRadioButton(parent);
      r->setAutoExclusive(false);
      w = r;
      break;
    }
    case ControlType::ComboBox:
    case ControlType::ComboList: {
      auto* cb = new ModelComboBox(parent);
      cb->setEditable(c.Type() == ControlType::ComboBox);
      cb->setInsertPolicy(QComboBox::NoInsert);
      w = cb;
      break;
    }
    case ControlType::Edit:
    case ControlType::LabeledEdit: {
      auto* le = new QLineEdit(parent);
      if (c.Password()) le->setEchoMode(QLineEdit::Password);
      le->setReadOnly(c.ReadOnly());
      // Fields that only show (the live fix) can be clicked to copy but are not Tab stops.
      if (c.ReadOnly()) le->setFocusPolicy(Qt::ClickFocus);
      if (c.NumbersOnly()) {
        le->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), le));
      }
      if (c.Type() == ControlType::LabeledEdit) e.label = new QLabel(parent);
      w = le;
      break;
    }
    case ControlType::Label:
      w = new QLabel(parent);
      break;
    case ControlType::Memo: {
      auto* m = new QPlainTextEdit(parent);
      m->setReadOnly(true);
      m->setFocusPolicy(Qt::ClickFocus);
      m->setLineWrapMode(QPlainTextEdit::NoWrap);
      w = m;
      break;
    }
    case ControlType::ListView:
      if (IsReport(c)) {
        auto* t = new QTableWidget(parent);
        QStringList titles{QString()};
        titles << SplitCells(c.Text());
        t->setColumnCount(static_cast<int>(titles.size()));
        t->setHorizontalHeaderLabels(titles);
        t->setShowGrid(true);
        t->verticalHeader()->hide();
        t->verticalHeader()->setDefaultSectionSize(QFontMetrics(t->font()).height() + 4);
        t->horizontalHeader()->setHighlightSections(false);
        t->horizontalHeader()->setStretchLastSection(true);
        t->setSelectionBehavior(QAbstractItemView::SelectRows);
        t->setSelectionMode(QAbstractItemView::SingleSelection);
        t->setEditTriggers(QAbstractItemView::NoEditTriggers);
        t->setWordWrap(false);
        w = t;
      } else {
        w = new QListWidget(parent);
      }
      break;
    case ControlType::TabControl: {
      auto* t = new QTabBar(parent);
      t->setExpanding(false);
      t->setDrawBase(true);
      w = t;
      break;
    }
    case ControlType::Image:
      w = new CanvasWidget(c, parent);
      break;
  }
  w->setObjectName(Q(c.Name()));
  return w;
}

void FormView::FromUser(Control& c, const std::function<void()>& action) {
  if (Applying()) return;
  action();
  // The control may be gone from the view's care only if the form were, which it is not.
  auto it = entries_.find(&c);
  if (it == entries_.end()) return;
  ++applying_;
  ApplyText(c, it->second.widget);
  SyncChecked(c);
  ApplyItemIndex(c, it->second.widget);
  --applying_;
}

void FormView::Connect(Control& c, QWidget* w) {
  Control* cp = &c;
  switch (c.Type()) {
    case ControlType::Button:
      QObject::connect(static_cast<QPushButton*>(w), &QPushButton::clicked, w,
                       [this, cp] { FromUser(*cp, [cp] { cp->UserClick(); }); });
      break;
    case ControlType::CheckBox:
    case ControlType::RadioButton:
      // clicked comes from the user only; a program's setChecked does not emit it.
      QObject::connect(static_cast<QAbstractButton*>(w), &QAbstractButton::clicked, w,
                       [this, cp] { FromUser(*cp, [cp] { cp->UserClick(); }); });
      break;
    case ControlType::ComboBox:
    case ControlType::ComboList: {
      auto* cb = static_cast<ModelComboBox*>(w);
      QObject::connect(cb, &QComboBox::activated, w,
                       [this, cp](int i) { FromUser(*cp, [cp, i] { cp->UserSelect(i); }); });
      if (QLineEdit* le = cb->lineEdit()) {
        QObject::connect(le, &QLineEdit::textEdited, w, [this, cp](const QString& t) {
          FromUser(*cp, [cp, s = S(t)] { cp->UserSetText(s); });
        });
      }
      cb->onDropDown = [this, cp] {
        if (!Applying()) cp->UserDropDown();
      };
      cb->onCloseUp = [this, cp] {
        if (!Applying()) cp->UserCloseUp();
      };
      break;
    }
    case ControlType::Edit:
    case ControlType::LabeledEdit:
      QObject::connect(
          static_cast<QLineEdit*>(w), &QLineEdit::textEdited, w,
          [this, cp](const QString& t) { FromUser(*cp, [cp, s = S(t)] { cp->UserSetText(s); }); });
      break;
    case ControlType::ListView: {
      if (auto* t = ReportTable(c, w)) {
        QObject::connect(t, &QTableWidget::itemChanged, w, [this, cp, t](QTableWidgetItem* item) {
          if (item->column() != 0 || Applying()) return;
          const int row = item->row();
          const bool on = item->checkState() == Qt::Checked;
          FromUser(*cp, [cp, row, on] { cp->UserSetItemChecked(row, on); });
          ++applying_;
          SetRowChecked(*cp, t, row, cp->ItemChecked(row));
          --applying_;
        });
        QObject::connect(t, &QTableWidget::currentCellChanged, w,
                         [this, cp](int row, int, int, int) {
                           if (row >= 0) FromUser(*cp, [cp, row] { cp->UserSelect(row); });
                         });
        break;
      }
      auto* lw = static_cast<QListWidget*>(w);
      QObject::connect(lw, &QListWidget::itemChanged, w, [this, cp, lw](QListWidgetItem* item) {
        const int row = lw->row(item);
        const bool on = item->checkState() == Qt::Checked;
        FromUser(*cp, [cp, row, on] { cp->UserSetItemChecked(row, on); });
        ++applying_;
        item->setCheckState(cp->ItemChecked(row) ? Qt::Checked : Qt::Unchecked);
        --applying_;
      });
      QObject::connect(lw, &QListWidget::currentRowChanged, w, [this, cp](int row) {
        if (row >= 0) FromUser(*cp, [cp, row] { cp->UserSelect(row); });
      });
      break;
    }
    case ControlType::TabControl:
      QObject::connect(static_cast<QTabBar*>(w), &QTabBar::currentChanged, w, [this, cp](int i) {
        if (i >= 0) FromUser(*cp, [cp, i] { cp->UserSelect(i); });
      });
      break;
    default:
      break;
  }
}

void FormView::ApplyAll(Control& c) {
  for (Property p : {Property::Bounds, Property::Font, Property::Items, Property::Text,
                     Property::Checked, Property::Enabled, Property::Visible, Property::Hint,
                     Property::ItemIndex, Property::DropDownWidth}) {
    Apply(&c, p, 0);
  }
  if (c.Owner().Focused() == c.Name()) Apply(&c, Property::Focus, 0);
  if (c.Type() == ControlType::LabeledEdit) Apply(&c, Property::Text, 1);
  if (c.Type() == ControlType::ListView) {
    for (int i = 0; i < static_cast<int>(c.Items().size()); ++i) {
      Apply(&c, Property::ItemChecked, i);
    }
  }
  if (c.Type() == ControlType::Memo) {
    auto* m = static_cast<QPlainTextEdit*>(entries_[&c].widget);
    QStringList lines;
    for (const auto& line : c.Lines()) lines << Q(line);
    if (!lines.isEmpty()) m->setPlainText(lines.join('\n'));
  }
}

namespace {

// A label's one-line text as it fits its width: a longer one is shortened with "..." in its
// middle and shown whole in the tooltip (under the hint, when there is one), so a status such as
// a long "Log saved: ..." never runs into its neighbours.
void ShowLabelText(const Control& c, QLabel& label) {
  const QString text = Q(c.Text());
  QString shown = text;
  if (label.width() > 0 && !text.contains('\n') &&
      label.fontMetrics().horizontalAdvance(text) > label.width())
    shown = label.fontMetrics().elidedText(text, Qt::ElideMiddle, label.width());
  if (label.text() != shown) label.setText(shown);
  QString tip = Q(c.Hint());
  if (shown != text) tip = tip.isEmpty() ? text : tip + "\n" + text;
  label.setToolTip(tip);
}

}  // namespace

void FormView::ApplyText(Control& c, QWidget* w) {
  const QString text = Q(c.Text());
  switch (c.Type()) {
    case ControlType::GroupBox:
      static_cast<QGroupBox*>(w)->setTitle(text);
      break;
    case ControlType::Button:
    case ControlType::CheckBox:
    case ControlType::RadioButton:
      static_cast<QAbstractButton*>(w)->setText(text);
      break;
    case ControlType::Label:
      ShowLabelText(c, *static_cast<QLabel*>(w));
      break;
    case ControlType::Edit:
    case ControlType::LabeledEdit: {
      auto* le = static_cast<QLineEdit*>(w);
      if (le->text() != text) le->setText(text);
      break;
    }
    case ControlType::ComboBox: {
      auto* cb = static_cast<QComboBox*>(w);
      if (cb->currentText() != text) {
        const int i = cb->findText(text, Qt::MatchExactly);
        if (i >= 0) cb->setCurrentIndex(i);
        cb->setEditText(text);
      }
      break;
    }
    case ControlType::ComboList: {
      auto* cb = static_cast<QComboBox*>(w);
      cb->setCurrentIndex(cb->findText(text, Qt::MatchExactly));
      break;
    }
    default:
      break;
  }
}

void FormView::ApplyItems(Control& c, QWidget* w) {
  QStringList items;
  for (const auto& item : c.Items()) items << Q(item);
  switch (c.Type()) {
    case ControlType::ComboBox:
    case ControlType::ComboList: {
      auto* cb = static_cast<QComboBox*>(w);
      cb->clear();
      cb->addItems(items);
      ApplyText(c, w);
      break;
    }
    case ControlType::ListView: {
      if (auto* t = ReportTable(c, w)) {
        t->clearContents();
        t->setRowCount(static_cast<int>(items.size()));
        for (int row = 0; row < items.size(); ++row) {
          auto* check = new QTableWidgetItem();
          check->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
          check->setCheckState(c.ItemChecked(row) ? Qt::Checked : Qt::Unchecked);
          t->setItem(row, 0, check);
          const QStringList cells = items[row].split('\t');
          for (int col = 1; col < t->columnCount(); ++col) {
            auto* cell = new QTableWidgetItem(col - 1 < cells.size() ? cells[col - 1] : QString());
            cell->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            cell->setTextAlignment(CellAlignment(cell->text()));
            t->setItem(row, col, cell);
          }
        }
        t->resizeColumnsToContents();
        break;
      }
      auto* lw = static_cast<QListWidget*>(w);
      lw->clear();
      for (int i = 0; i < items.size(); ++i) {
        auto* item = new QListWidgetItem(items[i], lw);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(c.ItemChecked(i) ? Qt::Checked : Qt::Unchecked);
      }
      break;
    }
    case ControlType::TabControl: {
      auto* t = static_cast<QTabBar*>(w);
      while (t->count() > 0) t->removeTab(0);
      for (const QString& item : items) t->addTab(item);
      t->setCurrentIndex(c.ItemIndex());
      break;
    }
    default:
      break;
  }
}

void FormView::ApplyItemIndex(Control& c, QWidget* w) {
  switch (c.Type()) {
    case ControlType::ComboBox:
    case ControlType::ComboList:
      ApplyText(c, w);
      break;
    case ControlType::ListView:
      if (auto* t = ReportTable(c, w)) {
        if (c.ItemIndex() < 0) {
          t->clearSelection();
          t->setCurrentCell(-1, -1);
        } else {
          t->selectRow(c.ItemIndex());
        }
      } else {
        static_cast<QListWidget*>(w)->setCurrentRow(c.ItemIndex());
      }
      break;
    case ControlType::TabControl:
      if (c.ItemIndex() >= 0) static_cast<QTabBar*>(w)->setCurrentIndex(c.ItemIndex());
      break;
    default:
      break;
  }
}

void FormView::SyncChecked(Control& c) {
  if (c.Type() != ControlType::CheckBox && c.Type() != ControlType::RadioButton) return;
  auto* b = static_cast<QAbstractButton*>(entries_[&c].widget);
  if (b->isChecked() != c.Checked()) b->setChecked(c.Checked());
}

void FormView::ApplyWindow(Property p) {
  switch (p) {
    case Property::Caption:
      window_->setWindowTitle(Q(form_.Caption()));
      break;
    case Property::Visible:
      if (form_.Visible()) {
        const Rect& r = form_.Bounds();
        window_->setFixedSize(Scaled(r.width), Scaled(r.height));
        window_->move(r.left, r.top);
        window_->show();
        window_->raise();
        window_->activateWindow();
      } else {
        window_->hide();
      }
      break;
    default:
      break;
  }
}

void FormView::Apply(Control* c, Property p, int index) {
  ++applying_;
  struct Done {
    int& n;
    ~Done() { --n; }
  } done{applying_};
  if (c == nullptr) {
    ApplyWindow(p);
    return;
  }
  auto it = entries_.find(c);
  if (it == entries_.end()) return;
  QWidget* w = it->second.widget;
  QWidget* label = it->second.label;
  switch (p) {
    case Property::Text:
      if (index == 1 && label != nullptr) {
        static_cast<QLabel*>(label)->setText(Q(c->EditLabel()));
      } else {
        ApplyText(*c, w);
      }
      break;
    case Property::Checked:
      SyncChecked(*c);
      break;
    case Property::Enabled:
      w->setEnabled(c->Enabled());
      if (label != nullptr) label->setEnabled(c->Enabled());
      break;
    case Property::Visible:
      w->setVisible(c->Visible());
      if (label != nullptr) label->setVisible(c->Visible());
      break;
    case Property::Hint:
      w->setToolTip(Q(c->Hint()));
      if (label != nullptr) label->setToolTip(Q(c->Hint()));
      if (c->Type() == ControlType::Label) ShowLabelText(*c, *static_cast<QLabel*>(w));
      break;
    case Property::Items:
      ApplyItems(*c, w);
      break;
    case Property::ItemIndex:
      ApplyItemIndex(*c, w);
      break;
    case Property::ItemChecked:
      if (c->Type() == ControlType::ListView) SetRowChecked(*c, w, index, c->ItemChecked(index));
      break;
    case Property::Bounds: {
      const Rect& r = c->Bounds();
      w->setGeometry(ScaledRect(r));
      if (label != nullptr) {
        label->setGeometry(
            ScaledRect({r.left, r.top - kEditLabelHeight, r.width, kEditLabelHeight}));
      }
      if (c->Type() == ControlType::Image) w->update();
      if (c->Type() == ControlType::Label) ShowLabelText(*c, *static_cast<QLabel*>(w));
      break;
    }
    case Property::Font: {
      const QFont f = ToQFont(c->Font().name, c->Font().size, false, ViewScale());
      w->setFont(f);
      if (label != nullptr) label->setFont(f);
      if (c->Type() == ControlType::Label) ShowLabelText(*c, *static_cast<QLabel*>(w));
      break;
    }
    case Property::LineAdded:
      if (c->Type() == ControlType::Memo && index >= 0 &&
          index < static_cast<int>(c->Lines().size())) {
        static_cast<QPlainTextEdit*>(w)->appendPlainText(Q(c->Lines()[index]));
      }
      break;
    case Property::LinesDeleted:
      if (c->Type() == ControlType::Memo) {
        auto* m = static_cast<QPlainTextEdit*>(w);
        QTextDocument* doc = m->document();
        if (index >= doc->blockCount()) {
          m->clear();
        } else {
          QTextCursor cur(doc->firstBlock());
          cur.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor, index);
          cur.removeSelectedText();
        }
      }
      break;
    case Property::LinesCleared:
      if (c->Type() == ControlType::Memo) static_cast<QPlainTextEdit*>(w)->clear();
      break;
    case Property::Canvas:
      w->update();
      break;
    case Property::DropDownWidth:
      if (c->Type() == ControlType::ComboBox || c->Type() == ControlType::ComboList) {
        // The list is at least as wide as the box; a wider list leaves room for long entries.
        static_cast<QComboBox*>(w)->view()->setMinimumWidth(Scaled(c->DropDownWidth()));
      }
      break;
    case Property::Focus:
      w->setFocus(Qt::OtherFocusReason);
      break;
    case Property::Caption:
    case Property::Cursor:
      break;
  }
}

}  // namespace quarnel
