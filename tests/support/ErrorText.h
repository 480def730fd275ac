#pragma once

#include "common/AppError.h"

#include <QString>

// The message of the AppError that `action` throws, or an empty text when it throws none.
template <typename Action> QString errorText(Action &&action) {
    try {
        action();
    } catch (const AppError &e) {
        return e.message();
    }
    return {};
}
