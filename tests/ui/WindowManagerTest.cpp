#include "support/QtPrinters.h"
#include "support/RealPeers.h"
#include "support/TempDir.h"
#include "support/VirtualDisplay.h"

#include "XProperties.h"

#include "common/WinFuncs.h"
#include "ui/AppSetup.h"
#include "ui/ConfigForm1.h"
#include "ui/MainForm1.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

// The windows as a real window manager shows them: openbox manages a display of the test's own,
// and the tests read what it made of the windows from the properties it writes back (the frame,
// the actions it allows, the stacking order).

namespace {

constexpr int WaitMs = 10000;

// The display comes first and goes last, the window manager next; the application in between,
// created only when tests run (not while CTest lists them).
class ManagedDisplay : public ::testing::Environment {
public:
    void SetUp() override {
        m_display = std::make_unique<VirtualDisplay>();
        qputenv("DISPLAY", m_display->name());
        qputenv("QT_QPA_PLATFORM", "xcb");
        // The system's configuration, not that of whoever runs the tests.
        m_windowManager = std::make_unique<PeerProcess>(
            "/usr/bin/openbox",
            std::vector<QByteArray>{"--sm-disable", "--config-file", "/etc/xdg/openbox/rc.xml"},
            m_dir.filePath(QStringLiteral("openbox.log")));
        m_app = std::make_unique<QApplication>(m_argc, m_argv);
        setUpApplication(*m_app);
        // Openbox names its theme on the root window once it has loaded it, the last step before
        // it takes windows; a window mapped before may stay unmanaged.
        managing = QTest::qWaitFor(
            [] {
                const QString theme = xTextProperty(xRootWindow(), "_OB_THEME");
                return !theme.isEmpty() && theme != QStringLiteral("<no reply>");
            },
            WaitMs);
    }
    void TearDown() override {
        m_app.reset();
        m_windowManager.reset();
        m_display.reset();
    }

    static inline bool managing = false;

private:
    int m_argc = 1;
    char m_name[16] = "tests_ui_wm";
    char *m_argv[2] = {m_name, nullptr};
    QTemporaryDir m_dir;
    std::unique_ptr<VirtualDisplay> m_display;
    std::unique_ptr<PeerProcess> m_windowManager;
    std::unique_ptr<QApplication> m_app;
};

[[maybe_unused]] ::testing::Environment *const managedDisplay =
    ::testing::AddGlobalTestEnvironment(new ManagedDisplay);

// The window manager has framed the window and said what it allows.
bool managed(const QWidget &window) {
    return QTest::qWaitFor(
        [&] {
            return xProperty32(xWindow(window), "_NET_FRAME_EXTENTS").size() == 4 &&
                   !xProperty32(xWindow(window), "_NET_WM_ALLOWED_ACTIONS").isEmpty();
        },
        WaitMs);
}

// `upper` is stacked above `lower` by the window manager.
bool stackedAbove(const QWidget &upper, const QWidget &lower) {
    const QList<std::uint32_t> stacking = xProperty32(xRootWindow(), "_NET_CLIENT_LIST_STACKING");
    const qsizetype up = stacking.indexOf(xWindow(upper));
    const qsizetype low = stacking.indexOf(xWindow(lower));
    return up >= 0 && low >= 0 && up > low;
}

// Runs `open`, which shows a modal message box and waits for it; once the window manager has
// framed the box, returns the window it is transient for (WM_TRANSIENT_FOR) and closes the box.
// XCB_WINDOW_NONE when no box came up.
xcb_window_t transientForOfMessageBox(const std::function<void()> &open) {
    xcb_window_t owner = XCB_WINDOW_NONE;
    inspectModalDialog(
        open,
        [&owner](QDialog &dialog) {
            auto *box = qobject_cast<QMessageBox *>(&dialog);
            if (box == nullptr)
                return false;
            const bool framed = box->windowHandle() != nullptr &&
                                box->windowHandle()->isExposed() &&
                                xProperty32(xWindow(*box), "_NET_FRAME_EXTENTS").size() == 4;
            if (framed) {
                const QList<std::uint32_t> transientFor =
                    xProperty32(xWindow(*box), "WM_TRANSIENT_FOR");
                owner =
                    transientFor.isEmpty() ? xcb_window_t(XCB_WINDOW_NONE) : transientFor.first();
            }
            return framed;
        },
        WaitMs);
    return owner;
}

} // namespace

