/*
 * Puts fuzz inputs on disk for parsers that read files, exiting with status 2 when that fails.
 */
#include "FuzzSupport.h"

#include <QFile>
#include <QTemporaryDir>

QString fuzzFolder() {
    // Static, so later calls return the same folder instead of making another.
    static QTemporaryDir folder;
    if (!folder.isValid()) {
        std::fprintf(stderr, "fuzz target: no temporary folder: %s\n",
                     qPrintable(folder.errorString()));
        std::exit(2);
    }
    return folder.path();
}

void writeFuzzFile(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    // A short write counts as failure, like a refused open.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "fuzz target: cannot write %s\n", qPrintable(path));
        std::exit(2);
    }
}
