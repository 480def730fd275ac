#include "engine/disk/DiskRoom.h"
#include "common/AppError.h"
#include "engine/progress/NumberMask.h"
#include "support/QtPrinters.h"
#include "support/TempDir.h"

#include <QDir>
#include <gtest/gtest.h>

TEST(DiskRoom, RefusesWhatDoesNotFitNamingBothFigures) {
    const struct {
        qint64 needed, free;
        const char *figures; // empty: fits
    } cases[] = {
        {2040000000, 1999950000, "nötig sind 2.040,0 MBytes, frei sind 1.999,9 MBytes"},
        // One byte too many still shows as more than is free.
        {1000000001, 1000000000, "nötig sind 1.000,1 MBytes, frei sind 1.000,0 MBytes"},
        {50, 0, "nötig sind 0,1 MBytes, frei sind 0,0 MBytes"},
        {1000000000, 1000000000, ""},
        {0, 0, ""},
        // Room the system cannot tell is left to the writes.
        {1000000000, -1, ""},
    };
    TempDir dir;
    const QString output = dir.file(QStringLiteral("x.bin"));
    for (const auto &c : cases) {
        QString askedAbout;
        const auto room = [&](const QString &path) {
            askedAbout = path;
            return c.free;
        };
        QString message;
        try {
            checkDiskRoom(output, c.needed, megabytesText(germanSeparators()), room);
        } catch (const AppError &e) {
            message = e.message();
        }
        EXPECT_EQ(askedAbout, output);
        if (*c.figures == '\0') {
            EXPECT_EQ(message, QString()) << c.needed;
        } else {
            EXPECT_EQ(message,
                      QStringLiteral("Auf dem Datenträger von \"%1\" ist nicht genug Platz für den "
                                     "Download: %2.")
                          .arg(dir.path(), QString::fromUtf8(c.figures)));
        }
    }
}

TEST(DiskRoom, ReadsTheRoomOfTheFileSystemAndWhatAFolderHolds) {
    TempDir dir;
    dir.write(QStringLiteral("1"), QByteArray(1000, 'a'));
    dir.write(QStringLiteral("job"), QByteArray(24, 'j'));
    QDir(dir.path()).mkdir(QStringLiteral("sub"));
    EXPECT_GT(freeRoomAt(dir.path()), 0);
    // A name not made yet is looked up on the folder it will be made in.
    EXPECT_GT(freeRoomAt(dir.file(QStringLiteral("not/yet/x.bin"))), 0);
    EXPECT_EQ(bytesInFolder(dir.path()), 1024);
    EXPECT_EQ(bytesInFolder(dir.file(QStringLiteral("none"))), 0);
}
