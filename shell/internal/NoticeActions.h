#pragma once
#include <QObject>
#include <functional>

#include "ShellServices.h"

class QAction;
class Upgrader;
class UserDefaults;

// The Help menu's commands that need no note: the welcome tour, release notes, the user guide, the
// maker's pages, support mails and the store page. Sits at the end of the menu chain, so a note that has its
// own form of a command (a note's longer problem report) takes it first. Owned by the application delegate;
// main thread.
class NoticeActions : public QObject
{
    Q_OBJECT
public:
    // upgrader is not owned.
    NoticeActions(const UserDefaults &defaults, ShellServices services, Upgrader &upgrader,
                  QObject *parent = nullptr);

    // Runs the tour; replaced in tests so no modal loop starts.
    void setTourRunner(std::function<void()> runner) { m_tourRunner = std::move(runner); }

public slots:
    void welcomeToWharlowModal();
    void releaseNotes();
    // The user guide, with a note in front or none.
    void showHelp();
    void supportWebsite();
    void reportBug();
    void emailSupport();
    void upgrade();
    void rate();

    // Hands the address to the desktop; when nothing there opens it (no browser or mail program),
    // the user is told and shown the address, with a button that copies it. The front note's own
    // Help commands open theirs this way too.
    static void openAddress(const ShellServices &services, const QUrl &url);

private:
    void openAddress(const QUrl &url) { openAddress(m_services, url); }

    const UserDefaults &m_defaults;
    ShellServices m_services;
    Upgrader &m_upgrader;
    std::function<void()> m_tourRunner;
};
