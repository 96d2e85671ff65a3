#include "platform/afx/Dialog.h"

#include <QApplication>
#include <QCursor>
#include <QDialog>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <algorithm>
#include <functional>
#include <vector>

#include "platform/afx/ResourceImages.h"
#include "platform/afx/Resources.h"
#include "platform/afx/WinApp.h"
#include "platform/afx/private/DialogPrivate.h"
#include "platform/afx/private/WndPrivate.h"

namespace platform {

namespace {

// The names a template uses for "the system's dialog font"; they all stand for the desktop's own.
bool IsClassicDialogFont(const char* name) {
  for (const char* classic :
       {"MS Sans Serif", "MS Shell Dlg", "MS Shell Dlg 2", "Microsoft Sans Serif", "Helv", "System"})
    if (qstricmp(name, classic) == 0) return true;
  return false;
}

// a * b / c rounded to the nearest, halves away from zero, as the system's MulDiv.
int MulDiv(int a, int b, int c) {
  const long long product = static_cast<long long>(a) * b;
  const long long half = c / 2;
  return static_cast<int>(product >= 0 ? (product + half) / c : (product - half) / c);
}

constexpr int kIconSize = 32;  // the system's icon size: an SS_ICON static takes its icon's size

}  // namespace

QFont DialogFont(const DialogTemplateResource& dialog) {
  QFont font = QApplication::font();
  if ((dialog.style & DS_SETFONT) && dialog.fontName) {
    if (!IsClassicDialogFont(dialog.fontName)) font.setFamily(QString::fromLatin1(dialog.fontName));
    if (dialog.pointSize > 0) font.setPointSize(dialog.pointSize);
  }
  return font;
}

// The average character width is taken over the 52 letters and rounded as the system does it
// (half the width of two average letters, rounded), the height is the font's line height.
QSize DialogBaseUnits(const QFont& font) {
  const QFontMetrics metrics(font);
  const int letters =
      metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  return QSize((letters / 26 + 1) / 2, metrics.height());
}

QRect MapDialogUnits(const QSize& baseUnits, int x, int y, int cx, int cy) {
  const int left = MulDiv(x, baseUnits.width(), 4), top = MulDiv(y, baseUnits.height(), 8);
  const int right = MulDiv(x + cx, baseUnits.width(), 4), bottom = MulDiv(y + cy, baseUnits.height(), 8);
  return QRect(left, top, right - left, bottom - top);
}

// Without SS_NOPREFIX a single "&" marks the next letter as the mnemonic and "&&" is a literal
// "&". A label shows the mark only when it has a buddy to send the focus to; with none, the text
// is shown without its marks.
QString StripMnemonics(const QString& text) {
  QString out;
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] == u'&') {
      if (++i >= text.size()) break;
    }
    out += text[i];
  }
  return out;
}

// The box itself. It never runs QDialog's own loop: DoModal runs the loop and EndDialog ends it,
// and everything that would close it on its own becomes IDOK or IDCANCEL for the message map.
// The window is reached through its handle at each use, so a box whose window is gone does
// nothing.
class DialogWidget : public QDialog {
 public:
  explicit DialogWidget(QWidget* owner)
      : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowCloseButtonHint) {}

  void accept() override { Command(IDOK); }
  void reject() override { Command(IDCANCEL); }
  void done(int) override {}

  // The template's default button; while another push button has the focus, that one is shown
  // as the default instead, as Enter would press it.
  void SetTemplateDefault(QPushButton* button) {
    m_templateDefault = button;
    ShowAsDefault(button);
  }
  void WatchFocus(QPushButton* button) { button->installEventFilter(this); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::FocusIn) {
      if (auto* button = qobject_cast<QPushButton*>(watched)) ShowAsDefault(button);
    } else if (event->type() == QEvent::FocusOut) {
      if (!qobject_cast<QPushButton*>(QApplication::focusWidget())) ShowAsDefault(m_templateDefault);
    }
    return QDialog::eventFilter(watched, event);
  }

  void keyPressEvent(QKeyEvent* event) override {
    if (event->modifiers() & ~Qt::KeypadModifier) {
      QDialog::keyPressEvent(event);
      return;
    }
    switch (event->key()) {
      case Qt::Key_Return:
      case Qt::Key_Enter:
        PressDefault();
        return;
      case Qt::Key_Escape:
        reject();
        return;
      default:
        QDialog::keyPressEvent(event);
    }
  }

 private:
  void Command(int id) {
    if (CWnd* box = WindowFromWidget(this))
      box->SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), BN_CLICKED), 0);
  }

  // Enter: the focused push button, else the default one, else plain IDOK.
  void PressDefault() {
    QPushButton* target = qobject_cast<QPushButton*>(focusWidget());
    if (!target || !target->hasFocus()) {
      target = nullptr;
      for (QPushButton* button : findChildren<QPushButton*>())
        if (button->isDefault() && button->isEnabled() && button->isVisible()) target = button;
    }
    if (target)
      target->click();
    else
      accept();
  }

  void ShowAsDefault(QPushButton* chosen) {
    for (QPushButton* button : findChildren<QPushButton*>()) button->setDefault(button == chosen);
  }

  QPointer<QPushButton> m_templateDefault;
};

