#include "LinesWindow.h"

namespace {
// The width of the main window's lines.
constexpr int LineWidth = 633;
} // namespace

LinesWindow::LinesWindow()
    : m_slot1(QStringLiteral("Keine Aktion"), this), m_slot2(QStringLiteral("Keine Aktion"), this),
      m_overall(QString(), this) {
    int top = 8;
    for (StatusLine *line : {&m_slot1, &m_slot2, &m_overall}) {
        line->setGeometry(8, top, LineWidth, line->sizeHint().height());
        top += 24;
    }
    resize(LineWidth + 16, top + 8);
    setWindowTitle(QStringLiteral("Zelvane (Messung)"));
}
