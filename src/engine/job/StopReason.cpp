#include "engine/job/StopReason.h"

StopEnd stopEndOf(std::optional<StopReason> reason) {
    if (!reason)
        return {WindowState::Stopped, true};
    switch (*reason) {
    case StopReason::User:
    case StopReason::PathsDead:
    case StopReason::AnswersUnreadable:
    case StopReason::BodiesBroken:
    case StopReason::ResourceRefused:
    case StopReason::FileError:
    case StopReason::JoinFailed:
    case StopReason::AnswersDiffer:
        return {WindowState::Stopped, true};
    case StopReason::PartsLost:
    case StopReason::ResourceChanged:
    case StopReason::RangesRefused:
    case StopReason::NoPlan:
        break;
    }
    return {WindowState::Idle, false};
}
