#pragma once
#include <QObject>
#include <QPointer>
#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

// The small window in which the user types or pastes the address of a video on the web: "OK"
// (or Return) checks it and hands it on to be opened as a video note, "Cancel" closes. Only http
// and https addresses with a host are taken. Made by the new-note picker for the window it gives;
// a child of that window; main thread.
class VideoURLWindowController : public QObject
{
    Q_OBJECT
public:
    using Opener = std::function<void(const QString &link)>;

    VideoURLWindowController(QWidget *window, Opener open);

    QWidget *window() const { return m_window; }
    QLineEdit *videoURL() const { return m_videoURL; }
    QPushButton *done() const { return m_done; }
    QPushButton *cancelButton() const { return m_cancel; }

    // The link as typed, when it is one this window accepts.
    static bool isAcceptableLink(const QString &text);

    void go();
    void cancel();

private:
    QPointer<QWidget> m_window;
    Opener m_open;
    QLabel *m_instructions = nullptr;
    QLineEdit *m_videoURL = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_done = nullptr;
};