// The main window and its settings dialog as the program makes them: the dialog a child of the
// window, the real error boxes; only the files are the test's.
class WindowManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(ManagedDisplay::managing) << "openbox did not take the display";
        MainFormHooks hooks;
        hooks.appDir = AddBackslash(dir.path());
        hooks.registryFile = QDir(dir.path()).filePath(QStringLiteral("registry.reg"));
        // The tests never reach the desktop of whoever runs them.
        hooks.desktopBuses = DesktopBuses::none;
        form = std::make_unique<TMainForm>(std::move(hooks));
        config = std::make_unique<TConfigForm>(form->settings(), ErrorSink(), form.get());
        form->setConfigForm(config.get());
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        form->btnConfigClick();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(config.get()));
        ASSERT_TRUE(managed(*form));
        ASSERT_TRUE(managed(*config));
    }
    void TearDown() override {
        config.reset();
        form.reset();
    }

    TempDir dir;
    std::unique_ptr<TMainForm> form;
    std::unique_ptr<TConfigForm> config;
};

// Both ask for a border and a title bar, and to be moved only (the Motif hints: functions and
// decorations). Openbox then frames them with a title bar that shows their caption, and neither
// resizes nor maximises them. It keeps its close and minimise boxes on every window whatever the
// window asks (it never lets these hints remove them); window managers that honour the hints
// show no box at all.
TEST_F(WindowManagerTest, MainWindowAndSettingsDialogShowTheirCaptionInATitleBarAlone) {
    const QList<std::uint32_t> titleBarAlone = {1u << 0 |
                                                    1u << 1, // functions and decorations are given
                                                1u << 2,     // functions: move
                                                1u << 1 | 1u << 3, // decorations: border, title
                                                0, 0};
    const std::uint32_t refused[] = {xAtom("_NET_WM_ACTION_RESIZE"),
                                     xAtom("_NET_WM_ACTION_MAXIMIZE_HORZ"),
                                     xAtom("_NET_WM_ACTION_MAXIMIZE_VERT")};
    const struct {
        const QWidget *window;
        const char *caption;
    } rows[] = {{form.get(), "Zelvane"}, {config.get(), "Konfiguration"}};
    for (const auto &row : rows) {
        const xcb_window_t window = xWindow(*row.window);
        EXPECT_EQ(xProperty32(window, "_MOTIF_WM_HINTS"), titleBarAlone) << row.caption;
        // left, right, top, bottom: a title bar makes the top edge the widest.
        const QList<std::uint32_t> frame = xProperty32(window, "_NET_FRAME_EXTENTS");
        ASSERT_EQ(frame.size(), 4);
        EXPECT_GT(frame[2], frame[3]) << row.caption << ": no title bar";
        EXPECT_EQ(xTextProperty(window, "_NET_WM_VISIBLE_NAME"), QString::fromUtf8(row.caption));
        const QList<std::uint32_t> allowed = xProperty32(window, "_NET_WM_ALLOWED_ACTIONS");
        for (const std::uint32_t action : refused)
            EXPECT_FALSE(allowed.contains(action)) << row.caption << ": action atom " << action;
    }
}

// The settings dialog stays in front of the main window, and each error box in front of the
// window whose handler failed, also after the box has closed: the dialog is transient for the
// main window, the boxes for their window.
TEST_F(WindowManagerTest, TheSettingsDialogAndEveryErrorBoxStayInFrontOfTheirWindow) {
    EXPECT_EQ(xProperty32(xWindow(*config), "WM_TRANSIENT_FOR"),
              QList<std::uint32_t>{xWindow(*form)});
    ASSERT_TRUE(QTest::qWaitFor([&] { return stackedAbove(*config, *form); }, WaitMs));

    // A port that is not a number.
    config->edtProxyPort1->setText(QStringLiteral("acht"));
    EXPECT_EQ(transientForOfMessageBox([&] { config->btnSave->click(); }), xWindow(*config));
    EXPECT_TRUE(config->isVisible());
    EXPECT_EQ(xProperty32(xWindow(*config), "WM_TRANSIENT_FOR"),
              QList<std::uint32_t>{xWindow(*form)});
    EXPECT_TRUE(QTest::qWaitFor([&] { return stackedAbove(*config, *form); }, WaitMs))
        << "the settings dialog fell behind the main window";

    // An error of the main window's own.
    EXPECT_EQ(transientForOfMessageBox([&] { form->showError(QStringLiteral("Fehler.")); }),
              xWindow(*form));
    EXPECT_TRUE(QTest::qWaitFor([&] { return stackedAbove(*config, *form); }, WaitMs));
}
