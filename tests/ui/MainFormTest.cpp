#include "MainFormFixture.h"
#include "support/QtPrinters.h"
#include "support/TestHttpServer.h"

#include "storage/LastJobFile.h"
#include "ui/ConfigForm1.h"
#include "ui/MainForm1.h"
#include "ui/StatusLine.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <QToolButton>
#include <QWindow>
#include <algorithm>
#include <atomic>
#include <gtest/gtest.h>

#include <memory>

namespace {

class MainFormTest : public MainFormFixture {};

TEST_F(MainFormTest, ControlStatesFollowTheWindowState) {
    auto form = createForm();
    struct Row {
        const char *name;
        QWidget *control;
        bool idle, running, stopped;
    };
    // Three patterns: btnStart is enabled only when idle and stays off after a stop, btnDownStop
    // is enabled only while running, and the others are off only while running.
    const Row rows[] = {
        {"btnStart", form->btnStart, true, false, false},
        {"btnDownStop", form->btnDownStop, false, true, false},
        {"btnProjectLoad", form->btnProjectLoad, true, false, true},
        {"btnClose", form->btnClose, true, false, true},
        {"btnConfig", form->btnConfig, true, false, true},
        {"edtIn", form->edtIn, true, false, true},
        {"edtUser", form->edtUser, true, false, true},
        {"edtPass", form->edtPass, true, false, true},
        {"edtOut", form->edtOut, true, false, true},
        {"spOut", form->spOut, true, false, true},
    };
    for (const Row &row : rows)
        EXPECT_EQ(row.control->isEnabled(), row.idle) << "at start: " << row.name;
    // Running first, so that every control changes at least once on the way.
    for (WindowState state : {WindowState::Running, WindowState::Stopped, WindowState::Idle}) {
        form->setControlState(state);
        for (const Row &row : rows) {
            const bool expected = state == WindowState::Idle      ? row.idle
                                  : state == WindowState::Running ? row.running
                                                                  : row.stopped;
            EXPECT_EQ(row.control->isEnabled(), expected)
                << row.name << " in state " << static_cast<int>(state);
        }
    }
    // While running, btnDownStop is the one enabled control of the table. Switching it off must
    // not bring btnStart back, or a second download could be started before the first has ended.
    form->setControlState(WindowState::Running);
    form->setStopEnabled(false);
    EXPECT_FALSE(form->btnDownStop->isEnabled());
    EXPECT_FALSE(form->btnStart->isEnabled());
}

TEST_F(MainFormTest, StatusLinesStartIdleAndShowWhatTheyAreGiven) {
    auto form = createForm();
    for (QLabel *line : {form->lblDown1, form->lblDown2, form->lblGesStatus})
        EXPECT_EQ(line->text(), QStringLiteral("Keine Aktion"));
    // Slots count from 1: slot 1 writes to lblDown1 and slot 2 to lblDown2.
    form->setSlotStatus(1, QStringLiteral("eins"));
    form->setSlotStatus(2, QStringLiteral("zwei"));
    form->setOverallStatus(QStringLiteral("3 von 9 Teile fertiggestellt"));
    EXPECT_EQ(form->lblDown1->text(), QStringLiteral("eins"));
    EXPECT_EQ(form->lblDown2->text(), QStringLiteral("zwei"));
    EXPECT_EQ(form->lblGesStatus->text(), QStringLiteral("3 von 9 Teile fertiggestellt"));
}

TEST_F(MainFormTest, OutputFileChooserOffersTheTextAfterTheLastSlash) {
    struct Row {
        const char *url;
        const char *proposed;
    };
    // The cut falls at the last slash of the whole text, query included: "get?name=a/b.iso&x=1" is
    // cut inside its query and leaves "b.iso&x=1". A text without a slash is proposed whole, and
    // one that ends in a slash proposes an empty name.
    const Row rows[] = {
        {"datei.zip", "datei.zip"},
        {"http://127.0.0.1/dir/file.zip", "file.zip"},
        {"http://127.0.0.1/dir/", ""},
        {"http://127.0.0.1/get?name=a/b.iso&x=1", "b.iso&x=1"},
        {"http://127.0.0.1/get.php?id=7", "get.php?id=7"},
        {"", ""},
    };
    auto form = createForm();
    for (const Row &row : rows) {
        // Cleared for each row, so that the comparison with a one-element list also proves that
        // one click asks exactly once.
        proposedNames.clear();
        form->edtIn->setText(QString::fromUtf8(row.url));
        form->spOutClick();
        EXPECT_EQ(proposedNames, QStringList{QString::fromUtf8(row.proposed)}) << row.url;
    }
}

// Points HOME and XDG_CONFIG_HOME at folders of the test and puts them back afterwards: where
// the user's download folder is comes from there.
class UserFolders {
public:
    UserFolders(const QString &home, const QString &config)
        : m_home(qgetenv("HOME")), m_config(qgetenv("XDG_CONFIG_HOME")) {
        qputenv("HOME", QFile::encodeName(home));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config));
    }
    ~UserFolders() {
        qputenv("HOME", m_home);
        qputenv("XDG_CONFIG_HOME", m_config);
    }

