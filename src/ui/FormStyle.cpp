#include "ui/FormStyle.h"

#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>

namespace {

constexpr int EditHeight = 21;

// Group captions sit on the frame line, so that the first row of each group (16 px) stays clear
// of it; styles that put the caption above the frame would draw the line through that row. A
// style sheet decides the fonts below it, so it names the windows' font too. Password fields
// mask each character with "#" (35), never showing the last one typed.
const char *const StyleSheet =
    "* { font-family: \"MS Sans Serif\"; font-size: 8pt; }"
    "QGroupBox { border: 1px solid palette(mid); border-radius: 2px; margin-top: 6px; }"
    "QGroupBox::title { subcontrol-origin: margin; subcontrol-position: top left;"
    " left: 7px; top: 0px; padding: 0px 2px; }"
    "QLineEdit { lineedit-password-character: 35; lineedit-password-mask-delay: 0; }";

} // namespace

void applyFormStyle(QWidget *window) {
    window->setFont(QFont(QStringLiteral("MS Sans Serif"), 8));
    window->setStyleSheet(QString::fromLatin1(StyleSheet));
}

void centreOnScreen(QWidget *window) {
    const QScreen *screen = window->screen();
    if (screen == nullptr)
        screen = QGuiApplication::primaryScreen();
    if (screen == nullptr)
        return;
    QRect frame = window->frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    window->move(frame.topLeft());
}

QGroupBox *addGroupBox(QWidget *parent, const QString &caption, int left, int top, int width,
                       int height) {
    auto *box = new QGroupBox(caption, parent);
    box->setGeometry(left, top, width, height);
    return box;
}

QLabel *addLabel(QWidget *parent, const QString &caption, int left, int top) {
    auto *label = new QLabel(caption, parent);
    label->move(left, top);
    label->adjustSize();
    return label;
}

QLineEdit *addEdit(QWidget *parent, int left, int top, int width) {
    auto *edit = new QLineEdit(parent);
    edit->setGeometry(left, top, width, EditHeight);
    return edit;
}

void nameEntry(QLabel *label, QWidget *entry) {
    label->setBuddy(entry);
    QString name = label->text();
    if (name.endsWith(QLatin1Char(':')))
        name.chop(1);
    entry->setAccessibleName(name);
}
