/*
 * Drives the configuration dialog with simulated keys and clicks and checks its layout, its spin
 * control and its exchange of values with the settings. One application object serves the whole
 * run, while each test gets a fresh form along with the settings it works on and a list that
 * collects its error messages. Tests of the exchange fill the settings, call openFromSettings to
 * load the fields, type, and press OK, which writes the values back into the same settings. The
 * part size passes through the spin control, which holds it to 0 to 100.
 */
#include "support/QtPrinters.h"
#include "ui/ConfigForm1.h"
#include "ui/SpinUpDown.h"

#include <QAccessible>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include <memory>

namespace {

// The application lives from before the first test to after the last one, and is gone before
// the program's exit handlers take Qt's own globals down.
class QtApplication : public ::testing::Environment {
public:
    void SetUp() override { m_app = std::make_unique<QApplication>(m_argc, m_argv); }
    void TearDown() override { m_app.reset(); }

private:
    // QApplication takes argc by reference and needs argc and argv valid for its whole life, so
    // they are members, declared before m_app and destroyed after it.
    int m_argc = 1;
    char m_name[16] = "tests_ui_config";
    char *m_argv[2] = {m_name, nullptr};
    std::unique_ptr<QApplication> m_app;
};

// Initialising this global registers the environment before main runs the tests. googletest takes
// ownership and deletes the object, so nothing here may delete it.
[[maybe_unused]] ::testing::Environment *const qtApplication =
    ::testing::AddGlobalTestEnvironment(new QtApplication);

} // namespace

// A dialog on its own settings, with the error box recorded.
class ConfigFormTest : public ::testing::Test {
protected:
    // Clearing first makes the text replace the content instead of adding to it. An empty text
    // sends no keys and just leaves the field empty.
    void typeInto(QLineEdit *field, const QString &text) {
        field->clear();
        QTest::keyClicks(field, text);
    }

    // The order matters: the form works on settings and its callback appends to errors, so both
    // are built before it and destroyed after it.
    Settings settings;
    QStringList errors;
    TConfigForm form{settings, [this](const QString &text) { errors << text; }};
};

TEST_F(ConfigFormTest, IsAFixedDialogWithoutSystemMenu) {
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Konfiguration"));
    EXPECT_FALSE(form.isVisible());
    const Qt::WindowFlags flags = form.windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::CustomizeWindowHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowTitleHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowSystemMenuHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMinMaxButtonsHint));
    // QFont::family gives the requested name, not the font actually matched, so this holds on
    // machines without that font.
    EXPECT_EQ(form.font().family(), QStringLiteral("MS Sans Serif"));
    EXPECT_EQ(form.btnSave->text(), QStringLiteral("OK"));
    EXPECT_EQ(form.edtPartSize->text(), QStringLiteral("0"));
}

TEST_F(ConfigFormTest, NoLabelIsCutOffByItsGroup) {
    for (QLabel *label : {form.Label1, form.Label2, form.Label3, form.Label4, form.Label5}) {
        EXPECT_GE(label->width(), label->sizeHint().width()) << label->text().toStdString();
        // A label's geometry is in its parent's coordinates, as is the parent's own rect, so the
        // two compare without mapping.
        EXPECT_TRUE(label->parentWidget()->rect().contains(label->geometry()))
            << label->text().toStdString();
    }
}

TEST_F(ConfigFormTest, TabOrderRunsThroughTheFieldsToOk) {
    const QList<QWidget *> expected = {form.edtPartSize,   form.edtProxyServer1,
                                       form.edtProxyPort1, form.edtProxyServer2,
                                       form.edtProxyPort2, form.btnSave};
    QWidget *w = form.edtPartSize;
    for (qsizetype i = 1; i < expected.size(); ++i) {
        // The focus chain also holds widgets that take no focus, such as labels. They are skipped,
        // but a spin button that accepted focus would turn up here and fail the test.
        do
            w = w->nextInFocusChain();
        while (w->focusPolicy() == Qt::NoFocus);
        EXPECT_EQ(w, expected[i]) << "position " << i;
    }
}

TEST_F(ConfigFormTest, ScreenReaderHearsEachFieldByItsCaptionAndItsSlot) {
    const auto text = [](QWidget *widget, QAccessible::Text which) {
        return QAccessible::queryAccessibleInterface(widget)->text(which);
    };
    // The two proxy groups repeat the same captions, so only the description tells their fields
    // apart.
    const struct {
        QWidget *control;
        const char *name;
        const char *description;
    } rows[] = {
        {form.edtPartSize, "Teilgröße (In MByte)", ""},
        {form.UpDown->upButton(), "Wert erhöhen", ""},
        {form.UpDown->downButton(), "Wert verringern", ""},
        {form.edtProxyServer1, "Proxyserver", "Proxy für Downloadthread 1"},
        {form.edtProxyPort1, "Proxyport", "Proxy für Downloadthread 1"},
        {form.edtProxyServer2, "Proxyserver", "Proxy für Downloadthread 2"},
        {form.edtProxyPort2, "Proxyport", "Proxy für Downloadthread 2"},
        {form.btnSave, "OK", ""},
    };
    for (const auto &row : rows) {
        EXPECT_EQ(text(row.control, QAccessible::Name), QString::fromUtf8(row.name));
        EXPECT_EQ(text(row.control, QAccessible::Description), QString::fromUtf8(row.description))
            << row.name;
    }
}

