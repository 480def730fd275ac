/*
 * Paints a label's text cut to its width and keeps the tooltip and accessible description matched
 * to that cut. Changes of text, details, size, font or style all lead to updateWholeTextHints(),
 * which measures through the same shownText() that painting uses. Details have to be set after the
 * text they belong to, since setText() clears them.
 */
#include "ui/StatusLine.h"

#include <QEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>

StatusLine::StatusLine(const QString &text, QWidget *parent) : QLabel(parent) {
    setText(text);
}

void StatusLine::setText(const QString &text) {
    QLabel::setText(text);
    m_details.clear();
    updateWholeTextHints();
}

void StatusLine::setDetails(const QString &details) {
    m_details = details;
    updateWholeTextHints();
}

QString StatusLine::oneLine() const {
    QString line = text();
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return line;
}

int StatusLine::room() const {
    // Has to take off the same margins and indent as the rectangle in paintEvent(), or the cut
    // would not fit the painted area. QLabel's default indent is negative and counts as 0.
    return contentsRect().width() - 2 * margin() - qMax(indent(), 0);
}

QString StatusLine::shownText() const {
    return fontMetrics().elidedText(oneLine(), Qt::ElideRight, room());
}

void StatusLine::updateWholeTextHints() {
    QStringList hints;
    if (isCut())
        hints << text();
    if (!m_details.isEmpty())
        hints << m_details;
    // Empty when the text fits and has no details, which also removes earlier hints.
    const QString whole = hints.join(QLatin1Char('\n'));
    setToolTip(whole);
    setAccessibleDescription(whole);
}

void StatusLine::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    QStyleOption option;
    option.initFrom(this);
    const QRect room =
        contentsRect().adjusted(margin() + qMax(indent(), 0), margin(), -margin(), -margin());
    style()->drawItemText(&painter, room, int(alignment()), option.palette, isEnabled(),
                          shownText(), foregroundRole());
}

void StatusLine::resizeEvent(QResizeEvent *event) {
    QLabel::resizeEvent(event);
    updateWholeTextHints();
}

void StatusLine::changeEvent(QEvent *event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        updateWholeTextHints();
}
