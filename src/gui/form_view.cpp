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
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QMoveEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProxyStyle>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QScrollBar>
#include <QStyleOption>
#include <QTabBar>
#include <QTableWidget>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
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

// Room for the frame a window manager adds to a window (until the real one is known).
constexpr int kFrameWidth = 16, kFrameHeight = 48;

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
  // Enter or Return that no control took (a focused button takes it itself); Escape.
  std::function<bool()> onEnter;
  std::function<bool()> onEscape;

 protected:
  void keyPressEvent(QKeyEvent* e) override {
    const bool enter = e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
    const bool escape = e->key() == Qt::Key_Escape;
    if (e->modifiers() == Qt::NoModifier || e->modifiers() == Qt::KeypadModifier) {
      if ((enter && onEnter && onEnter()) || (escape && onEscape && onEscape())) {
        e->accept();
        return;
      }
    }
    QWidget::keyPressEvent(e);
  }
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

namespace {

// The program's style: the platform's, with a focus frame that can be seen at a glance (a
// two-pixel frame in the highlight colour around the focused button, check box or radio
// button) in place of the faint one of most styles.
class FocusFrameStyle : public QProxyStyle {
 public:
  using QProxyStyle::QProxyStyle;

  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget) const override {
    QProxyStyle::drawControl(element, option, painter, widget);
    if ((option->state & State_HasFocus) == 0 || (option->state & State_Enabled) == 0) return;
    QRect frame;
    switch (element) {
      case CE_PushButton:
        frame = option->rect.adjusted(1, 1, -1, -1);
        break;
      case CE_CheckBox:
        frame = subElementRect(SE_CheckBoxFocusRect, option, widget).adjusted(-1, 0, 1, 0);
        break;
      case CE_RadioButton:
        frame = subElementRect(SE_RadioButtonFocusRect, option, widget).adjusted(-1, 0, 1, 0);
        break;
      default:
        return;
    }
    painter->save();
    painter->setPen(QPen(option->palette.color(QPalette::Highlight), 2));
    painter->setBrush(Qt::NoBrush);
    painter->drawRect(frame.intersected(option->rect.adjusted(1, 1, -1, -1)));
    painter->restore();
  }

  // Check boxes and radio buttons get the frame above instead.
  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
    if (element == PE_FrameFocusRect && (qobject_cast<const QCheckBox*>(widget) != nullptr ||
                                         qobject_cast<const QRadioButton*>(widget) != nullptr))
      return;
    QProxyStyle::drawPrimitive(element, option, painter, widget);
  }
};

}  // namespace

void InstallFocusFrameStyle() {
  QApplication::setStyle(new FocusFrameStyle(QApplication::style()->name()));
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
    ++moving_;
    form_.SetBounds({p.x(), p.y(), r.width, r.height});
    --moving_;
  };
  window_->setAcceptDrops(true);
  // Enter presses the default button when the focus is on no button; Escape presses the cancel
  // button (a small window without one closes, as its close box does). A default or cancel
  // button that is hidden or disabled (the erase window while it erases) takes no key.
  const auto usable = [this](bool (Control::*flag)() const) -> Control* {
    for (const auto& c : form_.Controls()) {
      if (!((*c).*flag)()) continue;
      QWidget* w = Widget(c->Name());
      if (w != nullptr && w->isVisibleTo(window_) && w->isEnabledTo(window_)) return c.get();
      return nullptr;
    }
    return nullptr;
  };
  window_->onEnter = [this, usable] {
    Control* c = usable(&Control::IsDefault);
    if (c != nullptr) FromUser(*c, [c] { c->UserClick(); });
    return c != nullptr;
  };
  const bool dialog = owner != nullptr;
  window_->onEscape = [this, usable, dialog] {
    const bool hasCancel = std::any_of(form_.Controls().begin(), form_.Controls().end(),
                                       [](const auto& c) { return c->IsCancel(); });
    if (!hasCancel) {
      if (dialog && window_->onClose) window_->onClose();
      return dialog;
    }
    if (Control* c = usable(&Control::IsCancel)) FromUser(*c, [c] { c->UserClick(); });
    return true;
  };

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
    case ControlType::Button: {
      // Enter presses the focused button, as Space does.
      auto* b = new QPushButton(parent);
      b->setAutoDefault(true);
      b->setDefault(c.IsDefault());
      w = b;
      break;
    }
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
        // Tab leaves the list for the buttons; the arrows move between rows, Space checks.
        t->setTabKeyNavigation(false);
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
  const QFontMetrics fm = label.fontMetrics();
  if (label.width() > 0 && !text.contains('\n') && fm.horizontalAdvance(text) > label.width()) {
    // A text that ends in a folder ("Log saved: A.csv && A.nmea in /home/...") keeps what was
    // done and shortens the folder from its start; any other loses its middle.
    const qsizetype in = text.lastIndexOf(QStringLiteral(" in /"));
    const QString head = in >= 0 ? text.left(in + 4) : QString();
    const int room = label.width() - fm.horizontalAdvance(head);
    if (in >= 0 && room > fm.horizontalAdvance(QStringLiteral("\u2026/xxxxxxxx"))) {
      shown = head + fm.elidedText(text.mid(in + 4), Qt::ElideLeft, room);
    } else {
      shown = fm.elidedText(text, Qt::ElideMiddle, label.width());
    }
  }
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

