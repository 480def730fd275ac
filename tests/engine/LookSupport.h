/*
 * Builds a look's result from a verdict, so that a test spells out only what it checks.
 */
#pragma once

// A fresh look's result as the look tests need it.
#include "engine/evidence/FreshLook.h"

inline FreshLook::Result lookResult(FreshLook::Verdict verdict, Discrepancies differs = {},
                                    bool bytesAgree = false, ResourceIdentity seen = {}) {
    FreshLook::Result result;
    result.seen = std::move(seen);
    result.verdict = verdict;
    result.differs = differs;
    result.reason = QStringLiteral("Grund");
    // An Unknown verdict means no bytes were compared; Changed and Same count as compared.
    result.bytesCompared = verdict != FreshLook::Verdict::Unknown;
    result.bytesAgree = bytesAgree;
    return result;
}
