// libFuzzer target for the job file of a part folder: the input is put in a folder as its
// "job" file and read as a start or a resume reads it. A read ends in a record or in an
// AppError; a record it gives is written back and read again as the same record (the output
// path cleaned, as writing records it), and when the output was clean already the written file
// holds the very bytes that were read: the reader takes nothing this version does not write.
#include "FuzzSupport.h"

#include "common/AppError.h"
#include "engine/disk/JobFile.h"

#include <QDir>
#include <QFile>

namespace {

QString madeFolder(const QString &name) {
    const QString path = fuzzFolder() + QLatin1Char('/') + name;
    if (!QDir().mkpath(path)) {
        std::fprintf(stderr, "fuzz target: cannot make %s\n", qPrintable(path));
        std::exit(2);
    }
    return path;
}

QByteArray bytesOf(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "fuzz target: cannot read %s\n", qPrintable(path));
        std::exit(2);
    }
    return file.readAll();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    static const QString folder = madeFolder(QStringLiteral("read.tmp"));
    static const QString copy = madeFolder(QStringLiteral("copy.tmp"));
    const QByteArray bytes = inputBytes(data, size);
    writeFuzzFile(jobFileOf(folder), bytes);

    std::optional<JobRecord> read;
    try {
        read = readJobFile(folder);
    } catch (const AppError &) {
        return 0;
    }
    FUZZ_REQUIRE(read.has_value());
    FUZZ_REQUIRE(read->partCount >= 1 && read->joinedParts >= 0 &&
                 read->joinedParts <= read->partCount);

    writeJobFile(copy, *read);
    const std::optional<JobRecord> back = readJobFile(copy);
    JobRecord expected = *read;
    expected.outputFile = recordedOutputOf(read->outputFile);
    FUZZ_REQUIRE(back == expected);
    if (expected.outputFile == read->outputFile)
        FUZZ_REQUIRE(bytesOf(jobFileOf(copy)) == bytes);
    return 0;
}