class DialogImpl {
 public:
  QPointer<DialogWidget> widget;
  QSize baseUnits;
  QEventLoop* loop = nullptr;
  bool ended = false;
  int result = -1;
};

namespace {

// The owner a box without parent gets: the main window, if it is there.
CWnd* OwnerFor(CWnd* parent) {
  CWnd* owner = parent ? parent : AfxGetMainWnd();
  if (owner && !owner->IsWindow()) owner = nullptr;
  return owner ? owner->GetTopLevelWindow() : nullptr;
}

QRect AvailableArea(const QWidget* near) {
  QScreen* screen = near ? near->screen() : QGuiApplication::primaryScreen();
  return screen ? screen->availableGeometry() : QRect();
}

// Where the box opens: DS_ABSALIGN places it on the screen, DS_CENTER centres it on the screen,
// DS_CENTERMOUSE on the pointer; a template with none of them and no position is centred over
// its owner; any other position counts from the owner's client area. Kept on the screen.
QPoint Placement(const DialogTemplateResource& t, const QSize& baseUnits, const QSize& size, CWnd* owner) {
  QWidget* ownerWidget = owner ? WindowWidget(owner) : nullptr;
  const QRect area = AvailableArea(ownerWidget);
  const QRect units = MapDialogUnits(baseUnits, t.x, t.y, 0, 0);
  QPoint origin;
  if (t.style & DS_ABSALIGN) {
    origin = units.topLeft();
  } else if (t.style & DS_CENTERMOUSE) {
    origin = QCursor::pos() - QPoint(size.width() / 2, size.height() / 2);
  } else if ((t.style & DS_CENTER) || !ownerWidget) {
    origin = QPoint(area.left() + (area.width() - size.width()) / 2,
                    area.top() + (area.height() - size.height()) / 2);
  } else if (t.x == 0 && t.y == 0) {
    const QRect frame = ownerWidget->frameGeometry();
    origin = QPoint(frame.left() + (frame.width() - size.width()) / 2,
                    frame.top() + (frame.height() - size.height()) / 2);
  } else {
    QWidget* client = ClientWidget(owner);
    origin = (client ? client : ownerWidget)->mapToGlobal(units.topLeft());
  }
  if (area.isValid()) {
    origin.setX(std::max(area.left(), std::min(origin.x(), area.right() + 1 - size.width())));
    origin.setY(std::max(area.top(), std::min(origin.y(), area.bottom() + 1 - size.height())));
  }
  return origin;
}

QString Text(const char* text) { return text ? QString::fromLocal8Bit(text) : QString(); }

// Under a window manager the decorations come some time after the box is shown, so the frame
// placed at show time is off by them (about 10 px low under a title bar). The box is placed once
// more, by its outer frame, when the decorations first appear; after that it is the user's.
class PlaceWhenFramed : public QObject {
 public:
  PlaceWhenFramed(QWidget* box, std::function<QPoint(QSize)> place)
      : QObject(box), m_place(std::move(place)) {
    box->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    const QEvent::Type type = event->type();
    if (type != QEvent::Move && type != QEvent::Resize && type != QEvent::Show) return false;
    auto* box = static_cast<QWidget*>(watched);
    const QSize outer = box->frameGeometry().size();
    if (box->isVisible() && outer != box->size()) {
      box->removeEventFilter(this);
      const QPoint origin = m_place(outer);
      if (box->frameGeometry().topLeft() != origin) box->move(origin);
      deleteLater();
    }
    return false;
  }

 private:
  std::function<QPoint(QSize)> m_place;
};

}  // namespace

