#pragma once

#include <QString>

// The one message for a part size no plan can be made with. It names what "Konfiguration"
// offers, since that is where the user sets it.
QString invalidPartSizeText(int partSizeMB);
