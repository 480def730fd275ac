#pragma once

#include <QString>

// What a slot's requests name as their user agent (slot 1 or 2); a look over the slot's path
// sends it too.
inline QString slotUserAgent(int slot) {
    return QStringLiteral("Mozilla/3.0 (compatible; Indy Library, Thread %1)").arg(slot);
}
