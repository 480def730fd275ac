#pragma once

#include "engine/progress/NumberMask.h"

// Separators unlike the German ones, so that a test sees which were used.
inline const NumberSeparators English{QStringLiteral(","), QStringLiteral(".")};
