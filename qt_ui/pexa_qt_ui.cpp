// SPDX-License-Identifier: AGPL-3.0-or-later
// The Qt side of the POSIX user interface (platform/ui/internal/qt_ui.h):
// template 102 laid out in dialog units from the dialog's font, as Windows
// does, Qt's message box and its folder chooser.
#include <dlfcn.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QFileDialog>
#include <QFontMetrics>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>
#include <cstdlib>
#include <map>

#include "app_icon_png.h"
#include "platform/ui/internal/qt_ui.h"
#include "res/dialog_102.h"

namespace {

using platform::DialogEvents;
using platform::DialogView;

// A set DISPLAY may name a server that is gone, and Qt ends the process when it cannot connect. So
// a trial connection is opened and closed before Qt is touched.
bool XServerAnswers() {
  // libxcb through dlopen: a program without an X server must not need it.
  void* xcb = dlopen("libxcb.so.1", RTLD_NOW | RTLD_LOCAL);
  if (xcb == nullptr) return false;
  using Connect = void* (*)(const char*, int*);
  using HasError = int (*)(void*);
  using Disconnect = void (*)(void*);
  const auto connect = reinterpret_cast<Connect>(dlsym(xcb, "xcb_connect"));
  const auto has_error = reinterpret_cast<HasError>(dlsym(xcb, "xcb_connection_has_error"));
  const auto disconnect = reinterpret_cast<Disconnect>(dlsym(xcb, "xcb_disconnect"));
  bool answers = false;
  if (connect != nullptr && has_error != nullptr && disconnect != nullptr) {
    // The null name makes libxcb read DISPLAY itself; the null second argument drops the screen
    // number.
    void* connection = connect(nullptr, nullptr);
    // libxcb reports a failed connection through its error state, not by a null pointer, and even
    // a failed one has to be disconnected to free it.
    answers = connection != nullptr && has_error(connection) == 0;
    if (connection != nullptr) disconnect(connection);
  }
  dlclose(xcb);
  return answers;
}

// A variable that is set but empty counts as unset.
bool Set(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

bool DisplayAvailable() {
  // Worked out once and kept, so later changes to the environment go unseen. The X server is tried
  // only when neither of the first two variables is set; QT_QPA_PLATFORM=offscreen therefore
  // passes without any display.
  static const bool available =
      Set("QT_QPA_PLATFORM") || Set("WAYLAND_DISPLAY") || (Set("DISPLAY") && XServerAnswers());
  return available;
}

// Qt's own warnings (a missing runtime folder, say) are no business of the
// user's: the program shows its windows and nothing else.
void Quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

// One application for the process, made on first use.
void EnsureApplication() {
  if (QApplication::instance() != nullptr) return;
  // Installed before the application is made, so that warnings from its start-up are dropped too.
  qInstallMessageHandler(Quiet);
  // Static, because QApplication keeps references to argc and argv for its whole life.
  static int argc = 1;
  static char name[] = "PexaPluginPdfToImage";
  static char* argv[] = {name, nullptr};
  new QApplication(argc, argv);  // lives as long as the process
}

// A QPixmap needs the application object, so EnsureApplication must have run.
QIcon AppIcon() {
  QPixmap pixmap;
  pixmap.loadFromData(kAppIconPng, sizeof(kAppIconPng), "PNG");
  return QIcon(pixmap);
}

// Strings cross this interface in the locale's 8-bit encoding; the text ends at its first NUL.
QString FromLocal(const std::string& text) { return QString::fromLocal8Bit(text.c_str()); }

std::string ToLocal(const QString& text) { return text.toLocal8Bit().toStdString(); }

// Template 102. Dialog units become pixels the way Windows makes them:
// x from the average width of the font's letters / 4, y from its height / 8.
class ConfigDialog final : public QDialog, public DialogView {
 public:
  explicit ConfigDialog(DialogEvents* events) : events_(events) {
    setWindowTitle(QStringLiteral(DLG102_CAPTION));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    const QFontMetrics metrics(font());
    const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    // The 52 letters' width over 26 is twice the average, and (n + 1) / 2 halves it with rounding:
    // a width of 338 gives 13, then 7 for an average of 6.5.
    unit_x_ = (metrics.horizontalAdvance(letters) / 26 + 1) / 2;
    unit_y_ = metrics.height();
    const int size[] = {DLG102_RECT};
    // With units of 7 and 16 pixels, the template's 320 by 90 becomes 560 by 180.
    setFixedSize(X(size[2]), Y(size[3]));

    auto* label = new QLabel(QStringLiteral(DLG102_LABEL_TEXT), this);
    Place(label, {DLG102_LABEL_RECT});
    check_ = new QCheckBox(QStringLiteral(DLG102_CHECK_TEXT), this);
    Place(check_, {DLG102_CHECK_RECT});
    edit_ = new QLineEdit(this);
    Place(edit_, {DLG102_EDIT_RECT});
    browse_ = new QPushButton(QStringLiteral(DLG102_BROWSE_TEXT), this);
    Place(browse_, {DLG102_BROWSE_RECT});
    ok_ = new QPushButton(QStringLiteral(DLG102_OK_TEXT), this);
    Place(ok_, {DLG102_OK_RECT});
    cancel_ = new QPushButton(QStringLiteral(DLG102_CANCEL_TEXT), this);
    Place(cancel_, {DLG102_CANCEL_RECT});
    // Enter presses OK, the default button; the others never take Enter.
    ok_->setDefault(true);
    // Push buttons in a QDialog are auto-default unless told otherwise, and would take Enter over
    // from OK while focused.
    for (QPushButton* button : {browse_, cancel_}) button->setAutoDefault(false);
    // The tab order of the template.
    setTabOrder(check_, edit_);
    setTabOrder(edit_, browse_);
    setTabOrder(browse_, ok_);
    setTabOrder(ok_, cancel_);
    controls_ = {{IDC_USE_OTHER_FOLDER, check_},
                 {IDC_OTHER_FOLDER, edit_},
                 {IDC_BROWSE, browse_},
                 {1, ok_},
                 {2, cancel_}};

    // clicked, unlike toggled, stays silent when SetChecked changes the box, so code that sets the
    // state does not call back into OnCommand.
    QObject::connect(check_, &QCheckBox::clicked, this,
                     [this] { events_->OnCommand(IDC_USE_OTHER_FOLDER); });
    QObject::connect(browse_, &QPushButton::clicked, this,
                     [this] { events_->OnCommand(IDC_BROWSE); });
    // Neither button closes the dialog by itself; it stays open until End is called.
    QObject::connect(ok_, &QPushButton::clicked, this, [this] { events_->OnOk(); });
    QObject::connect(cancel_, &QPushButton::clicked, this, [this] { events_->OnCancel(); });
  }

  // Esc and the close box come here.
  void reject() override { events_->OnCancel(); }

  // OnInit fills the controls before the window shows. The zero timer fires only once exec() has
  // shown the dialog and runs its loop, so OnShown sees a live window. The value returned is the
  // one given to End.
  int Run() override {
    events_->OnInit(Window());
    check_->setFocus();
    QTimer::singleShot(0, this, [this] { events_->OnShown(); });
    return exec();
  }
  // done() ends exec() directly; reject() would only lead back to OnCancel.
  void End(int result) override { done(result); }
  bool Checked(int id) const override { return id == IDC_USE_OTHER_FOLDER && check_->isChecked(); }
  void SetChecked(int id, bool checked) override {
    if (id == IDC_USE_OTHER_FOLDER) check_->setChecked(checked);
  }
  bool Enabled(int id) const override {
    const auto found = controls_.find(id);
    return found != controls_.end() && found->second->isEnabled();
  }
  void Enable(int id, bool enabled) override {
    const auto found = controls_.find(id);
    if (found != controls_.end()) found->second->setEnabled(enabled);
  }
  std::string Text(int id) const override {
    return id == IDC_OTHER_FOLDER ? ToLocal(edit_->text()) : std::string();
  }
  void SetText(int id, const std::string& text) override {
    if (id == IDC_OTHER_FOLDER) edit_->setText(FromLocal(text));
  }
  // SetText clears this flag; typing by the user, or through Type, sets it.
  bool Modified(int id) const override { return id == IDC_OTHER_FOLDER && edit_->isModified(); }
  std::string Caption() const override { return ToLocal(windowTitle()); }
  void SetCaption(const std::string& text) override { setWindowTitle(FromLocal(text)); }
  void SetAppIcon() override { setWindowIcon(AppIcon()); }
  // BrowseFolder casts its owner from void* straight to QWidget*, so QDialog must stay the first
  // base for this address to fit.
  void* Window() const override { return const_cast<ConfigDialog*>(this); }
  bool Minimized() const override { return isMinimized(); }
  // click() acts as the user's click does: it toggles the check box, fires the connected event,
  // and does nothing on a disabled button. The folder field is no button and is skipped.
  void Click(int id) override {
    const auto found = controls_.find(id);
    if (found == controls_.end()) return;
    if (auto* button = qobject_cast<QAbstractButton*>(found->second)) button->click();
  }
  void Type(int id, const std::string& text) override {
    if (id != IDC_OTHER_FOLDER) return;
    // Replaces the whole text by way of the selection, as a user would, and leaves the focus here
    // for a following PressEnter.
    edit_->setFocus();
    edit_->selectAll();
    edit_->insert(FromLocal(text));
  }
  void PressEnter() override { Key(Qt::Key_Return); }
  void PressEscape() override { Key(Qt::Key_Escape); }
  // close() goes through reject(), so OnCancel decides; the window stays if it does not call End.
  void CloseBox() override { close(); }
  bool SavePicture(const std::string& path) const override {
    return const_cast<ConfigDialog*>(this)->grab().save(QString::fromLocal8Bit(path.c_str()),
                                                        "PNG");
  }

 private:
  // Multiplied before dividing to keep precision: 42 units at 7 pixels give 73, where dividing
  // first would give 70.
  int X(int units) const { return units * unit_x_ / 4; }
  int Y(int units) const { return units * unit_y_ / 8; }
  void Place(QWidget* widget, std::initializer_list<int> rect) {
    const int* r = rect.begin();
    widget->setGeometry(X(r[0]), Y(r[1]), X(r[2]), Y(r[3]));
  }
  void Key(int key) {
    // A key the focused control leaves unhandled passes up to the dialog, which turns Enter into
    // OK and Esc into reject().
    QWidget* target = focusWidget() != nullptr ? focusWidget() : this;
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    QApplication::sendEvent(target, &release);
  }

  // Not owned; it must outlive the dialog.
  DialogEvents* events_;
  int unit_x_ = 1;
  int unit_y_ = 1;
  QCheckBox* check_ = nullptr;
  QLineEdit* edit_ = nullptr;
  QPushButton* browse_ = nullptr;
  QPushButton* ok_ = nullptr;
  QPushButton* cancel_ = nullptr;
  std::map<int, QWidget*> controls_;
};

DialogView* CreateDialog(int template_id, DialogEvents* events) {
  // The display is checked before the application is made, since Qt would end the process without
  // one. The caller gets null instead.
  if (template_id != IDD_CONFIGURE || !DisplayAvailable()) return nullptr;
  EnsureApplication();
  return new ConfigDialog(events);
}

void ShowMessage(const std::string& caption, const std::string& text, unsigned icon,
                 const std::function<void(void*)>& shown) {
  EnsureApplication();
  // The Windows box's flags: 0x10 the stop icon, 0x30 the exclamation.
  const QMessageBox::Icon kind = icon == 0x10 ? QMessageBox::Critical : QMessageBox::Warning;
  QMessageBox box(kind, FromLocal(caption), FromLocal(text), QMessageBox::Ok);
  box.setWindowIcon(AppIcon());
  // Capturing by reference holds because exec() blocks until the box is dismissed. The pointer
  // handed to `shown` is for DismissMessage and dies with this call.
  if (shown) QTimer::singleShot(0, &box, [&box, &shown] { shown(&box); });
  box.exec();
}

void DismissMessage(void* box) {
  auto* message = static_cast<QMessageBox*>(box);
  if (QAbstractButton* ok = message->button(QMessageBox::Ok)) ok->click();
}

// Returns false on cancel or an empty choice, and then leaves `path` untouched.
bool BrowseFolder(void* owner, const std::string& title, const std::function<void(void*)>& shown,
                  std::string* path) {
  EnsureApplication();
  // What QFileDialog::getExistingDirectory does, on an object a test can
  // reach: directories only, the desktop's own chooser where it offers one.
  QFileDialog chooser(static_cast<QWidget*>(owner), FromLocal(title));
  chooser.setFileMode(QFileDialog::Directory);
  chooser.setOption(QFileDialog::ShowDirsOnly, true);
  if (shown) QTimer::singleShot(0, &chooser, [&chooser, &shown] { shown(&chooser); });
  if (chooser.exec() != QDialog::Accepted || chooser.selectedFiles().isEmpty()) return false;
  const QString chosen = chooser.selectedFiles().first();
  if (chosen.isEmpty()) return false;
  *path = ToLocal(chosen);
  return true;
}

void AnswerBrowser(void* browser, const std::string& path) {
  auto* chooser = static_cast<QFileDialog*>(browser);
  // An empty path plays the user's cancel, which makes BrowseFolder return false.
  if (path.empty()) {
    chooser->reject();
    return;
  }
  chooser->setDirectory(FromLocal(path));
  chooser->selectFile(FromLocal(path));
  // accept() is a slot, but protected in QFileDialog: reached as a slot.
  QMetaObject::invokeMethod(chooser, "accept", Qt::DirectConnection);
}

// Filled by position, so the order must match the fields of QtUi.
const platform::QtUi kQtUi = {DisplayAvailable, CreateDialog, ShowMessage,
                              DismissMessage,   BrowseFolder, AnswerBrowser};

}  // namespace

// Exported under its plain C name even if the module is built with hidden visibility. The table is
// static: callers must not free it.
extern "C" __attribute__((visibility("default"))) const platform::QtUi* PexaQtUi();
extern "C" const platform::QtUi* PexaQtUi() { return &kQtUi; }
