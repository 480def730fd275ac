#pragma once

#include <QString>

class QGroupBox;
class QLabel;
class QLineEdit;
class QWidget;

// The look and the control builders that the main window and the settings dialog share: both
// are laid out by pixel positions for the same font and the same group-box frames.

// Gives `window` the shared font and style sheet; every control below it inherits them.
void applyFormStyle(QWidget *window);

// Places `window` (not yet shown) in the middle of its screen's free area.
void centreOnScreen(QWidget *window);

QGroupBox *addGroupBox(QWidget *parent, const QString &caption, int left, int top, int width,
                       int height);

// Sized to its text, so that a wider fallback font never cuts it off.
QLabel *addLabel(QWidget *parent, const QString &caption, int left, int top);

// A single-line entry field of the one height both windows use.
QLineEdit *addEdit(QWidget *parent, int left, int top, int width);

// Makes `label` the caption of `entry` (its buddy) and names the entry after it without the
// colon, as a screen reader should read it: "URL", not "URL:", nor the title of its group, which
// is what an entry without a buddy is called.
void nameEntry(QLabel *label, QWidget *entry);
