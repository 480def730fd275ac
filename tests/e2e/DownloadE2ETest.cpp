#include "common/WinFuncs.h"
#include "storage/ProjectFile.h"
#include "support/QtPrinters.h"
#include "support/RealPeers.h"
#include "support/RecordingView.h"
#include "support/TempDir.h"
#include "support/TestHttpServer.h"
#include "ui/MainForm1.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace {

constexpr qint64 FileSize = 23456789;
constexpr int PartCount = 24;

} // namespace

// The program as a user runs it: a window on its own program folder, the file in a download
// folder, every dialog answered by the test.
class DownloadE2ETest : public ::testing::Test {
protected:
    DownloadE2ETest() : body(randomBytes(FileSize, 42)) {}

    std::unique_ptr<TMainForm> openWindow() {
        MainFormHooks hooks;
        hooks.showError = [this](const QString &text) { errors << text; };
        hooks.chooseOpenFile = [this](const QString &) { return projectFile(); };
        hooks.appDir = AddBackslash(programDir.path());
        hooks.registryFile = programDir.file(QStringLiteral("registry.reg"));
        // The tests never reach the desktop of whoever runs them.
        hooks.desktopBuses = DesktopBuses::none;
        auto form = std::make_unique<TMainForm>(std::move(hooks));
        form->show();
        return form;
    }

    void startDownload(TMainForm &form, const QString &url) {
        form.settings().PartSizeMB = 1;
        form.edtIn->setText(url);
        form.edtOut->setText(outputFile());
        QTest::mouseClick(form.btnStart, Qt::LeftButton);
    }

    // Shut-down as by "Beenden": the last job and the settings are written.
    static void close(std::unique_ptr<TMainForm> &form) {
        EXPECT_TRUE(form->close());
        form.reset();
    }

    bool waitForStatus(TMainForm &form, const QString &text, int timeoutMs = 60000) {
        return waitFor([&] { return form.lblGesStatus->text() == text; }, timeoutMs);
    }

    void expectFinishedDownload(TMainForm &form) {
        ASSERT_TRUE(waitForStatus(form, QStringLiteral("Download fertiggestellt")))
            << form.lblGesStatus->text().toStdString() << errors.join("|").toStdString();
        EXPECT_TRUE(errors.isEmpty()) << errors.join("|").toStdString();
        EXPECT_TRUE(downloads.read(QStringLiteral("film.bin")) == body);
        EXPECT_FALSE(QFileInfo::exists(downloads.file(QStringLiteral("film.tmp"))));
        EXPECT_FALSE(QFileInfo::exists(projectFile()));
        EXPECT_TRUE(form.btnStart->isEnabled());
    }

    QString outputFile() const { return downloads.file(QStringLiteral("film.bin")); }
    QString projectFile() const { return outputFile() + QStringLiteral(".pfg"); }

    const QByteArray body;
    TempDir programDir;
    TempDir downloads;
    TempDir served;
    QStringList errors;
};

TEST_F(DownloadE2ETest, TwoPathsNginxAndTinyproxyGiveAByteIdenticalFile) {
    served.write(QStringLiteral("film.bin"), body);
    // Slow enough per connection that slot 1 is still busy when the next part is handed out.
    NginxServer::Options slow;
    slow.bytesPerSecond = 1500000;
    NginxServer nginx(served.path(), slow);
    TinyProxy proxy;

    auto form = openWindow();
    form->settings().ProxyServer1 = QStringLiteral("127.0.0.1");
    form->settings().ProxyPort1 = proxy.port();
    startDownload(*form, nginx.url(QStringLiteral("/film.bin")));
    expectFinishedDownload(*form);

    // Slot 1 went through the proxy, slot 2 straight to the server, and both carried parts.
    int slot1 = 0;
    int slot2 = 0;
    for (const auto &entry : nginx.accessLog()) {
        slot1 += entry.userAgent.endsWith("Thread 1)") ? 1 : 0;
        slot2 += entry.userAgent.endsWith("Thread 2)") ? 1 : 0;
        if (entry.range != "-") {
            EXPECT_EQ(entry.status, 206);
        }
    }
    EXPECT_GT(slot1, 0);
    EXPECT_GT(slot2, 0);
    EXPECT_EQ(slot1 + slot2, PartCount);
    EXPECT_EQ(proxy.requestCount("/film.bin"), slot1);
}