private:
    QByteArray m_home;
    QByteArray m_config;
};

// Both file dialogs open in the output file's folder, else in the download folder the desktop
// names (user-dirs.dirs), else in home: never in the folder the program was started from.
TEST_F(MainFormTest, BothFileDialogsOpenWhereTheOutputFileIs) {
    const QString home = dir.file(QStringLiteral("home"));
    const QString downloads = home + QStringLiteral("/Geladen");
    const QString target = dir.file(QStringLiteral("ziel"));
    ASSERT_TRUE(QDir().mkpath(target));
    ASSERT_TRUE(QDir().mkpath(dir.file(QStringLiteral("config"))));
    dir.write(QStringLiteral("config/user-dirs.dirs"), "XDG_DOWNLOAD_DIR=\"$HOME/Geladen\"\n");
    const UserFolders folders(home, dir.file(QStringLiteral("config")));

    const struct {
        const char *what;
        QString output;
        bool downloadsExist;
        QString folder;
    } rows[] = {
        {"file in an existing folder", target + QStringLiteral("/disk.iso"), true, target},
        {"an existing folder itself", target, true, target},
        {"file in a missing folder", dir.file(QStringLiteral("fehlt/disk.iso")), true, downloads},
        {"a name without a folder", QStringLiteral("disk.iso"), true, downloads},
        {"nothing", QString(), true, downloads},
        {"nothing, no download folder", QString(), false, home},
    };
    auto form = createForm();
    form->edtIn->setText(QStringLiteral("http://127.0.0.1/iso/disk.iso"));
    for (const auto &row : rows) {
        ASSERT_TRUE(row.downloadsExist ? QDir().mkpath(downloads)
                                       : QDir(downloads).removeRecursively());
        form->edtOut->setText(row.output);
        dialogFolders.clear();
        proposedNames.clear();
        form->spOutClick();
        form->btnProjectLoadClick();
        EXPECT_EQ(dialogFolders, (QStringList{row.folder, row.folder})) << row.what;
        EXPECT_EQ(proposedNames, QStringList{QStringLiteral("disk.iso")}) << row.what;
    }
}

TEST_F(MainFormTest, OutputFileTakesTheConfirmedPathAndKeepsItsTextOnCancel) {
    auto form = createForm();
    form->edtIn->setText(QStringLiteral("http://127.0.0.1/a/disk.iso"));
    form->edtOut->setText(QStringLiteral("/alt/vorher.iso"));
    showAndPaint(*form);

    // An empty answer stands for a cancelled dialog.
    saveAnswer.clear();
    QTest::mouseClick(form->spOut, Qt::LeftButton);
    EXPECT_EQ(form->edtOut->text(), QStringLiteral("/alt/vorher.iso"));

    saveAnswer = QStringLiteral("/dl/disk.iso");
    QTest::mouseClick(form->spOut, Qt::LeftButton);
    EXPECT_EQ(form->edtOut->text(), QStringLiteral("/dl/disk.iso"));
    // Both proposals come from the URL: the second click still offers "disk.iso", although the
    // output field held "/alt/vorher.iso" at that time.
    EXPECT_EQ(proposedNames, (QStringList{QStringLiteral("disk.iso"), QStringLiteral("disk.iso")}));
}

