// Runs one download, or one resume from a project file, with the real engine and no window, so that
// a whole download can be timed as one process. Prints every status change and, at the end, one
// "BENCH" line with the phases' wall and CPU seconds, the longest stand-still of the event loop and
// the peak memory.

#include "DriverArgs.h"
#include "PrintingView.h"
#include "ProcessClock.h"
#include "SlotTimes.h"
#include "common/AppError.h"
#include "common/ErrorBox.h"
#include "engine/job/DownloadEngine.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QTextStream>
#include <QTimer>
#include <algorithm>
#include <memory>
#include <unistd.h>

namespace {

enum ExitCode { Done = 0, Failed = 1, Stopped = 2, TimedOut = 3 };

// How often the driver clicks "Download beenden" again when the stop's record cannot be written.
constexpr int MaxStopRecordTries = 3;

void printBench(const QString &fields) {
    QTextStream(stdout) << "BENCH " << fields << " peak_rss_kib=" << peakRssKiB() << Qt::endl;
}

// The longest time between two turns of the event loop, which is how long a window would have
// stood still: a 10 ms timer notes the largest interval it sees, over the whole run and, from
// the moment the click returned (so without the size probe, which waits on the UI thread by
// design), apart for the transfer and the join.
class LoopGaps : public QObject {
public:
    template <typename OnTurn, typename Joining> LoopGaps(OnTurn onTurn, Joining joining) {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this, onTurn, joining] {
            m_longestMs = std::max(m_longestMs, m_sinceTurn.restart());
            if (m_sincePhaseTurn.isValid()) {
                qint64 &phase = joining() ? m_longestJoinMs : m_longestTransferMs;
                phase = std::max(phase, m_sincePhaseTurn.restart());
            }
            onTurn();
        });
        m_sinceTurn.start();
        m_timer.start();
    }
    // The click has returned: the phases are watched from here on.
    void clickReturned() { m_sincePhaseTurn.start(); }
    qint64 longestMs() const { return m_longestMs; }
    qint64 longestTransferMs() const { return m_longestTransferMs; }
    qint64 longestJoinMs() const { return m_longestJoinMs; }

private:
    QTimer m_timer;
    QElapsedTimer m_sinceTurn;
    QElapsedTimer m_sincePhaseTurn;
    qint64 m_longestMs = 0;
    qint64 m_longestTransferMs = 0;
    qint64 m_longestJoinMs = 0;
};

