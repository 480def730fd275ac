#pragma once

#include "ui/StatusLine.h"

#include <QWidget>

// The main window's three status lines in a window of their own, painted as the main window
// paints them, so that a run pays for its lines what a run in the window pays.
class LinesWindow : public QWidget {
public:
    LinesWindow();

    // slot is 1 or 2
    StatusLine &slotLine(int slot) { return slot == 1 ? m_slot1 : m_slot2; }
    StatusLine &overallLine() { return m_overall; }

private:
    StatusLine m_slot1;
    StatusLine m_slot2;
    StatusLine m_overall;
};
