#include "support/QtPrinters.h"
#include "support/TempDir.h"
#include "support/VirtualDisplay.h"

#include "XProperties.h"

#include "common/WinFuncs.h"
#include "ui/AppSetup.h"
#include "ui/ConfigForm1.h"
#include "ui/MainForm1.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QDir>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

// The captions that a window manager shows are the X properties the toolkit sets, which may
// differ from the title a widget was given: Qt appends an application display name to them.
// These tests read the properties on a display of their own, with the application set up as
// the program sets it up.

namespace {

// The display comes first and goes last; the application in between, created only when tests
// run (not while CTest lists them).
class XApplication : public ::testing::Environment {
public:
    void SetUp() override {
        m_display = std::make_unique<VirtualDisplay>();
        qputenv("DISPLAY", m_display->name());
        qputenv("QT_QPA_PLATFORM", "xcb");
        m_app = std::make_unique<QApplication>(m_argc, m_argv);
        setUpApplication(*m_app);
        // A desktop's own file chooser would not be a Qt window; ours is, wherever it runs here.
        QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    }
    void TearDown() override {
        m_app.reset();
        m_display.reset();
    }

private:
    int m_argc = 1;
    char m_name[16] = "tests_ui_titles";
    char *m_argv[2] = {m_name, nullptr};
    std::unique_ptr<VirtualDisplay> m_display;
    std::unique_ptr<QApplication> m_app;
};

[[maybe_unused]] ::testing::Environment *const xApplication =
    ::testing::AddGlobalTestEnvironment(new XApplication);

// The caption in the window's _NET_WM_NAME property, which window managers draw.
QString shownCaption(const QWidget &window) {
    return xConnection() ? xTextProperty(xWindow(window), "_NET_WM_NAME")
                         : QStringLiteral("<not on X>");
}

// Runs `open`, which shows a modal dialog and waits for it, reads the caption shown for that
// dialog and then cancels it. Empty when no dialog came up.
QString captionOfModalDialog(const std::function<void()> &open) {
    QString caption;
    inspectModalDialog(open, [&caption](QDialog &dialog) {
        const QWindow *handle = dialog.windowHandle();
        const bool shown = handle != nullptr && handle->isExposed();
        if (shown)
            caption = shownCaption(dialog);
        return shown;
    });
    return caption;
}

} // namespace

// A main window on its own folder; its dialogs are the real ones, only the files are the test's.
class WindowTitleTest : public ::testing::Test {
protected:
    std::unique_ptr<TMainForm> createForm() {
        MainFormHooks hooks;
        hooks.appDir = AddBackslash(dir.path());
        hooks.registryFile = QDir(dir.path()).filePath(QStringLiteral("registry.reg"));
        // The tests never reach the desktop of whoever runs them.
        hooks.desktopBuses = DesktopBuses::none;
        return std::make_unique<TMainForm>(std::move(hooks));
    }

    static void show(QWidget &window) {
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    TempDir dir;
};

TEST_F(WindowTitleTest, MainWindowAndSettingsDialogShowTheirCaptionAlone) {
    auto form = createForm();
    TConfigForm config(form->settings(), [](const QString &) {});
    form->setConfigForm(&config);
    show(*form);
    EXPECT_EQ(shownCaption(*form), QStringLiteral("Zelvane"));

    form->btnConfigClick();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&config));
    EXPECT_EQ(shownCaption(config), QStringLiteral("Konfiguration"));
}

TEST_F(WindowTitleTest, DialogsOfTheMainWindowShowTheirCaptionAlone) {
    auto form = createForm();
    show(*form);
    const struct {
        const char *dialog;
        std::function<void()> open;
        const char *caption;
    } rows[] = {
        {"output file", [&] { form->spOutClick(); }, "Speichern unter"},
        {"project file", [&] { form->chooseProjectFile(); }, "Öffnen"},
        {"error box", [&] { form->showError(QStringLiteral("Fehler.")); }, "Zelvane"},
    };
    for (const auto &row : rows)
        EXPECT_EQ(captionOfModalDialog(row.open), QString::fromUtf8(row.caption)) << row.dialog;
}
