#pragma once

class QApplication;

// Settings of the whole application, made once before the first window opens: its name, and the
// toolkit's own texts (file dialogs, standard buttons) in German.
//
// The application gets no display name: Qt appends a display name to the caption of every
// window whose caption does not already end in it, and the settings dialog and the file dialogs
// must read "Konfiguration", "Speichern unter" and "Öffnen", not "Konfiguration — Zelvane".
void setUpApplication(QApplication &app);
