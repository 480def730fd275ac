#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

// Size of the one buffer a join copies through.
inline constexpr qsizetype JoinBufferSize = 0x40000;

// Copies the part files in order into a new output file and makes it durable before returning;
// a symbolic link at the output's name is followed. `afterEachPart` runs after each part. Throws
// AppError with the platform's file error; then every file it opened is closed, nothing it wrote
// is left, and an older output of that name is as it was.
void joinPartFiles(const QString &outputFile, const QStringList &partFiles,
                   const std::function<void()> &afterEachPart);
