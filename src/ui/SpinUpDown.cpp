/*
 * Keeps a whole number and an entry field in step. Arrow clicks and the Up and Down keys, caught
 * by an event filter on the field, both end in stepBy(), which reads the field through position()
 * before it moves. Typed text is not looked at until such a read, so a caller has to ask
 * position() rather than keep an earlier result.
 */
#include "ui/SpinUpDown.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QToolButton>

#include <algorithm>

SpinUpDown::SpinUpDown(QLineEdit *partner, QWidget *parent)
    : QWidget(parent), m_partner(partner), m_up(new QToolButton(this)),
      m_down(new QToolButton(this)) {
    // The arrows are clicked, never tabbed to: the keyboard steps through the field.
    setFocusPolicy(Qt::NoFocus);
    for (QToolButton *button : {m_up, m_down}) {
        button->setFocusPolicy(Qt::NoFocus);
        button->setAutoRepeat(true);
    }
    m_up->setArrowType(Qt::UpArrow);
    m_down->setArrowType(Qt::DownArrow);
    // An arrow has no caption a screen reader could read.
    m_up->setAccessibleName(QStringLiteral("Wert erhöhen"));
    m_down->setAccessibleName(QStringLiteral("Wert verringern"));
    connect(m_up, &QToolButton::clicked, this, &SpinUpDown::stepUp);
    connect(m_down, &QToolButton::clicked, this, &SpinUpDown::stepDown);
    m_partner->installEventFilter(this);
    // Replaces whatever the field held with the starting position 0; setPosition(0) would return
    // early and leave the old text.
    showPosition();
}

void SpinUpDown::setRange(int minimum, int maximum) {
    // A maximum below the minimum is raised to it, because std::clamp needs ordered bounds:
    // setRange(5, 3) gives 5 to 5.
    m_min = minimum;
    m_max = std::max(minimum, maximum);
    setPosition(m_position);
}

int SpinUpDown::position() {
    const QString typed = m_partner->text().trimmed();
    bool ok = false;
    const int value = typed.toInt(&ok, 10);
    // With the range 0 to 100, " 07" is taken as 7 and rewritten as "7"; "101", an empty field or
    // a number too big for int keeps the old position.
    if (ok && value >= m_min && value <= m_max)
        m_position = value;
    // What is left in the field is what was taken.
    if (m_partner->text() != QString::number(m_position))
        showPosition();
    return m_position;
}

void SpinUpDown::setPosition(int position) {
    const int held = std::clamp(position, m_min, m_max);
    if (held == m_position)
        return;
    m_position = held;
    showPosition();
}

void SpinUpDown::stepBy(int steps) {
    const int from = position();
    m_position = std::clamp(from + steps, m_min, m_max);
    showPosition();
}

void SpinUpDown::showPosition() {
    m_partner->setText(QString::number(m_position));
}

bool SpinUpDown::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_partner && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Up || key == Qt::Key_Down) {
            stepBy(key == Qt::Key_Up ? 1 : -1);
            // Ends the key press here, so the field does not handle it as well.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void SpinUpDown::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    const int upper = height() / 2;
    m_up->setGeometry(0, 0, width(), upper);
    // The lower arrow takes the odd pixel: a height of 23 splits into 11 and 12.
    m_down->setGeometry(0, upper, width(), height() - upper);
}