TEST_F(MainFormTest, TitleBarShowsTheCaptionAndNoBoxes) {
    auto form = createForm();
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Zelvane"));
    const Qt::WindowFlags flags = form->windowFlags();
    // With this hint Qt drops its default title bar decorations, so the title has to be requested
    // by its own flag and each box stays away unless it is named.
    EXPECT_TRUE(flags.testFlag(Qt::CustomizeWindowHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowTitleHint));
    for (Qt::WindowType box : {Qt::WindowCloseButtonHint, Qt::WindowMinimizeButtonHint,
                               Qt::WindowMaximizeButtonHint, Qt::WindowSystemMenuHint})
        EXPECT_FALSE(flags.testFlag(box)) << box;
}

TEST_F(MainFormTest, PasswordShowsAHashForEachCharacter) {
    auto form = createForm();
    form->edtPass->setText(QStringLiteral("geheim"));
    // Six characters give six hashes. Only the display is masked; entries() must still hand on the
    // typed text, or the login would be sent as hashes.
    EXPECT_EQ(form->edtPass->displayText(), QStringLiteral("######"));
    EXPECT_EQ(form->entries().password, QStringLiteral("geheim"));
}

TEST_F(MainFormTest, TabGoesThroughEntriesThenButtonsAndSkipsTheSpeedButton) {
    auto form = createForm();
    QStringList order;
    QWidget *w = form->edtIn;
    // The focus chain is a ring that also holds widgets Tab does not stop at, so they are filtered
    // out by their policy, and the walk ends when it is back at edtIn. The policy does not depend
    // on the enabled state: btnDownStop is listed although it is disabled at this point, where a
    // real Tab would pass over it.
    do {
        if (w->focusPolicy() & Qt::TabFocus)
            order << w->objectName();
        w = w->nextInFocusChain();
    } while (w != form->edtIn);
    EXPECT_EQ(order, QStringList({"edtIn", "edtUser", "edtPass", "edtOut", "btnStart", "btnClose",
                                  "btnDownStop", "btnProjectLoad", "btnConfig"}));
}

TEST_F(MainFormTest, FirstRunOpensEmptyWithTheDefaultSettings) {
    // The folder is fresh, so there is neither a settings file nor a last job, and that must not
    // count as an error.
    auto form = createForm();
    EXPECT_EQ(errors, QStringList());
    const JobEntries e = form->entries();
    EXPECT_EQ(QStringList({e.url, e.user, e.password, e.outputFile}),
              QStringList({"", "", "", ""}));
    const Settings &s = form->settings();
    EXPECT_EQ(s.ProxyServer1, QString());
    EXPECT_EQ(s.ProxyPort1, 0);
    EXPECT_EQ(s.ProxyServer2, QString());
    EXPECT_EQ(s.ProxyPort2, 0);
    EXPECT_EQ(s.PartSizeMB, 5);
}

TEST_F(MainFormTest, StartUpShowsTheLastJob) {
    // Has to exist before the form does: the entries are already filled when createForm returns,
    // without the window being shown.
    writeLastJobFile(dir.file(QStringLiteral("Project.dat")),
                     {QStringLiteral("http://127.0.0.1/x.bin"), QStringLiteral("anna"),
                      QStringLiteral("pw#1"), QStringLiteral("/dl/x.bin")});
    auto form = createForm();
    EXPECT_EQ(errors, QStringList());
    const JobEntries e = form->entries();
    EXPECT_EQ(QStringList({e.url, e.user, e.password, e.outputFile}),
              QStringList({"http://127.0.0.1/x.bin", "anna", "pw#1", "/dl/x.bin"}));
}

TEST_F(MainFormTest, BrokenSettingsFileEndsStartUpButTheWindowOpens) {
    // Four lines: hosts and ports are read, the part size keeps the zero it started with, and
    // the last job is not read any more.
    dir.write(QStringLiteral("config.dat"), "proxy\r\n8080\r\n\r\n3128\r\n");
    writeLastJobFile(dir.file(QStringLiteral("Project.dat")),
                     {QStringLiteral("http://127.0.0.1/x.bin"), {}, {}, {}});
    auto form = createForm();
    // The number is the index that was asked for: four lines have the indexes 0 to 3, so the part
    // size at index 4 is the first one missing.
    EXPECT_EQ(errors, QStringList{QString::fromUtf8("Listenindex überschreitet das Maximum (4)")});
    EXPECT_EQ(form->settings().ProxyServer1, QStringLiteral("proxy"));
    EXPECT_EQ(form->settings().ProxyPort2, 3128);
    EXPECT_EQ(form->settings().PartSizeMB, 0);
    EXPECT_EQ(form->edtIn->text(), QString());
    showAndPaint(*form);
    EXPECT_TRUE(form->isVisible());
}

