#pragma once

#include "common/ErrorBox.h"
#include "common/Settings.h"

#include <QDialog>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class SpinUpDown;

// The settings dialog: part size and the proxy of each download slot. Created hidden at start-up
// and kept until the program ends; opened without being modal, so the main window stays usable.
// "OK" is the only way out: it takes the values into the settings and hides the dialog. The
// program gives it the main window as its parent, in front of which it then stays.
class TConfigForm : public QDialog {
    Q_OBJECT
public:
    // An empty `showError` takes the error box, in front of this dialog.
    TConfigForm(Settings &settings, ErrorSink showError, QWidget *parent = nullptr);

    // "Konfiguration": fills the fields from the settings and shows the dialog, or brings it to
    // the front with its fields filled anew when it is open already.
    void openFromSettings();
    // "OK": takes the values into the settings and hides the dialog. Throws AppError when a port
    // field is not a whole number; the values taken before that stay taken.
    void btnSaveClick();

    QGroupBox *grpOther;
    QLabel *Label1;
    QLineEdit *edtPartSize;
    SpinUpDown *UpDown;
    QGroupBox *grpProxy1;
    QLabel *Label2;
    QLineEdit *edtProxyServer1;
    QLabel *Label3;
    QLineEdit *edtProxyPort1;
    QGroupBox *grpProxy2;
    QLabel *Label4;
    QLineEdit *edtProxyServer2;
    QLabel *Label5;
    QLineEdit *edtProxyPort2;
    QPushButton *btnSave;

public slots:
    // Escape must not leave the dialog without taking its values.
    void reject() override {}

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    Settings &m_settings;
    ErrorSink m_showError;
    bool m_centred = false;
};
