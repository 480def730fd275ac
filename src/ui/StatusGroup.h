#pragma once

// The main window's status group and the room of its lines, which the benchmark driver's window
// of lines takes over so that its lines are cut where the main window's are.
inline constexpr int StatusGroupWidth = 657;
inline constexpr int StatusLineLeft = 16;
// A status line runs to the right edge of its group, 8 px short of it as the entries are.
inline constexpr int StatusLineWidth = StatusGroupWidth - StatusLineLeft - 8;
