#pragma once

// What the fuzz targets share: how a broken property ends the run, and a folder of their own for
// the parsers that read files.

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

// A property the parser promises and the input broke: the run ends as a finding, naming it.
#define FUZZ_REQUIRE(condition)                                                                    \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "property broken: %s (%s:%d)\n", #condition, __FILE__, __LINE__); \
            std::abort();                                                                          \
        }                                                                                          \
    } while (false)

// The fuzzer's input as the bytes the parser gets.
inline QByteArray inputBytes(const std::uint8_t *data, std::size_t size) {
    return QByteArray(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
}

// An empty folder of this process, removed when it ends; every worker of a parallel run has
// its own. Under $TMPDIR, which is best a tmpfs (/dev/shm) for speed.
QString fuzzFolder();

// Replaces the file at `path` with `bytes`; a failure ends the run (it is the machine's, not the
// parser's).
void writeFuzzFile(const QString &path, const QByteArray &bytes);
