#pragma once

#include <QtGlobal>

// Longest ETag or Last-Modified value kept: a real one is a few dozen bytes. The client drops a
// longer one from an answer, and the job file refuses to keep or read one, so both hold to the
// same length.
inline constexpr qsizetype MaxValidatorBytes = 1024;
