#include "common/PartSizeText.h"

#include "common/Settings.h"

QString invalidPartSizeText(int partSizeMB) {
    // The range a plan takes, and the one "Konfiguration" offers, where the user mends it: a
    // project file may bring any size of the first.
    return QStringLiteral("Die Teilgröße von %1 MB ist ungültig: ein Download braucht eine "
                          "Teilgröße von %2 bis %3 MB. Bitte unter \"Konfiguration\" eine "
                          "Teilgröße von %2 bis %4 MB einstellen.")
        .arg(partSizeMB)
        .arg(MinPartSizeMB)
        .arg(MaxPartSizeMB)
        .arg(DialogMaxPartSizeMB);
}
