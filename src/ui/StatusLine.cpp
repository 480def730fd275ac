#include "ui/StatusLine.h"

#include <QEvent>
#include <QPainter>
#include <QScreen>
#include <QStyle>
#include <QStyleOption>
#include <utility>

namespace {

// A screen that tells no refresh rate is taken to show 60 frames a second.
constexpr double FallbackRefreshRate = 60.0;

int frameMs(const QScreen *screen) {
    const double rate = screen ? screen->refreshRate() : 0.0;
    return qMax(1, qRound(1000.0 / (rate > 0 ? rate : FallbackRefreshRate)));
}

} // namespace

StatusLine::StatusLine(const QString &text, QWidget *parent) : QLabel(parent) {
    setText(text);
    m_frame.setSingleShot(true);
    connect(&m_frame, &QTimer::timeout, this, [this] {
        for (const auto &shown : std::exchange(m_shown, {}))
            shown();
    });
}

void StatusLine::showProgress(const QString &text, std::function<void()> shown) {
    setText(text);
    m_shown.push_back(std::move(shown));
    if (!m_frame.isActive())
        m_frame.start(frameMs(screen()));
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
