#include "ModalWatcher.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QTest>

namespace acceptance {

namespace {

QString plain(QString text)
{
    return text.remove(QLatin1Char('&'));
}

} // namespace

ModalWatcher::ModalWatcher()
{
    m_timer.setInterval(20);
    connect(&m_timer, &QTimer::timeout, this, &ModalWatcher::poll);
    m_timer.start();
}

ModalWatcher::~ModalWatcher() = default;

void ModalWatcher::expect(const QString &name, Match match, Answer answer)
{
    m_rules.append({name, std::move(match), std::move(answer), true});
}

void ModalWatcher::always(const QString &name, Match match, Answer answer)
{
    m_rules.append({name, std::move(match), std::move(answer), false});
}

QStringList ModalWatcher::pending() const
{
    QStringList names;
    for (const Rule &rule : m_rules)
        if (rule.once && !rule.used)
            names << rule.name;
    return names;
}

QString ModalWatcher::textOf(QWidget *window)
{
    if (auto *box = qobject_cast<QMessageBox *>(window))
        return box->text() + (box->informativeText().isEmpty() ? QString() : "\n" + box->informativeText());
    return window ? window->windowTitle() : QString();
}

void ModalWatcher::poll()
{
    if (m_busy)
        return;
    m_busy = true;
    QList<QWidget *> candidates;
    if (QWidget *modal = QApplication::activeModalWidget())
        candidates << modal;
    for (QWidget *window : QApplication::topLevelWidgets())
        if (window->isVisible() && qobject_cast<QMessageBox *>(window) && !candidates.contains(window))
            candidates << window;
    for (QWidget *window : std::as_const(candidates)) {
        if (!window->isVisible() || m_answered.contains(window))
            continue;
        if (qobject_cast<QMessageBox *>(window))
            alerts << textOf(window);
        QPointer<QWidget> guard(window);
        m_answered << window;
        bool taken = false;
        for (Rule &rule : m_rules) {
            if ((rule.once && rule.used) || !rule.match(window))
                continue;
            rule.used = true;
            taken = true;
            rule.answer(window);
            break;
        }
        if (!taken) {
            unexpected << QStringLiteral("%1: %2").arg(QString::fromLatin1(window->metaObject()->className()),
                                                       textOf(window));
            if (auto *dialog = qobject_cast<QDialog *>(window))
                dialog->reject();
            else
                window->close();
        }
    }
    // Forget windows that are gone or hidden, so a dialog shown again is answered again.
    m_answered.erase(std::remove_if(m_answered.begin(), m_answered.end(),
                                    [](QWidget *w) {
                                        for (QWidget *top : QApplication::topLevelWidgets())
                                            if (top == w)
                                                return !w->isVisible();
                                        return true;
                                    }),
                     m_answered.end());
    m_busy = false;
}

ModalWatcher::Match ModalWatcher::alertContaining(const QString &text)
{
    return [text](QWidget *window) {
        return qobject_cast<QMessageBox *>(window) && textOf(window).contains(text, Qt::CaseInsensitive);
    };
}

ModalWatcher::Match ModalWatcher::fileDialog()
{
    return [](QWidget *window) { return qobject_cast<QFileDialog *>(window) != nullptr; };
}

ModalWatcher::Match ModalWatcher::printDialog()
{
    return [](QWidget *window) { return qobject_cast<QPrintDialog *>(window) != nullptr; };
}

ModalWatcher::Match ModalWatcher::titled(const QString &title)
{
    return [title](QWidget *window) { return window->windowTitle() == title; };
}

ModalWatcher::Answer ModalWatcher::typeAndPress(const QString &text, const QString &button)
{
    return [text, button](QWidget *window) {
        for (QLineEdit *field : window->findChildren<QLineEdit *>())
            if (field->isVisible()) {
                field->selectAll();
                QTest::keyClicks(field, text);
                break;
            }
        pressButton(button)(window);
    };
}

ModalWatcher::Answer ModalWatcher::pressButton(const QString &text)
{
    return [text](QWidget *window) {
        for (QAbstractButton *button : window->findChildren<QAbstractButton *>())
            if (button->isVisible() && plain(button->text()) == text) {
                button->click();
                return;
            }
        qWarning("no button \"%s\" on the window", qPrintable(text));
        if (auto *dialog = qobject_cast<QDialog *>(window))
            dialog->reject();
    };
}

ModalWatcher::Answer ModalWatcher::chooseFile(const QString &path)
{
    return [path](QWidget *window) {
        auto *dialog = qobject_cast<QFileDialog *>(window);
        if (!dialog)
            return;
        dialog->selectFile(path);
        // What a user types into the name field is what the panel returns.
        if (auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
            name->setText(path);
        static_cast<QDialog *>(dialog)->accept();
    };
}

ModalWatcher::Answer ModalWatcher::printToPdf(const QString &path)
{
    return [path](QWidget *window) {
        auto *dialog = qobject_cast<QPrintDialog *>(window);
        if (!dialog)
            return;
        // The panel's own printer choice "Print to File (PDF)" and its file name field.
        if (auto *printers = dialog->findChild<QComboBox *>(QStringLiteral("printers"))) {
            for (int i = 0; i < printers->count(); ++i)
                if (printers->itemText(i).contains(QLatin1String("PDF"))) {
                    printers->setCurrentIndex(i);
                    break;
                }
        }
        if (auto *file = dialog->findChild<QLineEdit *>(QStringLiteral("filename")))
            file->setText(path);
        dialog->accept();
    };
}

} // namespace acceptance