// The range is 0 to 100. One step from 99 or from 1 reaches the end, and further steps by key or
// button must neither pass it nor wrap round.
TEST_F(ConfigFormTest, SpinStopsAtBothEndsOfItsRange) {
    form.UpDown->setPosition(99);
    QTest::keyClick(form.edtPartSize, Qt::Key_Up);
    EXPECT_EQ(form.edtPartSize->text(), QStringLiteral("100"));
    QTest::keyClick(form.edtPartSize, Qt::Key_Up);
    QTest::mouseClick(form.UpDown->upButton(), Qt::LeftButton);
    EXPECT_EQ(form.UpDown->position(), 100);
    EXPECT_EQ(form.edtPartSize->text(), QStringLiteral("100"));

    form.UpDown->setPosition(1);
    QTest::mouseClick(form.UpDown->downButton(), Qt::LeftButton);
    EXPECT_EQ(form.edtPartSize->text(), QStringLiteral("0"));
    QTest::keyClick(form.edtPartSize, Qt::Key_Down);
    QTest::mouseClick(form.UpDown->downButton(), Qt::LeftButton);
    EXPECT_EQ(form.UpDown->position(), 0);
    EXPECT_EQ(form.edtPartSize->text(), QStringLiteral("0"));
}

// Rows build on each other: a refused text leaves the position of the row before, so "abc" still
// expects the 12 that " 12 " gave. "101" passes through "1" and "10" while being typed, yet 12
// must remain, so half-typed numbers must not count.
TEST_F(ConfigFormTest, SpinTakesOverOnlyWholeNumbersWithinItsRange) {
    form.UpDown->setPosition(7);
    const struct {
        const char *typed;
        int position;
    } cases[] = {{"42", 42}, {" 12 ", 12}, {"abc", 12}, {"101", 12},
                 {"-1", 12}, {"", 12},     {"3,5", 12}, {"0", 0}};
    for (const auto &c : cases) {
        typeInto(form.edtPartSize, QString::fromLatin1(c.typed));
        // The position is asked for before the text is compared: typing alone leaves the field as
        // typed, as the test of the unchanged position shows.
        EXPECT_EQ(form.UpDown->position(), c.position) << c.typed;
        EXPECT_EQ(form.edtPartSize->text(), QString::number(c.position)) << c.typed;
    }
    // Stepping starts from what was typed.
    typeInto(form.edtPartSize, QStringLiteral("50"));
    QTest::keyClick(form.edtPartSize, Qt::Key_Up);
    EXPECT_EQ(form.edtPartSize->text(), QStringLiteral("51"));
}

TEST_F(ConfigFormTest, OpeningFillsTheFieldsFromTheSettings) {
    // The values stand in the order server 1, port 1, server 2, port 2, part size. The leading
    // blank and the port -1 must be shown unaltered.
    settings = {QStringLiteral(" proxy.lan"), 3128, QString(), -1, 8};
    form.openFromSettings();
    EXPECT_TRUE(form.isVisible());
    EXPECT_FALSE(form.isModal());
    EXPECT_EQ(form.edtPartSize->text(), QStringLiteral("8"));
    EXPECT_EQ(form.edtProxyServer1->text(), QStringLiteral(" proxy.lan"));
    EXPECT_EQ(form.edtProxyPort1->text(), QStringLiteral("3128"));
    EXPECT_EQ(form.edtProxyServer2->text(), QString());
    EXPECT_EQ(form.edtProxyPort2->text(), QStringLiteral("-1"));
}

// The size is cut to a signed 16-bit number before it is held to the range: 65536 + 9 becomes 9,
// not 100, and 65535 becomes -1 and so 0. Each row expects another text than the row before, so a
// field left unrefreshed would be noticed.
TEST_F(ConfigFormTest, PartSizesOutsideTheSpinRangeAreShownHeldToIt) {
    const struct {
        int partSize;
        const char *shown;
    } cases[] = {{250, "100"}, {-3, "0"}, {65536 + 9, "9"}, {65535, "0"}, {100, "100"}};
    for (const auto &c : cases) {
        settings.PartSizeMB = c.partSize;
        form.openFromSettings();
        EXPECT_EQ(form.edtPartSize->text(), QString::fromLatin1(c.shown)) << c.partSize;
    }
}

TEST_F(ConfigFormTest, ReopeningDiscardsWhatWasTyped) {
    settings = {QStringLiteral("a"), 1, QStringLiteral("b"), 2, 5};
    form.openFromSettings();
    typeInto(form.edtProxyServer1, QStringLiteral("x"));
    typeInto(form.edtProxyPort1, QStringLiteral("9"));
    typeInto(form.edtProxyServer2, QStringLiteral("y"));
    typeInto(form.edtProxyPort2, QStringLiteral("8"));
    form.openFromSettings();
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(form.edtProxyServer1->text(), QStringLiteral("a"));
    EXPECT_EQ(form.edtProxyPort1->text(), QStringLiteral("1"));
    EXPECT_EQ(form.edtProxyServer2->text(), QStringLiteral("b"));
    EXPECT_EQ(form.edtProxyPort2->text(), QStringLiteral("2"));
}