TEST_F(MainFormTest, BrokenLastJobFileKeepsTheLinesBeforeTheFailure) {
    dir.write(QStringLiteral("Project.dat"), "http://127.0.0.1/y\r\nbert\r\n");
    auto form = createForm();
    // Two lines fill the indexes 0 and 1, so reading fails at index 2, the password, after URL and
    // user have already reached their fields.
    EXPECT_EQ(errors, QStringList{QString::fromUtf8("Listenindex überschreitet das Maximum (2)")});
    EXPECT_EQ(form->edtIn->text(), QStringLiteral("http://127.0.0.1/y"));
    EXPECT_EQ(form->edtUser->text(), QStringLiteral("bert"));
}

TEST_F(MainFormTest, FailingShutDownStepKeepsTheWindowOpen) {
    // A folder where a file should go makes that step fail; the steps after it do not run.
    struct Row {
        const char *blocked;
        const char *errorStart; // %1: the folder
        bool lastJobWritten;
        bool settingsWritten;
    };
    // The rows follow the order of the steps: last job, settings, window position. With
    // "config.dat" blocked, for example, the last job is already written and the settings are not;
    // with "registry.reg" blocked, both files are there.
    const Row rows[] = {
        {"Project.dat", "Datei \"%1/Project.dat\" kann nicht erstellt werden. ", false, false},
        {"config.dat", "Datei \"%1/config.dat\" kann nicht erstellt werden. ", true, false},
        {"registry.reg", "Fehler beim Setzen der Daten für 'PosLeft'", true, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.blocked);
        // Each row gets its own folder, since a blocking folder left by one row would make the
        // next one fail at the wrong step. It is declared before the form and therefore removed
        // after it.
        const TempDir folder;
        ASSERT_TRUE(QDir(folder.path()).mkdir(QString::fromUtf8(row.blocked)));
        errors.clear();
        auto form = createForm(folder.path());
        // The blocking folder must raise no error at start-up, so that the single error counted
        // below can only come from closing.
        ASSERT_EQ(errors, QStringList());
        showAndPaint(*form);
        EXPECT_FALSE(form->close());
        EXPECT_TRUE(form->isVisible());
        ASSERT_EQ(errors.size(), 1);
        // Only the start of the message is compared. The registry row has no %1, so the
        // replacement leaves it unchanged.
        const QString errorStart =
            QString::fromUtf8(row.errorStart).replace(QStringLiteral("%1"), folder.path());
        EXPECT_TRUE(errors.front().startsWith(errorStart)) << errors.front().toStdString();
        // isFile rather than a test for existence: in the blocked rows something of that name does
        // exist, but it is the folder.
        EXPECT_EQ(QFileInfo(folder.file(QStringLiteral("Project.dat"))).isFile(),
                  row.lastJobWritten);
        EXPECT_EQ(QFileInfo(folder.file(QStringLiteral("config.dat"))).isFile(),
                  row.settingsWritten);
    }
}

