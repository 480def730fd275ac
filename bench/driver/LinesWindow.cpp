#include "LinesWindow.h"

#include "ui/FormStyle.h"
#include "ui/StatusGroup.h"

LinesWindow::LinesWindow()
    : m_slot1(QStringLiteral("Keine Aktion"), this), m_slot2(QStringLiteral("Keine Aktion"), this),
      m_overall(QString(), this) {
    // The main window's font and style sheet, so that a line measures and paints its texts as
    // the main window's lines do.
    applyFormStyle(this);
    int top = 8;
    for (StatusLine *line : {&m_slot1, &m_slot2, &m_overall}) {
        line->setGeometry(8, top, StatusLineWidth, line->sizeHint().height());
        top += 24;
    }
    resize(StatusLineWidth + 16, top + 8);
    setWindowTitle(QStringLiteral("Zelvane (Messung)"));
}
