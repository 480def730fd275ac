#pragma once

#include <QtGlobal>

// The program's unit of part sizes: 1 MB = 1,000,000 bytes.
inline constexpr qint64 MB = 1000000;
