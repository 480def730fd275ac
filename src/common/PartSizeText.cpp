/*
 * Builds the message from the smallest size a plan accepts and the dialog's largest, so it reads 1
 * to 100 MB.
 */
#include "common/PartSizeText.h"

#include "common/Settings.h"

QString invalidPartSizeText(int partSizeMB) {
    return QStringLiteral("Die Teilgröße von %1 MB ist ungültig. Bitte unter \"Konfiguration\" "
                          "eine Teilgröße von %2 bis %3 MB einstellen.")
        .arg(partSizeMB)
        .arg(MinPartSizeMB)
        .arg(DialogMaxPartSizeMB);
}
