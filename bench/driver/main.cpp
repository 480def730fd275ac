// Runs one download (or only the join of existing part files) with the real engine and no
// window, so that a whole download can be timed as one process. Prints every status change
// and, at the end, one "BENCH" line with the phases' wall and CPU seconds and the peak memory.

#include "DriverArgs.h"
#include "PrintingView.h"
#include "ProcessClock.h"
#include "common/AppError.h"
#include "common/ErrorBox.h"
#include "engine/DownloadEngine.h"
#include "engine/PartJoiner.h"

#include <QCoreApplication>
#include <QDir>
#include <QTextStream>
#include <QTimer>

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

int runDownload(const DriverArgs &args) {
    JobEntries entries;
    entries.url = args.url;
    entries.outputFile = args.outputFile;
    PrintingView view(entries);
    Settings settings = args.settings;
    DownloadEngine::Options options;
    options.progressText = args.progressText;
    DownloadEngine engine(view, settings, options);

    // The start runs guarded, as a click would; its error box ends the run.
    const ProcessMark start = markNow();
    runGuarded([&view](const QString &text) { view.showError(text); },
               [&engine] { engine.btnStartClick(); });
    if (!view.errors().isEmpty())
        return Failed;

    QTimer watch;
    watch.setInterval(20);
    QObject::connect(&watch, &QTimer::timeout, [&view] {
        if (view.endState())
            QCoreApplication::quit();
    });
    watch.start();
    bool timedOut = false;
    if (args.timeoutSeconds > 0) {
        QTimer::singleShot(args.timeoutSeconds * 1000, [&timedOut] {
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
    if (view.firstPartStarted && view.lastPartDone && view.joinStarted && view.finished) {
        printBench(QStringLiteral("transfer %1 join %2 total %3 progress_updates=%4")
                       .arg(spanText(*view.firstPartStarted, *view.lastPartDone))
                       .arg(spanText(*view.joinStarted, *view.finished))
                       .arg(spanText(start, end))
                       .arg(view.progressUpdates()));
    }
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
