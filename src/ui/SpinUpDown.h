#pragma once

#include <QWidget>

class QLineEdit;
class QToolButton;

// A pair of up/down arrows bound to an entry field that shows the control's position.
//
// The position lives in the control, not in the field: setting it writes the number into the
// field, and reading it takes over what the user typed when that is a whole number within the
// range (anything else leaves the position as it was, and the field is put back to show it).
// Stepping (arrows, Up and Down keys while the field has the focus) starts from the position so
// read and stops at either end of the range instead of wrapping. Positions set from outside are
// held to the range as well.
class SpinUpDown : public QWidget {
    Q_OBJECT
public:
    SpinUpDown(QLineEdit *partner, QWidget *parent = nullptr);

    void setRange(int minimum, int maximum);
    int minimum() const { return m_min; }
    int maximum() const { return m_max; }

    // Takes over a valid number typed into the field first, then returns the position.
    int position();
    // Held to the range. When the position is already the one asked for, the field keeps its text.
    void setPosition(int position);

    void stepUp() { stepBy(1); }
    void stepDown() { stepBy(-1); }

    QToolButton *upButton() const { return m_up; }
    QToolButton *downButton() const { return m_down; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void stepBy(int steps);
    void showPosition();

    QLineEdit *m_partner;
    QToolButton *m_up;
    QToolButton *m_down;
    int m_min = 0;
    int m_max = 100;
    int m_position = 0;
};
