#pragma once

#include "support/TempDir.h"

#include "ui/MainForm1.h"

#include <QApplication>
#include <QStringList>
#include <gtest/gtest.h>

#include <memory>

// The one application of the window tests, kept to the end of the process: Qt's thread-local
// storage must not outlive it.
QApplication &application();

// One window on its own folder and registry file, with every dialog answered by the test.
class MainFormFixture : public ::testing::Test {
protected:
    void SetUp() override { application(); }

    std::unique_ptr<TMainForm> createForm() { return createForm(dir.path()); }
    // The program's folder and the registry file both lie in `folder`.
    std::unique_ptr<TMainForm> createForm(const QString &folder);

    static void showAndPaint(TMainForm &form);

    TempDir dir;
    QStringList errors;
    QStringList proposedNames;
    // The folder each file dialog was opened in, save and open dialogs alike.
    QStringList dialogFolders;
    QString saveAnswer;
    // What the open dialog for project files answers; empty: cancelled.
    QString openAnswer;
    int openDialogs = 0;
};
