#include "engine/disk/OutputPathCheck.h"

#include "common/AppError.h"
#include "engine/disk/PartFolder.h"
#include "engine/plan/PartPlan.h"

#include <QFileInfo>

void checkOutputPath(const QString &outputFile) {
    if (outputFile.trimmed().isEmpty())
        throw AppError(QStringLiteral("Bitte eine Ausgabedatei angeben."));
    if (partFolderOf(outputFile) == outputFile)
        throw AppError(QStringLiteral("Die Ausgabedatei %1 darf nicht auf \".tmp\" enden, denn so "
                                      "heißt der Ordner für ihre Teile")
                           .arg(outputFile));
    const QFileInfo output(outputFile);
    if (output.isDir())
        throw AppError(QStringLiteral("Die Ausgabedatei %1 ist ein Ordner").arg(outputFile));
    if (!QFileInfo(output.absolutePath()).isDir())
        throw AppError(QStringLiteral("Der Ordner %1 für die Ausgabedatei existiert nicht")
                           .arg(output.absolutePath()));
    partFolderExists(partFolderOf(outputFile));
}
