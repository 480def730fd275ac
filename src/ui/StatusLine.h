#pragma once

#include <QLabel>

// A status line of the main window: one line of text in a room of fixed width. A text longer
// than the room is painted cut, ending in "…" where it is cut; its whole text is then the line's
// tooltip and accessible description, so that neither a mouse nor a screen reader loses the end
// of a stop reason. text() and the accessible name are always the whole text.
class StatusLine : public QLabel {
    Q_OBJECT
public:
    StatusLine(const QString &text, QWidget *parent);

    // Hides QLabel::setText so that the tooltip and the description follow the text; the line
    // is always reached through this class.
    void setText(const QString &text);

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
};