TEST_F(MainFormTest, ShutDownWritesEverythingAndTheNextStartReturnsToThePosition) {
    // Kept outside the block, which destroys the first form before the second is created. The
    // second can then learn the position only from what was saved.
    QPoint closedAt;
    {
        auto form = createForm();
        showAndPaint(*form);
        form->edtIn->setText(QStringLiteral("http://127.0.0.1/z.iso"));
        // Moves the window away from where it opened by itself; otherwise a restored position
        // could not be told from the default one.
        form->move(form->pos() + QPoint(37, 23));
        QCoreApplication::processEvents();
        closedAt = form->pos();
        EXPECT_TRUE(form->close());
        EXPECT_EQ(errors, QStringList());
    }
    // One line each for first host, first port, second host, second port and part size: the
    // defaults are empty hosts, ports 0 and 5 MB.
    EXPECT_EQ(dir.read(QStringLiteral("config.dat")), QByteArray("\r\n0\r\n\r\n0\r\n5\r\n"));

    auto form = createForm();
    // Read before the window is shown. The saved position is applied at the first paint, so this
    // is still the default place and must differ from closedAt.
    const QPoint openedAt = form->pos();
    EXPECT_EQ(form->edtIn->text(), QStringLiteral("http://127.0.0.1/z.iso"));
    showAndPaint(*form);
    EXPECT_NE(openedAt, closedAt);
    EXPECT_EQ(form->pos(), closedAt);

    // Only the first paint restores: a later move stays where the user put it.
    form->move(closedAt + QPoint(5, 5));
    // Forces a second paint at once; if each paint restored the position, the window would jump
    // back to closedAt here.
    form->repaint();
    QCoreApplication::processEvents();
    EXPECT_EQ(form->pos(), closedAt + QPoint(5, 5));
}

TEST_F(MainFormTest, NoTextIsClippedWithTheFontThisPlatformHas) {
    // The designed font is rarely installed here; whatever fontconfig falls back to must fit.
    auto form = createForm();
    showAndPaint(*form);
    for (QLabel *label : form->findChildren<QLabel *>()) {
        const QFontMetrics fm = label->fontMetrics();
        EXPECT_GE(label->width(), fm.horizontalAdvance(label->text()))
            << label->objectName().toStdString();
        EXPECT_GE(label->height(), fm.height()) << label->objectName().toStdString();
        // A label's geometry is given in its parent's coordinates, so this catches a label that is
        // wide enough for its text but runs out of its parent.
        EXPECT_LE(label->geometry().right(), label->parentWidget()->width())
            << label->objectName().toStdString();
    }
    for (QPushButton *button : form->findChildren<QPushButton *>()) {
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        // The style knows how much of the button its frame takes, so the text is measured against
        // the room left inside and not against the full width.
        const QRect contents =
            button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
        EXPECT_LE(button->fontMetrics().horizontalAdvance(button->text()), contents.width())
            << button->objectName().toStdString();
    }
    for (QGroupBox *group : form->findChildren<QGroupBox *>())
        EXPECT_LE(group->fontMetrics().horizontalAdvance(group->title()) + 16, group->width())
            << group->objectName().toStdString();
    for (QLineEdit *edit : form->findChildren<QLineEdit *>()) {
        // The frame and one pixel of margin above and below the text line.
        const int frame = edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, edit);
        // With a frame of 2 pixels, for example, the field must be at least 2 * (2 + 1) = 6 pixels
        // higher than the font.
        EXPECT_LE(edit->fontMetrics().height() + 2 * (frame + 1), edit->height())
            << edit->objectName().toStdString();
    }
    EXPECT_LE(form->spOut->fontMetrics().horizontalAdvance(form->spOut->text()) + 4,
              form->spOut->width());
}

TEST_F(MainFormTest, ClosingWhilePartsAreInTransferEndsAndKeepsTheirFiles) {
    TestHttpServer server;
    // Makes four parts of 1 MB, more than the two slots can take at once, so both are busy when
    // the window closes.
    server.addResource("/gross.bin", randomBytes(4'000'000));
    // 25 s for each part of 1 MB: a close that waited for the transfers would show.
    server.setThrottle(40'000);

    auto form = createForm();
    showAndPaint(*form);
    form->settings().PartSizeMB = 1;
    form->setEntries({server.url("/gross.bin"), {}, {}, dir.file(QStringLiteral("gross.bin"))});
    QTest::mouseClick(form->btnStart, Qt::LeftButton);
    ASSERT_EQ(errors, QStringList());
    EXPECT_FALSE(form->btnStart->isEnabled());
    // Both slots get a part: slot 1 at the first tick, slot 2 half a second later.
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.requests().size() >= 3; }, 5000));
    // Both bodies are arriving: each slot shows its progress.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return form->lblDown1->text().contains(QStringLiteral("übertragen")) &&
                   form->lblDown2->text().contains(QStringLiteral("übertragen"));
        },
        10000));

    QElapsedTimer closing;
    closing.start();
    EXPECT_TRUE(form->close());
    // Destroying the form is timed too, so a wait for the transfers would show even if it sat in
    // the destructor and not in close().
    form.reset();
    EXPECT_LT(closing.elapsed(), 5000);
    EXPECT_EQ(errors, QStringList());
    EXPECT_EQ(QFileInfo(dir.file(QStringLiteral("Project.dat"))).isFile(), true);
    // The parts lie in a subfolder of the output folder. Its name is looked up rather than
    // assumed, and there must be exactly one.
    const QStringList parts = QDir(dir.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_EQ(parts.size(), 1);
    // At least one file for each of the two slots.
    EXPECT_GE(QDir(dir.file(parts.front())).entryList(QDir::Files).size(), 2);
}

