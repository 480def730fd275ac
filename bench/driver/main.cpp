// Runs one download, or one resume from a project file, or only the join of existing part files,
// with the real engine and no window, so that a whole download can be timed as one process.
// Prints every status change and, at the end, one "BENCH" line with the phases' wall and CPU
// seconds, the longest stand-still of the event loop and the peak memory.

#include "DriverArgs.h"
#include "PrintingView.h"
#include "ProcessClock.h"
#include "common/AppError.h"
#include "common/ErrorBox.h"
#include "engine/job/DownloadEngine.h"
#include "engine/parts/PartJoiner.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTextStream>
#include <QTimer>
#include <algorithm>

namespace {

enum ExitCode { Done = 0, Failed = 1, Stopped = 2, TimedOut = 3 };

void printBench(const QString &fields) {
    QTextStream(stdout) << "BENCH " << fields << " peak_rss_kib=" << peakRssKiB() << Qt::endl;
}

int runJoin(const DriverArgs &args) {
    QStringList partFiles;
    for (int i = 1; i <= args.partCount; ++i)
        partFiles.append(QDir(args.partFolder).filePath(QString::number(i)));
    const ProcessMark start = markNow();
    try {
        joinPartFiles(args.outputFile, partFiles, [] {});
    } catch (const AppError &e) {
        QTextStream(stderr) << "Fehler: " << e.message() << Qt::endl;
        return Failed;
    }
    printBench(QStringLiteral("join %1").arg(spanText(start, markNow())));
    return Done;
}

// The longest time between two turns of the event loop, which is how long a window would have
// stood still: a 10 ms timer notes the largest interval it sees.
class LoopGaps : public QObject {
public:
    template <typename OnTurn> explicit LoopGaps(OnTurn onTurn) {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this, onTurn] {
            m_longestMs = std::max(m_longestMs, m_sinceTurn.restart());
            onTurn();
        });
        m_sinceTurn.start();
        m_timer.start();
    }
    qint64 longestMs() const { return m_longestMs; }

private:
    QTimer m_timer;
    QElapsedTimer m_sinceTurn;
    qint64 m_longestMs = 0;
};

int runDownload(const DriverArgs &args) {
    JobEntries entries;
    entries.url = args.url;
    entries.outputFile = args.outputFile;
    PrintingView view(entries, args.projectFile);
    Settings settings = args.settings;
    DownloadEngine::Options options;
    options.progressText = args.progressText;
    DownloadEngine engine(view, settings, options);
    const auto showError = [&view](const QString &text) { view.showError(text); };

    // Watched from the click on: a probe that blocks the loop would block the window too.
    const LoopGaps gaps([&view] {
        if (view.endState())
            QCoreApplication::quit();
    });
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

    if (args.stopAfterSeconds > 0) {
        QTimer::singleShot(args.stopAfterSeconds * 1000, &engine, [&] {
            if (view.stopEnabled())
                runGuarded(showError, [&engine] { engine.btnDownStopClick(); });
        });
    }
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
    printBench(QStringLiteral("%1 progress_updates=%2 max_loop_gap_ms=%3")
                   .arg(phases.join(QLatin1Char(' ')))
                   .arg(view.progressUpdates())
                   .arg(gaps.longestMs()));
    if (!view.errors().isEmpty())
        return Failed;
    if (view.endState() == WindowState::Idle &&
        view.overallStatus() == QLatin1String("Download fertiggestellt"))
        return Done;
    return Stopped;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();
    const auto args = parseDriverArgs(arguments);
    if (!args)
        return Failed;
    return args->mode == DriverArgs::Mode::Join ? runJoin(*args) : runDownload(*args);
}
