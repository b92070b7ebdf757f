#pragma once
// Answers the modal windows that come up while a test drives the application, as a user would:
// alerts, file panels, the print panel. Rules are tried in order; a window no rule takes is
// recorded as unexpected and dismissed (Escape). Every alert's text is kept. Main thread; it polls,
// so it also answers windows that run their own event loop.
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <functional>

class QWidget;

namespace acceptance {

class ModalWatcher : public QObject
{
public:
    using Match = std::function<bool(QWidget *window)>;
    using Answer = std::function<void(QWidget *window)>;

    ModalWatcher();
    ~ModalWatcher() override;

    // Answers the next window that matches, once.
    void expect(const QString &name, Match match, Answer answer);
    // Answers every window that matches.
    void always(const QString &name, Match match, Answer answer);
    // Names of the one-shot rules not used yet.
    QStringList pending() const;

    QStringList alerts;     // text of every alert seen, in order
    QStringList unexpected; // alerts or panels no rule took

    // Matchers.
    static Match alertContaining(const QString &text);
    static Match fileDialog();
    static Match printDialog();
    static Match titled(const QString &title);
    // Answers.
    static Answer pressButton(const QString &text);
    static Answer chooseFile(const QString &path);
    static Answer printToPdf(const QString &path);
    // Types into the window's first visible line field, then presses the button.
    static Answer typeAndPress(const QString &text, const QString &button);

    static QString textOf(QWidget *window);

private:
    struct Rule
    {
        QString name;
        Match match;
        Answer answer;
        bool once;
        bool used = false;
    };
    void poll();

    QList<Rule> m_rules;
    QTimer m_timer;
    bool m_busy = false;
    QList<QWidget *> m_answered; // answered windows still closing
};

} // namespace acceptance
