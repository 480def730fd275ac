#pragma once

#include <QString>

#include <optional>

class RegistryStore;

inline constexpr char UserRootKeyName[] = "HKEY_CURRENT_USER";
inline constexpr char SoftwareKeyName[] = "Software";
inline constexpr char MakerKeyName[] = "Kestrove";
inline constexpr char ProductKeyName[] = "Zelvane";
inline constexpr char PosLeftValueName[] = "PosLeft";
inline constexpr char PosTopValueName[] = "PosTop";

// Opens the key of the window position in three steps from HKEY_CURRENT_USER: "Software" and
// the maker level are only opened, the product level is created when missing. A step that fails
// leaves the key before it current, so without a maker key the values live in
// HKEY_CURRENT_USER\Software\Zelvane. Never throws; returns the full path of the key reached.
QString openWindowPositionKey(RegistryStore &store);

// The stored edges; top is only read when left was.
struct StoredWindowPosition {
    std::optional<int> left;
    std::optional<int> top;
};

// Reads PosLeft, then PosTop, stopping silently at the first one that is missing or not a
// DWORD. Creates the product key when missing. Never throws.
StoredWindowPosition restoreWindowPosition(RegistryStore &store);

// Writes PosLeft, then PosTop, as DWORDs holding the signed edges. Throws AppError
// "Fehler beim Setzen der Daten für '<name>'" for the value that could not be written.
void saveWindowPosition(RegistryStore &store, int left, int top);
