#pragma once

#include <QString>

// The program's five settings. An empty proxy host means a direct connection.
struct Settings {
    QString ProxyServer1;
    int ProxyPort1 = 0;
    QString ProxyServer2;
    int ProxyPort2 = 0;
    int PartSizeMB = 5;

    bool operator==(const Settings &) const = default;
};

// The part sizes a plan can be made with: the size of a part in bytes must fit 32 bits.
inline constexpr int MinPartSizeMB = 1;
inline constexpr int MaxPartSizeMB = 2147;

// The part sizes "Konfiguration" offers; a project file may bring any size a plan can be made with.
inline constexpr int DialogMinPartSizeMB = 0;
inline constexpr int DialogMaxPartSizeMB = 100;

inline constexpr bool partSizeFitsPlan(int partSizeMB) {
    return partSizeMB >= MinPartSizeMB && partSizeMB <= MaxPartSizeMB;
}