void FormView::PlaceWindow() {
  const Rect& r = form_.Bounds();
  const QSize size(Scaled(r.width), Scaled(r.height));
  if (window_->size() != size) window_->setFixedSize(size);
  // The frame the window manager adds: this window's once framed, else the owner's, else the
  // room the scale leaves for it.
  QWidget* owner = window_->parentWidget();
  QSize frame = window_->frameGeometry().size() - window_->size();
  if (frame.isEmpty() && owner != nullptr) frame = owner->frameGeometry().size() - owner->size();
  if (frame.isEmpty()) frame = QSize(kFrameWidth, kFrameHeight);
  const QSize outer = size + frame;
  // A small window is centred on its owner as drawn (the model's sizes are unscaled); the main
  // window keeps its place. Either is then kept inside the work area of its monitor: left and
  // top raised first, then the right and bottom edges fitted.
  QPoint at(r.left, r.top);
  if (owner != nullptr && owner->isVisible()) {
    const QRect o = owner->frameGeometry();
    at = o.topLeft() + QPoint((o.width() - outer.width()) / 2, (o.height() - outer.height()) / 2);
  }
  QScreen* screen = QGuiApplication::screenAt(QRect(at, outer).center());
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  if (screen != nullptr) {
    const QRect area = screen->availableGeometry();
    at.setX(std::max(at.x(), area.left()));
    at.setY(std::max(at.y(), area.top()));
    if (at.x() + outer.width() > area.left() + area.width())
      at.setX(area.left() + area.width() - outer.width());
    if (at.y() + outer.height() > area.top() + area.height())
      at.setY(area.top() + area.height() - outer.height());
  }
  if (window_->pos() != at) window_->move(at);
}

void FormView::ApplyWindow(Property p) {
  switch (p) {
    case Property::Bounds:
      // A shown window follows what the program sets; a move by the user only updates the
      // model.
      if (form_.Visible() && moving_ == 0) PlaceWindow();
      break;
    case Property::Caption:
      window_->setWindowTitle(Q(form_.Caption()));
      break;
    case Property::Visible:
      if (form_.Visible()) {
        PlaceWindow();
        // The main window is placed again once the window manager has framed it, so that
        // the real frame stays on the screen too.
        if (window_->parentWidget() == nullptr) {
          QTimer::singleShot(500, window_.data(), [this] {
            if (form_.Visible()) PlaceWindow();
          });
        }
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
      // A control that is disabled while it has the focus (Download, as the download starts)
      // leaves the focus on the window rather than to the next control in the Tab order, and
      // gets it back when it is enabled again and the user has put the focus nowhere else.
      if (!c->Enabled() && w->hasFocus()) {
        parked_ = w;
        window_->setFocus(Qt::OtherFocusReason);
      }
      w->setEnabled(c->Enabled());
      if (c->Enabled() && parked_ == w) {
        parked_ = nullptr;
        QWidget* now = window_->focusWidget();
        if (now == nullptr || now == window_) w->setFocus(Qt::OtherFocusReason);
      }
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