TEST_F(DownloadE2ETest, StopCloseReopenAndResumeGiveAByteIdenticalFile) {
    served.write(QStringLiteral("film.bin"), body);
    NginxServer nginx(served.path());
    TinyProxy proxy;

    auto form = openWindow();
    form->settings().ProxyServer1 = QStringLiteral("127.0.0.1");
    form->settings().ProxyPort1 = proxy.port();
    startDownload(*form, nginx.url(QStringLiteral("/film.bin")));
    ASSERT_TRUE(waitFor([&] { return form->lblGesStatus->text().startsWith("5 von"); }));
    QTest::mouseClick(form->btnDownStop, Qt::LeftButton);
    ASSERT_TRUE(waitForStatus(*form, QStringLiteral("Downloads abgebrochen")));
    EXPECT_FALSE(form->btnStart->isEnabled());
    EXPECT_TRUE(form->btnProjectLoad->isEnabled());
    close(form);

    ProjectFileData saved;
    readProjectFile(projectFile(), saved);
    EXPECT_GE(saved.partsHandedOut, 5);
    EXPECT_LT(saved.partsHandedOut, PartCount);

    // A new run of the program: entries and settings come back from its files.
    form = openWindow();
    EXPECT_EQ(form->edtOut->text(), outputFile());
    EXPECT_EQ(form->settings().PartSizeMB, 1);
    EXPECT_EQ(form->settings().ProxyPort1, proxy.port());
    QTest::mouseClick(form->btnProjectLoad, Qt::LeftButton);
    expectFinishedDownload(*form);
    close(form);
}

TEST_F(DownloadE2ETest, ClosedMidTransferThenResumedGivesAByteIdenticalFile) {
    // Connections dropped in the middle of a few parts in the resumed run are fetched again. The
    // server asks on its connection threads; the first request for each of these parts fails.
    struct Drop {
        const char *range;
        std::atomic<bool> done{false};
    } drops[] = {{"bytes=3000000-"}, {"bytes=8000000-"}, {"bytes=15000000-"}};
    TestHttpServer server;
    server.addResource("/film.bin", body);
    server.setThrottle(2000000);

    auto form = openWindow();
    startDownload(*form, server.url("/film.bin"));
    ASSERT_TRUE(waitFor([&] { return form->lblGesStatus->text().startsWith("2 von"); }));
    // Parts handed out from here on take 25 s each, so the next two are still arriving when the
    // window closes.
    server.setThrottle(40000);
    const std::size_t requestsBefore = server.requests().size();
    ASSERT_TRUE(waitFor([&] { return server.requests().size() >= requestsBefore + 2; }));
    // Both of them are arriving: each slot shows its progress.
    ASSERT_TRUE(waitFor([&] {
        return form->lblDown1->text().contains(QStringLiteral("übertragen")) &&
               form->lblDown2->text().contains(QStringLiteral("übertragen"));
    }));
    QElapsedTimer closing;
    closing.start();
    close(form);
    EXPECT_LT(closing.elapsed(), 5000);
    // The project file kept up: the two parts that were complete need not come again.
    ProjectFileData saved;
    readProjectFile(projectFile(), saved);
    EXPECT_GE(saved.partsHandedOut, 2);

    server.setThrottle(0);
    server.setFaults([&drops](const RecordedRequest &r, int) {
        const auto range = r.header("Range").value_or(QByteArray());
        for (Drop &drop : drops)
            if (range.startsWith(drop.range) && !drop.done.exchange(true))
                return TestHttpServer::Fault::CloseMidBody;
        return TestHttpServer::Fault::None;
    });
    form = openWindow();
    QTest::mouseClick(form->btnProjectLoad, Qt::LeftButton);
    expectFinishedDownload(*form);
    EXPECT_EQ(server.faultCount(), 3);
    close(form);
}
