#include "ui/MainForm1.h"

#include "desktop/DesktopSession.h"
#include "engine/job/DownloadEngine.h"
#include "storage/AppFolders.h"
#include "storage/LastJobFile.h"
#include "storage/RegistryStore.h"
#include "storage/SettingsFile.h"
#include "storage/WindowPosition.h"
#include "ui/ConfigForm1.h"
#include "ui/DialogFolder.h"
#include "ui/ErrorBoxDialog.h"
#include "ui/FormStyle.h"
#include "ui/TitleBarHints.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QToolButton>
#include <QWindow>

#include <utility>

namespace {

// The client area that an outer frame of 681 x 357 encloses on the desktop the layout was drawn
// for: the controls plus 8 px of margin right and below, as at the left and top. Frames differ
// from one window manager to the next and are known only after mapping, so the client area is
// what we fix; without a window manager the two are the same.
constexpr int ClientWidth = 673;
constexpr int ClientHeight = 329;

// The record starts out empty: only a missing settings file brings the defaults, a broken one
// leaves the unread fields as they are here.
Settings zeroedSettings() {
    Settings s;
    s.PartSizeMB = 0;
    return s;
}

// Drops what a user does with keys and the mouse while it is installed, up to a close: the
// close may have to show an error box, which must take clicks. "Download beenden" alone takes
// its clicks and, when it has the focus, its keys: it ends the probe. What the window system
// sends reaches the window first and only then the widget under the mouse or with the focus, so
// both steps of the way are let through for the button.
class DropInput : public QObject {
public:
    explicit DropInput(QWidget *stopButton) : m_stopButton(stopButton) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::Close) {
            QCoreApplication::instance()->removeEventFilter(this);
            return false;
        }
        if (event->type() == QEvent::Shortcut || event->type() == QEvent::ShortcutOverride)
            return true;
        if (!event->isInputEvent())
            return false;
        return !(watched == m_stopButton || towardsStopButton(watched, event));
    }

private:
    // An input event on its way through a window to the stop button.
    bool towardsStopButton(QObject *watched, QEvent *event) const {
        if (!qobject_cast<QWindow *>(watched) || !m_stopButton->isEnabled() ||
            m_stopButton->window()->windowHandle() != watched)
            return false;
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseMove: {
            const QPointF global = static_cast<QMouseEvent *>(event)->globalPosition();
            return m_stopButton->rect().contains(m_stopButton->mapFromGlobal(global.toPoint()));
        }
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
            return QApplication::focusWidget() == m_stopButton;
        default:
            return false;
        }
    }

    QWidget *m_stopButton;
};

} // namespace

TMainForm::TMainForm(MainFormHooks hooks, QWidget *parent)
    : QWidget(parent), m_hooks(std::move(hooks)), m_settings(zeroedSettings()) {
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setWindowTitle(QStringLiteral("Zelvane"));
    applyFormStyle(this);
    // Laid out by pixels: a larger window would only add empty space.
    setFixedSize(ClientWidth, ClientHeight);
    centreOnScreen(this);

    installDefaultHooks();
    buildControls();
    setControlState(WindowState::Idle);
    m_engine = std::make_unique<DownloadEngine>(*this, m_settings);
    connectDesktop();
    connectHandlers();
    FormCreate();
}

TMainForm::~TMainForm() {
    // Ends the transfers while the controls they report to still exist.
    m_engine.reset();
}

void TMainForm::installDefaultHooks() {
    if (!m_hooks.showError)
        m_hooks.showError = [this](const QString &text) { showErrorBox(this, text); };
    // The file dialogs are captioned here rather than by the toolkit's translations, which
    // may be missing.
    if (!m_hooks.chooseSaveFile)
        m_hooks.chooseSaveFile = [this](const QString &folder, const QString &proposedName) {
            return QFileDialog::getSaveFileName(
                this, QStringLiteral("Speichern unter"),
                proposedName.isEmpty() ? folder : QDir(folder).filePath(proposedName));
        };
    if (!m_hooks.chooseOpenFile)
        m_hooks.chooseOpenFile = [this](const QString &folder) {
            return QFileDialog::getOpenFileName(this, QStringLiteral("Öffnen"), folder,
                                                QStringLiteral("Projektdateien (*.pfg)"));
        };
    if (m_hooks.registryFile.isEmpty())
        m_hooks.registryFile = RegistryStore::defaultFilePath();
    if (!m_hooks.desktopBuses)
        m_hooks.desktopBuses = DesktopBuses::user;
}