int runDownload(const DriverArgs &args) {
    JobEntries entries;
    entries.url = args.url;
    entries.outputFile = args.outputFile;
    std::unique_ptr<LinesWindow> lines;
    if (args.window) {
        lines = std::make_unique<LinesWindow>();
        lines->show();
    }
    PrintingView view(entries, args.projectFile, lines.get());
    Settings settings = args.settings;
    DownloadEngine::Options options;
    options.progressText = args.progressText;
    if (args.assumeRoom)
        options.freeRoom = [](const QString &) { return qint64(-1); };
    if (args.giveUpMs)
        options.giveUpMs = *args.giveUpMs;
    if (args.connectLimit)
        options.limits.connect = *args.connectLimit;
    if (args.headLimit)
        options.limits.head = *args.headLimit;
    if (args.bodyWindow)
        options.limits.bodyWindow = *args.bodyWindow;
    if (args.lookDeadline)
        options.lookDeadline = *args.lookDeadline;
    DownloadEngine engine(view, settings, options);
    if (args.slotTimes)
        SlotTimes::listen();
    const auto showError = [&view](const QString &text) { view.showError(text); };

    // Watched from the click on: a probe that blocks the loop would block the window too.
    LoopGaps gaps(
        [&view] {
            if (view.endState())
                QCoreApplication::quit();
        },
        [&view] { return view.joinStarted.has_value(); });
    // The click runs guarded, as in the window; its error box ends the run.
    const ProcessMark start = markNow();
    runGuarded(showError, [&engine, &args, &view] {
        if (args.mode == DriverArgs::Mode::Resume)
            engine.btnProjectLoadClick(view.projectFile());
        else
            engine.btnStartClick();
    });
    if (!view.errors().isEmpty())
        return Failed;
    gaps.clickReturned();

    const auto clickStop = [&] {
        if (view.stopEnabled())
            runGuarded(showError, [&engine] { engine.btnDownStopClick(); });
    };
    if (args.stopAfterMs > 0)
        QTimer::singleShot(args.stopAfterMs, &engine, clickStop);
    // Standard input is read line by line as it comes; its end is no stop, so that a soak that
    // closes the pipe early changes nothing.
    std::unique_ptr<QSocketNotifier> input;
    QByteArray inputLine;
    if (args.stopOnInput) {
        input = std::make_unique<QSocketNotifier>(STDIN_FILENO, QSocketNotifier::Read);
        QObject::connect(input.get(), &QSocketNotifier::activated, &engine, [&] {
            char buffer[256];
            const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
            if (n <= 0) {
                input->setEnabled(false);
                return;
            }
            inputLine.append(buffer, n);
            qsizetype end;
            while ((end = inputLine.indexOf('\n')) >= 0) {
                if (inputLine.left(end).trimmed() == "stop")
                    clickStop();
                inputLine.remove(0, end + 1);
            }
        });
    }
    // A stop whose record cannot be written waits for "Download beenden" again, as the window
    // does: the driver clicks it again a few times a second apart, then ends as stopped and says
    // why, rather than running on to its time limit.
    bool unrecorded = false;
    int recordTries = 0;
    QTimer retryStop;
    retryStop.setInterval(1000);
    QObject::connect(&engine, &DownloadEngine::jobEnded, &retryStop, [&](const JobEnd &) {
        if (!view.endState())
            retryStop.start();
    });
    QObject::connect(&retryStop, &QTimer::timeout, &engine, [&] {
        if (view.endState()) {
            retryStop.stop();
        } else if (++recordTries > MaxStopRecordTries) {
            QTextStream(stderr) << "Der Stopp kann nicht aufgezeichnet werden: "
                                << view.overallStatus() << Qt::endl;
            unrecorded = true;
            QCoreApplication::quit();
        } else if (view.stopEnabled()) {
            runGuarded(showError, [&engine] { engine.btnDownStopClick(); });
        }
    });
    bool timedOut = false;
    if (args.timeoutSeconds > 0) {
        QTimer::singleShot(args.timeoutSeconds * 1000, &engine, [&timedOut] {
            timedOut = true;
            QCoreApplication::quit();
        });
    }
    QCoreApplication::exec();

    if (timedOut) {
        QTextStream(stderr) << "Zeitlimit überschritten" << Qt::endl;
        return TimedOut;
    }
    const ProcessMark end = markNow();
    QStringList phases;
    if (view.firstPartStarted && view.lastPartDone && view.joinStarted && view.finished) {
        phases << QStringLiteral("transfer ") + spanText(*view.firstPartStarted, *view.lastPartDone)
               << QStringLiteral("join ") + spanText(*view.joinStarted, *view.finished);
    }
    phases << QStringLiteral("total ") + spanText(start, end);
    printBench(QStringLiteral("%1 progress_updates=%2 progress_updates_slots=%3/%4 "
                              "max_loop_gap_ms=%5 max_loop_gap_transfer_ms=%6 "
                              "max_loop_gap_join_ms=%7")
                   .arg(phases.join(QLatin1Char(' ')))
                   .arg(view.progressUpdates())
                   .arg(view.progressUpdates(1))
                   .arg(view.progressUpdates(2))
                   .arg(gaps.longestMs())
                   .arg(gaps.longestTransferMs())
                   .arg(gaps.longestJoinMs()));
    if (args.slotTimes)
        QTextStream(stdout) << "BENCH_SLOTS " << SlotTimes::summary() << Qt::endl;
    if (unrecorded)
        return Stopped;
    if (!view.errors().isEmpty())
        return Failed;
    if (view.endState() == WindowState::Idle &&
        view.overallStatus() == QLatin1String("Download fertiggestellt"))
        return Done;
    return Stopped;
}

} // namespace

int main(int argc, char **argv) {
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    const auto args = parseDriverArgs(arguments);
    if (!args)
        return Failed;
    // A window needs the widgets' application, and a display: without one it is painted offscreen.
    if (args->window && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const std::unique_ptr<QCoreApplication> app =
        args->window ? std::make_unique<QApplication>(argc, argv)
                     : std::make_unique<QCoreApplication>(argc, argv);
    return runDownload(*args);
}