// Builds the template's controls inside the box, in template order, which is also the tab order.
void BuildControls(DialogWidget& box, const DialogTemplateResource& t, const QSize& baseUnits,
                   CDialog& dialog) {
  struct Built {
    QWidget* widget;
    QLabel* mnemonicLabel;  // a static whose "&" wants the next tab stop as its buddy
    QString labelText;
  };
  std::vector<Built> built;
  for (const DialogControlResource& control : t.controls) {
    const QRect rect = MapDialogUnits(baseUnits, control.x, control.y, control.cx, control.cy);
    const bool tabStop = (control.style & WS_TABSTOP) != 0;
    QWidget* widget = nullptr;
    QLabel* mnemonicLabel = nullptr;
    QString labelText;
    if (qstricmp(control.windowClass, "BUTTON") == 0) {
      auto* button = new QPushButton(Text(control.text), &box);
      // Enter is the box's business (PressDefault), not the button's: Qt would otherwise promote
      // the first button to default in a box that has none, where Enter must mean IDOK.
      button->setAutoDefault(false);
      if ((control.style & BS_TYPEMASK) == BS_DEFPUSHBUTTON) box.SetTemplateDefault(button);
      box.WatchFocus(button);
      button->setFocusPolicy(tabStop ? Qt::StrongFocus : Qt::ClickFocus);
      const WPARAM command = MAKEWPARAM(static_cast<WORD>(control.id), BN_CLICKED);
      const HWND hwnd = dialog.GetSafeHwnd();
      QObject::connect(button, &QPushButton::clicked, &box,
                       [hwnd, command] { ::SendMessageA(hwnd, WM_COMMAND, command, 0); });
      button->setGeometry(rect);
      widget = button;
    } else if (qstricmp(control.windowClass, "STATIC") == 0) {
      auto* label = new QLabel(&box);
      label->setFocusPolicy(Qt::NoFocus);
      const DWORD type = control.style & SS_TYPEMASK;
      if (type == SS_ICON) {
        label->setPixmap(IconPixmapFromResource(control.iconId, kIconSize));
        label->setGeometry(QRect(rect.topLeft(), QSize(kIconSize, kIconSize)));
      } else {
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(type != SS_LEFTNOWORDWRAP);
        const Qt::Alignment horizontal =
            type == SS_CENTER ? Qt::AlignHCenter : (type == SS_RIGHT ? Qt::AlignRight : Qt::AlignLeft);
        label->setAlignment(horizontal | Qt::AlignTop);
        const QString text = Text(control.text);
        if ((control.style & SS_NOPREFIX) || !text.contains(u'&')) {
          label->setText(text);
        } else {
          label->setText(StripMnemonics(text));
          mnemonicLabel = label;
          labelText = text;
        }
        label->setGeometry(rect);
      }
      widget = label;
    } else {
      continue;  // a control class the platform does not make
    }
    widget->setProperty(kControlIdProperty, control.id);
    widget->setVisible((control.style & WS_VISIBLE) != 0);
    widget->setEnabled((control.style & WS_DISABLED) == 0);
    built.push_back({widget, mnemonicLabel, labelText});
  }

  QWidget* previous = nullptr;
  for (const Built& b : built) {
    if (b.widget->focusPolicy() & Qt::TabFocus) {
      if (previous) QWidget::setTabOrder(previous, b.widget);
      previous = b.widget;
    }
  }
  // A static's mnemonic moves the focus to the next control that can take it, as in any box.
  for (std::size_t i = 0; i < built.size(); ++i) {
    if (!built[i].mnemonicLabel) continue;
    for (std::size_t j = i + 1; j < built.size(); ++j) {
      if (built[j].widget->focusPolicy() != Qt::NoFocus) {
        built[i].mnemonicLabel->setText(built[i].labelText);
        built[i].mnemonicLabel->setBuddy(built[j].widget);
        break;
      }
    }
  }
}

QWidget* FirstTabStop(QWidget& box) {
  QWidget* first = nullptr;
  for (QWidget* w = box.nextInFocusChain(); w && w != &box; w = w->nextInFocusChain()) {
    if (w->isWindow()) break;
    if ((w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && w->isVisibleTo(&box)) {
      first = w;
      break;
    }
  }
  return first;
}

FocusReturn::FocusReturn() : m_window(QApplication::activeWindow()) {
  if (m_window) return;
  if (CWnd* main = AfxGetMainWnd()) m_window = WindowWidget(main);
}

FocusReturn::~FocusReturn() {
  if (m_window && m_window->isVisible() && !m_window->isMinimized()) m_window->activateWindow();
}

}  // namespace platform

IMPLEMENT_DYNAMIC(CDialog, CWnd)

BEGIN_MESSAGE_MAP(CDialog, CWnd)
  ON_COMMAND(IDOK, OnOK)
  ON_COMMAND(IDCANCEL, OnCancel)
END_MESSAGE_MAP()

CDialog::CDialog() : m_pDialog(std::make_unique<platform::DialogImpl>()) {}

CDialog::CDialog(UINT nIDTemplate, CWnd* pParentWnd)
    : m_nIDTemplate(nIDTemplate),
      m_pParentWnd(pParentWnd),
      m_pDialog(std::make_unique<platform::DialogImpl>()) {}

CDialog::~CDialog() {
  if (m_pDialog->loop) m_pDialog->loop->exit();
}