void TMainForm::connectDesktop() {
    m_desktop = std::make_unique<DesktopSession>(m_hooks.desktopBuses(),
                                                 [this] { return isActiveWindow(); });
    connect(m_engine.get(), &DownloadEngine::jobActive, m_desktop.get(),
            &DesktopSession::jobActive);
    connect(m_engine.get(), &DownloadEngine::jobEnded, m_desktop.get(), &DesktopSession::jobEnded);
    // A click on the notification of a job's end brings the window back.
    connect(m_desktop.get(), &DesktopSession::raiseWindow, this, [this] {
        showNormal();
        raise();
        activateWindow();
    });
}

void TMainForm::connectHandlers() {
    connect(btnStart, &QPushButton::clicked, this, &TMainForm::btnStartClick);
    connect(btnDownStop, &QPushButton::clicked, this, &TMainForm::btnDownStopClick);
    connect(btnProjectLoad, &QPushButton::clicked, this, &TMainForm::btnProjectLoadClick);
    connect(btnConfig, &QPushButton::clicked, this, &TMainForm::btnConfigClick);
    connect(btnClose, &QPushButton::clicked, this, &TMainForm::btnCloseClick);
    connect(spOut, &QToolButton::clicked, this, &TMainForm::spOutClick);
}

// ---- start-up and shut-down -------------------------------------------------------------------

void TMainForm::FormCreate() {
    FirstPaint = true;
    AppDir = m_hooks.appDir.isEmpty() ? chooseAppDir(QCoreApplication::applicationDirPath())
                                      : m_hooks.appDir;
    guarded([this] {
        LoadSettings();
        LoadLastJob();
    });
}

void TMainForm::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    askForTitleBarAlone(*this);
}

void TMainForm::paintEvent(QPaintEvent *event) {
    QWidget::paintEvent(event);
    FormPaint();
}

void TMainForm::FormPaint() {
    RestoreWindowPosition();
}

void TMainForm::closeEvent(QCloseEvent *event) {
    bool canClose = true;
    FormCloseQuery(canClose);
    event->setAccepted(canClose);
    // A download in transfer is abandoned, and its project file catches up with what is complete.
    if (canClose) {
        m_desktop->windowClosing();
        m_engine->windowClosing();
    }
}

void TMainForm::abortProbe() {
    if (m_engine)
        m_engine->abortProbe();
}

void TMainForm::FormCloseQuery(bool &CanClose) {
    CanClose = false;
    guarded([&] {
        SaveLastJob();
        SaveSettings();
        SaveWindowPosition();
        CanClose = true;
    });
}

void TMainForm::LoadSettings() {
    if (!readSettingsFile(AppDir + QStringLiteral("config.dat"), m_settings)) {
        m_settings.ProxyServer1.clear();
        m_settings.ProxyPort1 = 0;
        m_settings.ProxyServer2.clear();
        m_settings.ProxyPort2 = 0;
        m_settings.PartSizeMB = 5;
    }
}

void TMainForm::SaveSettings() {
    writeSettingsFile(AppDir + QStringLiteral("config.dat"), m_settings);
}

void TMainForm::LoadLastJob() {
    // The lines read before a failing one still reach the entries.
    JobEntries read = entries();
    try {
        readLastJobFile(AppDir + QStringLiteral("Project.dat"), read);
    } catch (...) {
        setEntries(read);
        throw;
    }
    setEntries(read);
}

void TMainForm::SaveLastJob() {
    writeLastJobFile(AppDir + QStringLiteral("Project.dat"), entries());
}

void TMainForm::RestoreWindowPosition() {
    if (!FirstPaint)
        return;
    FirstPaint = false;
    try {
        RegistryStore store(m_hooks.registryFile);
        const StoredWindowPosition stored = restoreWindowPosition(store);
        if (stored.left)
            move(*stored.left, y());
        if (stored.top)
            move(x(), *stored.top);
    } catch (...) {
        // A position that cannot be read leaves the window where it opened, without a word.
    }
}

void TMainForm::SaveWindowPosition() {
    RegistryStore store(m_hooks.registryFile);
    saveWindowPosition(store, x(), y());
}

// ---- buttons ----------------------------------------------------------------------------------

void TMainForm::btnStartClick() {
    guarded([this] { m_engine->btnStartClick(); });
}

void TMainForm::btnDownStopClick() {
    guarded([this] { m_engine->btnDownStopClick(); });
}

void TMainForm::btnProjectLoadClick() {
    const QString projectFile = chooseProjectFile();
    guarded([this, &projectFile] { m_engine->btnProjectLoadClick(projectFile); });
}

void TMainForm::btnConfigClick() {
    guarded([this] {
        if (m_configForm)
            m_configForm->openFromSettings();
    });
}

void TMainForm::btnCloseClick() {
    close();
}

void TMainForm::spOutClick() {
    const QString url = edtIn->text();
    const QString proposed = url.mid(url.lastIndexOf(QLatin1Char('/')) + 1);
    const QString chosen = m_hooks.chooseSaveFile(dialogFolder(edtOut->text()), proposed);
    if (!chosen.isEmpty())
        edtOut->setText(chosen);
}

// ---- DownloadView -----------------------------------------------------------------------------

JobEntries TMainForm::entries() const {
    return {edtIn->text(), edtUser->text(), edtPass->text(), edtOut->text()};
}

void TMainForm::setEntries(const JobEntries &entries) {
    edtIn->setText(entries.url);
    edtUser->setText(entries.user);
    edtPass->setText(entries.password);
    edtOut->setText(entries.outputFile);
}

void TMainForm::setSlotStatus(int slot, const QString &text) {
    (slot == 1 ? lblDown1 : lblDown2)->setText(text);
}

void TMainForm::showProgress(int slot, const QString &text, const std::function<void()> &shown) {
    (slot == 1 ? lblDown1 : lblDown2)->showProgress(text, shown);
}

void TMainForm::setOverallStatus(const QString &text) {
    lblGesStatus->setText(text);
}

void TMainForm::setOverallDetails(const QString &details) {
    lblGesStatus->setDetails(details);
}

void TMainForm::setControlState(WindowState state) {
    const bool idle = state == WindowState::Idle;
    const bool running = state == WindowState::Running;
    const std::pair<QWidget *, bool> enabled[] = {
        {btnStart, idle},     {btnDownStop, running}, {btnProjectLoad, !running},
        {btnClose, !running}, {btnConfig, !running},  {edtIn, !running},
        {edtUser, !running},  {edtPass, !running},    {edtOut, !running},
        {spOut, !running},
    };
    // Enabled first, disabled after: a control that loses the focus by being disabled hands it
    // on along the Tab order, so that after a start from the keyboard the focus is on
    // "Download beenden" instead of nowhere.
    for (const auto &[control, on] : enabled)
        if (on)
            control->setEnabled(true);
    for (const auto &[control, on] : enabled)
        if (!on)
            control->setEnabled(false);
}

void TMainForm::setStopEnabled(bool enabled) {
    btnDownStop->setEnabled(enabled);
}

void TMainForm::showError(const QString &text) {
    m_hooks.showError(text);
}

void TMainForm::passCloseRequests() {
    // The window system counts its close request as input, so input is not held back there:
    // keys and the mouse are dropped here instead, and a close reaches closeEvent(), which ends
    // the probe, as does a click on "Download beenden". Timers and the end-signal pipe wait until
    // the probe has returned.
    DropInput dropInput(btnDownStop);
    QCoreApplication::instance()->installEventFilter(&dropInput);
    QCoreApplication::processEvents(QEventLoop::ExcludeSocketNotifiers |
                                    QEventLoop::X11ExcludeTimers);
    QCoreApplication::instance()->removeEventFilter(&dropInput);
}

QString TMainForm::chooseProjectFile() {
    return m_hooks.chooseOpenFile(dialogFolder(edtOut->text()));
}
