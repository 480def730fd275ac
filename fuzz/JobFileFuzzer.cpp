// libFuzzer target for the job file of a part folder: the input is put in a folder as its
// "job" file and read as a start or a resume reads it. A read ends in a record or in an
// AppError. A record it gives can be written, and what is written reads back as the same record
// (the output path cleaned, as writing records it). When the input was of the version this one
// writes and its output path clean, the written file holds the very bytes that were read: the
// reader takes no line this version does not write (a value the decoder would alter, a byte
// order mark it would drop). An input of an older version the reader still takes needs only
// read back the same.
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

QByteArray firstLineOf(const QByteArray &bytes) {
    return bytes.left(bytes.indexOf('\n'));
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

    try {
        writeJobFile(copy, *read);
    } catch (const AppError &e) {
        std::fprintf(stderr, "write refused: %s\n", qPrintable(e.message()));
        FUZZ_REQUIRE(!"a record that was read can be written");
    }
    const QByteArray written = bytesOf(jobFileOf(copy));
    std::optional<JobRecord> back;
    try {
        back = readJobFile(copy);
    } catch (const AppError &e) {
        std::fprintf(stderr, "read back refused: %s\n", qPrintable(e.message()));
        FUZZ_REQUIRE(!"what was written reads back");
    }
    JobRecord expected = *read;
    expected.outputFile = recordedOutputOf(read->outputFile);
    FUZZ_REQUIRE(back == expected);
    // The writer is stable: the record read back is written as the same bytes.
    writeJobFile(copy, *back);
    FUZZ_REQUIRE(bytesOf(jobFileOf(copy)) == written);
    if (expected.outputFile == read->outputFile && firstLineOf(written) == firstLineOf(bytes))
        FUZZ_REQUIRE(written == bytes);
    return 0;
}
