#include "MainFormFixture.h"
#include "support/QtPrinters.h"
#include "support/TestHttpServer.h"

#include <QAccessible>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

QString accessibleName(QWidget *widget) {
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(widget);
    return iface ? iface->text(QAccessible::Name) : QStringLiteral("(nicht zugänglich)");
}

// The widgets that `widget` is labelled by, as a screen reader follows the relation.
QList<QObject *> labelsOf(QWidget *widget) {
    QList<QObject *> labels;
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(widget);
    for (const auto &[other, relation] : iface->relations(QAccessible::Label))
        labels << other->object();
    return labels;
}

} // namespace

class KeyboardAccessTest : public MainFormFixture {
protected:
    // Where a key goes: the focus widget, or the active window when nothing has the focus.
    static QWidget *keyTarget() {
        QWidget *target = QApplication::focusWidget();
        return target ? target : QApplication::activeWindow();
    }
    static void press(Qt::Key key) {
        QWidget *target = keyTarget();
        ASSERT_NE(target, nullptr);
        QTest::keyClick(target, key);
    }
    static void type(const QString &text) {
        QWidget *target = keyTarget();
        ASSERT_NE(target, nullptr);
        QTest::keyClicks(target, text);
    }
    // Tab until `target` has the focus, as a user does; a target Tab never reaches fails.
    static void tabTo(QWidget *target) {
        for (int presses = 0; presses < 12 && QApplication::focusWidget() != target; ++presses)
            press(Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), target) << target->objectName().toStdString();
    }
    bool waitForStatus(TMainForm &form, const QString &text) {
        return QTest::qWaitFor([&] { return form.lblGesStatus->text() == text; }, 30000);
    }
};

TEST_F(KeyboardAccessTest, ScreenReaderHearsEachControlByItsCaption) {
    auto form = createForm();
    const struct {
        QWidget *control;
        const char *name;
        QWidget *label; // its caption, or nullptr
    } rows[] = {
        {form->edtIn, "URL", form->Label1},
        {form->edtUser, "HTTP Benutzer", form->Label2},
        {form->edtPass, "HTTP Passwort", form->Label3},
        {form->edtOut, "Ausgabedatei", form->Label4},
        {form->spOut, "Ausgabedatei wählen", nullptr},
        {form->btnConfig, "Konfiguration", nullptr},
        {form->btnStart, "Download starten", nullptr},
        {form->btnDownStop, "Download beenden", nullptr},
        {form->btnProjectLoad, "Projekt laden", nullptr},
        {form->btnClose, "Beenden", nullptr},
        {form->grpProjekt, "Projektinformationen", nullptr},
        {form->grpSteuerung, "Steuerung", nullptr},
        {form->grpStatus, "Status", nullptr},
        // A status line is read as its text, captioned by the label above it.
        {form->lblDown1, "Keine Aktion", form->Label5},
        {form->lblDown2, "Keine Aktion", form->Label6},
        {form->lblGesStatus, "Keine Aktion", form->Label7},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.control->objectName().toStdString());
        EXPECT_EQ(accessibleName(row.control), QString::fromUtf8(row.name));
        if (row.label) {
            EXPECT_TRUE(labelsOf(row.control).contains(row.label));
        }
    }
    form->setOverallStatus(QStringLiteral("3 von 9 Teile fertiggestellt"));
    EXPECT_EQ(accessibleName(form->lblGesStatus), QStringLiteral("3 von 9 Teile fertiggestellt"));

    // Nothing a user can operate is nameless or named after its group.
    for (QWidget *w : form->findChildren<QWidget *>()) {
        if (w->focusPolicy() == Qt::NoFocus && !qobject_cast<QToolButton *>(w))
            continue;
        const QString name = accessibleName(w);
        EXPECT_FALSE(name.isEmpty()) << w->objectName().toStdString();
        for (QGroupBox *group : {form->grpProjekt, form->grpSteuerung, form->grpStatus})
            EXPECT_NE(name, group->title()) << w->objectName().toStdString();
    }
}

// A whole download from the keyboard alone: the entries filled in Tab order, "Download starten"
// pressed with Space, the download stopped with Enter on "Download beenden", resumed with Enter
// on "Projekt laden", and joined.
TEST_F(KeyboardAccessTest, WholeDownloadFromTheKeyboardAlone) {
    TestHttpServer server;
    const QByteArray body = randomBytes(2'500'000, 7);
    server.addResource("/datei.bin", body);
    // Slow enough that the stop comes while parts are left.
    server.setThrottle(1'000'000);
    const QString output = dir.file(QStringLiteral("datei.bin"));

    auto form = createForm();
    form->settings().PartSizeMB = 1;
    showAndPaint(*form);
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    // The window opens with the focus on its first entry.
    ASSERT_EQ(QApplication::focusWidget(), form->edtIn);
    type(server.url("/datei.bin"));
    press(Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), form->edtUser);
    press(Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), form->edtPass);
    press(Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), form->edtOut);
    type(output);
    press(Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), form->btnStart);
    press(Qt::Key_Space);
    ASSERT_EQ(errors, QStringList());
    ASSERT_FALSE(form->btnStart->isEnabled());
    // The focus moved on to the one button that is left.
    EXPECT_EQ(QApplication::focusWidget(), form->btnDownStop);

    ASSERT_TRUE(QTest::qWaitFor([&] { return server.requests().size() >= 2; }, 10000));
    tabTo(form->btnDownStop);
    press(Qt::Key_Return);
    ASSERT_TRUE(waitForStatus(*form, QStringLiteral("Downloads abgebrochen")))
        << form->lblGesStatus->text().toStdString();
    EXPECT_FALSE(form->btnStart->isEnabled());

    server.setThrottle(0);
    openAnswer = output + QStringLiteral(".pfg");
    tabTo(form->btnProjectLoad);
    press(Qt::Key_Return);
    EXPECT_EQ(openDialogs, 1);
    ASSERT_TRUE(waitForStatus(*form, QStringLiteral("Download fertiggestellt")))
        << form->lblGesStatus->text().toStdString() << errors.join(u'|').toStdString();
    EXPECT_EQ(errors, QStringList());
    EXPECT_TRUE(dir.read(QStringLiteral("datei.bin")) == body);
    // Idle again: Tab reaches "Download starten" for the next one.
    tabTo(form->btnStart);
}
