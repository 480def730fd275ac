#pragma once

#include <QLabel>
#include <QTimer>
#include <functional>
#include <vector>

// A status line of the main window: one line of text in a room of fixed width. A text longer
// than the room is painted cut, ending in "…" where it is cut; its whole text is then the line's
// tooltip and accessible description, so that neither a mouse nor a screen reader loses its end.
// A text may come with details that the line leaves out (a stop's part number, validators, the
// server's status line): they are the tooltip and the accessible description too. text() and
// the accessible name are always the whole text.
class StatusLine : public QLabel {
    Q_OBJECT
public:
    StatusLine(const QString &text, QWidget *parent);

    // Hides QLabel::setText so that the tooltip and the description follow the text; the line
    // is always reached through this class.
    void setText(const QString &text);
    // What the text leaves out; the next setText() drops it.
    void setDetails(const QString &details);
    // A progress text, set at once; `shown` runs a frame of the line's screen later, when the
    // screen has had the chance to show it. A line never changes faster than its screen.
    void showProgress(const QString &text, std::function<void()> shown);

    // The text as it is painted: the whole text, or its cut form ending in "…".
    QString shownText() const;
    bool isCut() const { return shownText() != oneLine(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    // A line break in a message would push its second line out of the room.
    QString oneLine() const;
    int room() const;
    void updateWholeTextHints();

    QString m_details;
    QTimer m_frame;
    std::vector<std::function<void()>> m_shown;
};