namespace {

// A click on `button` as the window system hands it over, from any thread: queued to the
// window, which gives it to the widget under the mouse.
std::function<void()> windowClick(QWidget &button) {
    QWindow *window = button.window()->windowHandle();
    const QPointF global = button.mapToGlobal(QPoint(button.width() / 2, button.height() / 2));
    const QPointF at = button.window()->mapFromGlobal(global.toPoint());
    return [window, at, global] {
        QCoreApplication::postEvent(window, new QMouseEvent(QEvent::MouseButtonPress, at, global,
                                                            Qt::LeftButton, Qt::LeftButton,
                                                            Qt::NoModifier));
        QCoreApplication::postEvent(window,
                                    new QMouseEvent(QEvent::MouseButtonRelease, at, global,
                                                    Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
    };
}

} // namespace

// The probe holds the window, but a request to close it still gets through and ends the probe.
TEST_F(MainFormTest, AWindowCloseDuringASilentProbeEndsItPromptly) {
    TestHttpServer server;
    server.setFaults([](const RecordedRequest &, int) { return TestHttpServer::Fault::Silence; });
    auto form = createForm();
    showAndPaint(*form);
    form->setEntries({server.url("/still.bin"), {}, {}, dir.file(QStringLiteral("still.bin"))});
    // What the window system hands over when the user closes the window from its title bar.
    server.setRequestHook([window = form.get()](const RecordedRequest &) {
        QCoreApplication::postEvent(window, new QCloseEvent);
    });

    QElapsedTimer probing;
    probing.start();
    // The click returns only once the probe is over, so the time measured after it is the length
    // of the probe.
    QTest::mouseClick(form->btnStart, Qt::LeftButton);
    EXPECT_LT(probing.elapsed(), 2000);
    // Exactly one: the ended probe is neither repeated nor followed by a request for a part.
    EXPECT_EQ(server.requests().size(), 1u);
    // Ending the probe is no failure to show; the close saved the entries.
    EXPECT_EQ(errors, QStringList());
    EXPECT_TRUE(QFileInfo(dir.file(QStringLiteral("Project.dat"))).isFile());
}

// "Download beenden" takes its click while the probe holds the window: the probe ends at once
// and the window returns to where a failed probe's stop leads.
TEST_F(MainFormTest, AStopDuringASilentProbeEndsItAndLeadsBackToIdle) {
    TestHttpServer server;
    server.setFaults([](const RecordedRequest &, int) { return TestHttpServer::Fault::Silence; });
    auto form = createForm();
    showAndPaint(*form);
    form->setEntries({server.url("/still.bin"), {}, {}, dir.file(QStringLiteral("still.bin"))});
    // The user's click, as the window system queues it while the probe waits.
    const auto clickStop = windowClick(*form->btnDownStop);
    server.setRequestHook([clickStop](const RecordedRequest &) { clickStop(); });

    QElapsedTimer probing;
    probing.start();
    QTest::mouseClick(form->btnStart, Qt::LeftButton);
    EXPECT_LT(probing.elapsed(), 5000);
    EXPECT_EQ(errors, QStringList());
    EXPECT_FALSE(form->btnDownStop->isEnabled());
    EXPECT_TRUE(QTest::qWaitFor([&] { return form->btnStart->isEnabled(); }, 5000));
    EXPECT_EQ(form->lblGesStatus->text(), QStringLiteral("Downloads abgebrochen"));
    EXPECT_FALSE(QFileInfo::exists(dir.file(QStringLiteral("still.tmp"))));
}

// "Download beenden" while a fresh look waits for a server that never answers it: the click
// ends the look, and the stop completes at once instead of after the look's deadline.
TEST_F(MainFormTest, AStopWhileAFreshLookStallsCompletesAtOnce) {
    constexpr qint64 PartBytes = 1000000;
    const QByteArray body = randomBytes(3 * PartBytes, 31);
    TestHttpServer server;
    server.addResource("/f.bin", body,
                       ResourceOptions::versioned(1, ResourceOptions::Validators::ETag));
    const auto rangeStart = [](const RecordedRequest &r) {
        const QByteArray range = r.header("Range").value_or(QByteArray());
        return range.startsWith("bytes=") ? range.mid(6, range.indexOf('-') - 6).toLongLong() : -1;
    };
    // Part 2's first answer carries another ETag, which puts the file in question.
    std::atomic<bool> odd{false};
    server.setHandler([&](const RecordedRequest &r) -> std::optional<QByteArray> {
        if (rangeStart(r) != PartBytes || odd.exchange(true))
            return std::nullopt;
        return "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 1000000-1999999/3000000\r\n"
               "Content-Length: 1000000\r\nETag: " +
               ResourceOptions::etagOf(2) + "\r\n\r\n" + body.mid(PartBytes, PartBytes);
    });
    // The look asks for bytes inside a part, and gets no answer at all.
    const auto isLook = [rangeStart](const RecordedRequest &r) {
        return rangeStart(r) > 0 && rangeStart(r) % PartBytes != 0;
    };
    server.setFaults([isLook](const RecordedRequest &r, int) {
        return isLook(r) ? TestHttpServer::Fault::Silence : TestHttpServer::Fault::None;
    });
    auto form = createForm();
    form->settings().PartSizeMB = 1;
    showAndPaint(*form);
    form->setEntries({server.url("/f.bin"), {}, {}, dir.file(QStringLiteral("f.bin"))});
    // The user clicks once the look waits.
    const auto clickStop = windowClick(*form->btnDownStop);
    server.setRequestHook([clickStop, isLook](const RecordedRequest &r) {
        if (isLook(r))
            clickStop();
    });

    QTest::mouseClick(form->btnStart, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto requests = server.requests();
            return std::any_of(requests.begin(), requests.end(), isLook);
        },
        30000));
    // Far less than the look's own deadline of a minute.
    EXPECT_TRUE(QTest::qWaitFor([&] { return form->btnProjectLoad->isEnabled(); }, 15000))
        << form->lblGesStatus->text().toStdString();
    EXPECT_EQ(form->lblGesStatus->text(), QStringLiteral("Downloads abgebrochen"));
    EXPECT_EQ(errors, QStringList());
    server.setRequestHook({});
}

