#include "engine/evidence/ResourceWatch.h"

#include "engine/plan/ResourceIdentity.h"

namespace {

const Discrepancies Validators = Discrepancy::ETag | Discrepancy::LastModified;

} // namespace

void ResourceWatch::reset() {
    *this = ResourceWatch();
}

void ResourceWatch::answerDiffered(Discrepancies what) {
    m_question |= what;
    m_open = true;
}

int ResourceWatch::lookStarted() {
    m_looking = true;
    return m_sample;
}

void ResourceWatch::nothingToCompare() {
    m_question = {};
    m_open = false;
    m_looking = false;
    m_sample = 0;
}

ResourceWatch::Verdict ResourceWatch::confirmed(Discrepancies flipped) {
    const Discrepancies ended = m_trust.confirmedAfter(flipped & Validators);
    m_question = {};
    m_open = false;
    m_sample = 0;
    if (!ended)
        return {Verdict::Kind::Same, {}};
    return {Verdict::Kind::Same, ValidatorTrust::distrustText(ended, m_trust.trusted())};
}

ResourceWatch::Verdict ResourceWatch::lookEnded(const FreshLook::Result &result) {
    m_looking = false;
    switch (result.verdict) {
    case FreshLook::Verdict::Unknown:
        return {Verdict::Kind::NoVerdict, result.reason};
    case FreshLook::Verdict::Same:
        return confirmed(m_question);
    case FreshLook::Verdict::Changed:
        break;
    }
    // A validator alone that differs while the bytes agree may be a cluster's other node: a
    // second sample elsewhere in the file decides, and when its bytes agree too, the validator
    // flipped rather than the file changed.
    const bool validatorOnly = result.onlyValidatorsDiffer();
    if (validatorOnly && m_sample == 0) {
        m_sample = 1;
        return {Verdict::Kind::LookAgain, {}};
    }
    if (validatorOnly)
        return confirmed(m_question | result.differs);
    m_open = false;
    return {Verdict::Kind::Changed, ResourceIdentity::changedMessage(result.reason)};
}