platform::NativeWindow CDialog::CreateNativeWindow(const CREATESTRUCT& cs) {
  // Owned by its owner's window, so the window system keeps it above the owner; the controls
  // take their own keys and clicks rather than turning them into the box's window messages.
  QWidget* owner = platform::WindowWidget(FromHandle(cs.hwndParent));
  auto* box = new platform::DialogWidget(owner ? owner->window() : nullptr);
  m_pDialog->widget = box;
  platform::NativeWindow native;
  native.window = box;
  native.client = box;
  native.layoutClient = true;
  native.translateInput = false;
  return native;
}

LRESULT CDialog::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // A box's close box asks for IDCANCEL rather than destroying the window.
  if (message == WM_CLOSE) {
    SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    return 0;
  }
  return CWnd::DefWindowProc(message, wParam, lParam);
}

INT_PTR CDialog::DoModal() {
  using namespace platform;
  const DialogTemplateResource* t = FindDialogResource(m_nIDTemplate);
  if (!t || m_pDialog->loop || IsWindow()) return -1;
  const FocusReturn focusBack;
  DialogImpl& d = *m_pDialog;
  d = DialogImpl{};

  const QFont font = DialogFont(*t);
  d.baseUnits = DialogBaseUnits(font);
  const QSize size = MapDialogUnits(d.baseUnits, 0, 0, t->cx, t->cy).size();
  CWnd* owner = OwnerFor(m_pParentWnd);
  const QPoint origin = Placement(*t, d.baseUnits, size, owner);

  const DWORD style = t->style & ~WS_VISIBLE;
  if (!CreateEx(t->exStyle, "#32770", t->caption, style, origin.x(), origin.y(), size.width(), size.height(),
                owner ? owner->GetSafeHwnd() : nullptr, 0) ||
      !d.widget) {
    if (IsWindow()) DestroyWindow();
    return -1;
  }
  QPointer<DialogWidget> box = d.widget;
  box->setFont(font);
  box->setWindowTitle(QString::fromLocal8Bit(t->caption ? t->caption : ""));
  box->setFixedSize(size);
  box->move(origin);
  // The owner may go while the box is up (its widget then takes the box along).
  const QPointer<QWidget> ownerWidget = owner ? WindowWidget(owner) : nullptr;
  box->setWindowModality(ownerWidget ? Qt::WindowModal : Qt::ApplicationModal);
  BuildControls(*box, *t, d.baseUnits, *this);

  if (OnInitDialog() && box) {
    if (QWidget* first = FirstTabStop(*box)) first->setFocus(Qt::TabFocusReason);
  }
  if (box && !d.ended) {
    // Centred by its outer frame once the window system has framed it, whether that is at once
    // or only after the window manager has added its decorations.
    new PlaceWhenFramed(
        box, [t, baseUnits = d.baseUnits, ownerHandle = owner ? owner->GetSafeHwnd() : nullptr](QSize outer) {
          return Placement(*t, baseUnits, outer, CWnd::FromHandle(ownerHandle));
        });
    box->show();
    if (box->frameGeometry().size() != size)
      box->move(Placement(*t, d.baseUnits, box->frameGeometry().size(), owner));
    box->activateWindow();
    QEventLoop loop;
    d.loop = &loop;
    if (!d.ended) loop.exec(QEventLoop::DialogExec);
    d.loop = nullptr;
  }
  const int result = d.ended ? d.result : -1;
  if (IsWindow()) DestroyWindow();
  return result;
}

void CDialog::EndDialog(int nResult) {
  platform::DialogImpl& d = *m_pDialog;
  d.ended = true;
  d.result = nResult;
  if (d.widget) d.widget->hide();
  if (d.loop) d.loop->exit();
}

BOOL CDialog::UpdateData(BOOL bSaveAndValidate) {
  CDataExchange dx(this, bSaveAndValidate);
  DoDataExchange(&dx);
  return TRUE;
}

void CDialog::MapDialogRect(LPRECT lpRect) const {
  if (!lpRect) return;
  QSize base = m_pDialog->baseUnits;
  if (base.isEmpty()) {
    const DialogTemplateResource* t = platform::FindDialogResource(m_nIDTemplate);
    base = platform::DialogBaseUnits(t ? platform::DialogFont(*t) : QApplication::font());
  }
  const QRect r = platform::MapDialogUnits(base, lpRect->left, lpRect->top, lpRect->right - lpRect->left,
                                           lpRect->bottom - lpRect->top);
  *lpRect = RECT{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

BOOL CDialog::OnInitDialog() {
  UpdateData(FALSE);
  return TRUE;
}

void CDialog::DoDataExchange(CDataExchange*) {}

void CDialog::OnOK() {
  if (!UpdateData(TRUE)) return;
  EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }
