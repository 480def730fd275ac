#pragma once

#include "common/Settings.h"
#include "engine/job/DownloadView.h"
#include "ui/MainFormHooks.h"
#include "ui/StatusLine.h"

#include <QWidget>
#include <memory>

class DesktopSession;
class DownloadEngine;
class TConfigForm;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

// The program's one main window: the four entries of a download, the buttons that drive the
// engine, the status lines, and the program's start-up and shut-down steps.
class TMainForm : public QWidget, public DownloadView {
    Q_OBJECT
public:
    explicit TMainForm(MainFormHooks hooks = {}, QWidget *parent = nullptr);
    ~TMainForm() override;

    Settings &settings() { return m_settings; }
    // The hidden settings dialog, created after this window; "Konfiguration" opens it.
    void setConfigForm(TConfigForm *form) { m_configForm = form; }
    const QString &appDir() const { return AppDir; }
    // Safe from a signal handler: a running size probe gives up at once.
    void abortProbe();

    // DownloadView
    JobEntries entries() const override;
    void setEntries(const JobEntries &entries) override;
    void setSlotStatus(int slot, const QString &text) override;
    void showProgress(int slot, const QString &text, const std::function<void()> &shown) override;
    void setOverallStatus(const QString &text) override;
    void setOverallDetails(const QString &details) override;
    void setControlState(WindowState state) override;
    void setStopEnabled(bool enabled) override;
    void showError(const QString &text) override;
    void passCloseRequests() override;
    // The open dialog for project files, in the folder of the output entry; an empty result means
    // the user cancelled.
    QString chooseProjectFile();

    // Handlers, named after the control and its event.
    void btnStartClick();
    void btnDownStopClick();
    void btnProjectLoadClick();
    void btnConfigClick();
    void btnCloseClick();
    void spOutClick();

    QGroupBox *grpProjekt = nullptr;
    QLabel *Label1 = nullptr;
    QLineEdit *edtIn = nullptr;
    QLabel *Label2 = nullptr;
    QLineEdit *edtUser = nullptr;
    QLabel *Label3 = nullptr;
    QLineEdit *edtPass = nullptr;
    QLabel *Label4 = nullptr;
    QLineEdit *edtOut = nullptr;
    QToolButton *spOut = nullptr;
    QGroupBox *grpSteuerung = nullptr;
    QPushButton *btnConfig = nullptr;
    QPushButton *btnStart = nullptr;
    QPushButton *btnDownStop = nullptr;
    QPushButton *btnProjectLoad = nullptr;
    QPushButton *btnClose = nullptr;
    QGroupBox *grpStatus = nullptr;
    QLabel *Label5 = nullptr;
    StatusLine *lblDown1 = nullptr;
    QLabel *Label6 = nullptr;
    StatusLine *lblDown2 = nullptr;
    QLabel *Label7 = nullptr;
    StatusLine *lblGesStatus = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void buildControls();
    void connectHandlers();
    void connectDesktop();
    void installDefaultHooks();

    void FormCreate();
    void FormPaint();
    void FormCloseQuery(bool &CanClose);

    void LoadSettings();
    void SaveSettings();
    void LoadLastJob();
    void SaveLastJob();
    void RestoreWindowPosition();
    void SaveWindowPosition();

    MainFormHooks m_hooks;
    Settings m_settings;
    QString AppDir;
    bool FirstPaint = false;
    TConfigForm *m_configForm = nullptr;
    // Hears the engine's reports; it outlives the engine, which reports to it until it is gone.
    std::unique_ptr<DesktopSession> m_desktop;
    // Reports into the widgets above; it goes first when the window is destroyed (see the
    // destructor), so that ending its transfers still finds every control in place.
    std::unique_ptr<DownloadEngine> m_engine;
};
