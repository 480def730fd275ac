#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

// Size of the one buffer a join copies through.
inline constexpr qsizetype JoinBufferSize = 0x40000;

// Copies the part files in order into a new output file and makes it durable before returning.
// `afterEachPart` runs after each part. Throws AppError with the
// platform's file error; every file it opened is closed by then.
void joinPartFiles(const QString &outputFile, const QStringList &partFiles,
                   const std::function<void()> &afterEachPart);
