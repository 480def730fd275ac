#include "engine/job/ResumeCheck.h"

#include "common/AppError.h"
#include "common/PartSizeText.h"
#include "common/Settings.h"
#include "engine/disk/OutputPathCheck.h"
#include "engine/disk/PartFolder.h"
#include "engine/plan/PartPlan.h"

void checkResumable(const QString &path, const ProjectFileData &data) {
    const auto invalid = [&path](const QString &why) {
        return AppError(QStringLiteral("Die Projektdatei %1 ist ungültig: %2").arg(path, why));
    };
    // Every plan has at least one part; a join of none would leave an empty output.
    if (data.partCount < 1)
        throw invalid(
            QStringLiteral("die Anzahl der Teile (%1) ist kleiner als 1").arg(data.partCount));
    // Equal to the part count is allowed: 5 of 5 leaves no part to fetch. The message counts from
    // 1, so 6 in a plan of 5 is reported as part 7.
    if (data.partsHandedOut < 0 || data.partsHandedOut > data.partCount)
        throw invalid(QStringLiteral("der erste fehlende Teil (%1) liegt außerhalb der %2 Teile")
                          .arg(data.partsHandedOut + 1)
                          .arg(data.partCount));
    if (!partSizeFitsPlan(data.partSizeMB))
        throw AppError(QStringLiteral("Die Projektdatei %1 ist ungültig. %2")
                           .arg(path, invalidPartSizeText(data.partSizeMB)));
    checkOutputPath(data.entries.outputFile);
    const QString partFolder = partFolderOf(data.entries.outputFile);
    // With 0 parts handed out a missing folder loses nothing and passes.
    if (data.partsHandedOut > 0 && !partFolderExists(partFolder))
        throw AppError(
            QStringLiteral("Der Teileordner %1 fehlt; die bereits geladenen Teile sind nicht mehr "
                           "da. Bitte den Download neu starten")
                .arg(partFolder));
}
