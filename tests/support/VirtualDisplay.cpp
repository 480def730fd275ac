#include "VirtualDisplay.h"

#include <QFile>
#include <QRegularExpression>
#include <chrono>
#include <stdexcept>
#include <thread>

using namespace std::chrono_literals;

VirtualDisplay::VirtualDisplay() {
    // With -displayfd the server picks a free display itself and writes its number, on a line
    // of its own, to the given descriptor once it accepts clients: here its output file, which
    // also takes its warnings.
    const QString output = m_dir.filePath(QStringLiteral("output.txt"));
    m_process =
        std::make_unique<PeerProcess>("/usr/bin/Xvfb",
                                      std::vector<QByteArray>{"-displayfd", "1", "-nolisten", "tcp",
                                                              "-screen", "0", "1280x1024x24"},
                                      output);
    const QRegularExpression numberLine(QStringLiteral("^(\\d+)\\n"),
                                        QRegularExpression::MultilineOption);
    QByteArray text;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline && m_process->isRunning()) {
        QFile file(output);
        text = file.open(QIODevice::ReadOnly) ? file.read(64 * 1024) : QByteArray();
        const QRegularExpressionMatch match = numberLine.match(QString::fromLatin1(text));
        if (match.hasMatch()) {
            m_name = ':' + match.captured(1).toLatin1();
            return;
        }
        std::this_thread::sleep_for(20ms);
    }
    throw std::runtime_error("Xvfb did not start: " + text.toStdString());
}