TEST_F(MainFormTest, ButtonsReachTheEngineAndTheSettingsDialog) {
    auto form = createForm();
    // The dialog belongs to the test and lives on its stack; the form is given only a pointer to
    // it.
    TConfigForm config(form->settings(), [this](const QString &text) { errors << text; });
    form->setConfigForm(&config);
    showAndPaint(*form);

    QTest::mouseClick(form->btnConfig, Qt::LeftButton);
    EXPECT_TRUE(config.isVisible());
    // The default part size, as the dialog shows it on opening.
    EXPECT_EQ(config.edtPartSize->text(), QStringLiteral("5"));

    // A part size no plan can be made with: the engine refuses, the guard shows it, and the
    // window stays as it was.
    form->settings().PartSizeMB = 0;
    form->edtIn->setText(QStringLiteral("http://127.0.0.1:9/x"));
    QTest::mouseClick(form->btnStart, Qt::LeftButton);
    EXPECT_EQ(errors.size(), 1);
    EXPECT_TRUE(form->btnStart->isEnabled());

    // A cancelled open dialog changes nothing.
    QTest::mouseClick(form->btnProjectLoad, Qt::LeftButton);
    EXPECT_EQ(openDialogs, 1);
    // Still the one error from the refused start; cancelling adds none.
    EXPECT_EQ(errors.size(), 1);
    EXPECT_TRUE(form->btnStart->isEnabled());
}

} // namespace