// A port may have leading blanks or be hexadecimal after "$": $1F90 is 4096 + 3840 + 144 = 8080.
// Server names keep their blanks.
TEST_F(ConfigFormTest, OkTakesTheValuesAndHides) {
    form.openFromSettings();
    typeInto(form.edtPartSize, QStringLiteral("12"));
    typeInto(form.edtProxyServer1, QStringLiteral("proxy "));
    typeInto(form.edtProxyPort1, QStringLiteral(" 8080"));
    typeInto(form.edtProxyServer2, QString());
    typeInto(form.edtProxyPort2, QStringLiteral("$1F90"));
    QTest::mouseClick(form.btnSave, Qt::LeftButton);

    EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('|')).toStdString();
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(settings.PartSizeMB, 12);
    EXPECT_EQ(settings.ProxyServer1, QStringLiteral("proxy "));
    EXPECT_EQ(settings.ProxyPort1, 8080);
    EXPECT_EQ(settings.ProxyServer2, QString());
    EXPECT_EQ(settings.ProxyPort2, 8080);
}

TEST_F(ConfigFormTest, EmptyPortBecomesZeroButBlanksAreNotEmpty) {
    settings.ProxyPort1 = 3128;
    form.openFromSettings();
    form.edtProxyPort1->clear();
    form.btnSave->click();
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_EQ(settings.ProxyPort1, 0);
    // The zero is written back into the field too, so the second OK below passes port 1 and its
    // error comes from port 2 alone.
    EXPECT_EQ(form.edtProxyPort1->text(), QStringLiteral("0"));

    form.openFromSettings();
    form.edtProxyPort2->setText(QStringLiteral(" "));
    form.btnSave->click();
    EXPECT_EQ(errors, QStringList{QStringLiteral("' ' ist kein gültiger Integerwert.")});
}

// OK takes the values in the order part size, server 1, port 1, server 2, port 2 and stops at the
// first bad one. The trailing blank in "8080 " makes port 1 fail, so the two values before it are
// already stored, while port 1 and all after it stay old.
TEST_F(ConfigFormTest, BadPortStopsOkHalfWayAndKeepsTheDialogOpen) {
    settings = {QStringLiteral("old1"), 1, QStringLiteral("old2"), 2, 5};
    form.openFromSettings();
    typeInto(form.edtPartSize, QStringLiteral("20"));
    typeInto(form.edtProxyServer1, QStringLiteral("new1"));
    typeInto(form.edtProxyPort1, QStringLiteral("8080 "));
    typeInto(form.edtProxyServer2, QStringLiteral("new2"));
    typeInto(form.edtProxyPort2, QStringLiteral("3128"));
    QTest::mouseClick(form.btnSave, Qt::LeftButton);

    EXPECT_EQ(errors, QStringList{QStringLiteral("'8080 ' ist kein gültiger Integerwert.")});
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(settings.PartSizeMB, 20);
    EXPECT_EQ(settings.ProxyServer1, QStringLiteral("new1"));
    EXPECT_EQ(settings.ProxyPort1, 1);
    EXPECT_EQ(settings.ProxyServer2, QStringLiteral("old2"));
    EXPECT_EQ(settings.ProxyPort2, 2);

    // Mended, "OK" goes through.
    typeInto(form.edtProxyPort1, QStringLiteral("8080"));
    QTest::mouseClick(form.btnSave, Qt::LeftButton);
    // Still the one message from the first attempt; the second click added none.
    EXPECT_EQ(errors.size(), 1);
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(settings.ProxyPort1, 8080);
    EXPECT_EQ(settings.ProxyServer2, QStringLiteral("new2"));
    EXPECT_EQ(settings.ProxyPort2, 3128);
}

// Typing does not move the stored position, which is still 5 when the form reopens with 5. Nothing
// changes, so the typed 42 stays; only a different value, here 6, rewrites the text.
TEST_F(ConfigFormTest, PartSizeFieldKeepsItsTextWhenThePositionIsUnchanged) {
    settings.PartSizeMB = 5;
    form.openFromSettings();
    typeInto(form.edtPartSize, QStringLiteral("42"));
    form.openFromSettings();
    EXPECT_EQ(form.edtPartSize->text(), QStringLiteral("42"));
    settings.PartSizeMB = 6;
    form.openFromSettings();
    EXPECT_EQ(form.edtPartSize->text(), QStringLiteral("6"));
}

// In a plain QDialog, Escape hides the dialog and Return in a line edit can press a default
// button; here neither may close it.
TEST_F(ConfigFormTest, OnlyOkLeavesTheDialog) {
    form.openFromSettings();
    QTest::keyClick(form.edtProxyServer1, Qt::Key_Escape);
    QTest::keyClick(form.edtProxyServer1, Qt::Key_Return);
    EXPECT_TRUE(form.isVisible());
}
