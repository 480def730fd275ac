#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <functional>

// The program's earlier join, kept as the benchmark's row to compare with: copies the part
// files in order into a new output file and makes it durable before returning; the parts stay
// until the end, so the disk holds the file twice. A symbolic link at the output's name is
// followed. `afterEachPart` runs after each part. Throws AppError with the platform's file
// error; then nothing it wrote is left, and an older output of that name is as it was.
void joinPartFiles(const QString &outputFile, const QStringList &partFiles,
                   const std::function<void()> &afterEachPart);

// Size of the one buffer it copies through.
inline constexpr qsizetype JoinBufferSize = 0x40000;
