/*
 * Puts up one-button plain-text message boxes in one of two ways, decided by whether a take runs.
 * The shorter show asks the process-wide test kept here and hands its answer to the longer one.
 * That one either leaves a self-deleting box open and returns, or blocks in a modal box until it
 * is answered.
 */
#include "TakeAwareAlert.h"

#include <QApplication>
#include <QPushButton>

namespace {
std::function<bool()> &takeTest()
{
    // Built on first use, so setTakeTest works even when called during static initialisation.
    static std::function<bool()> test;
    return test;
}
} // namespace

void TakeAwareAlert::setTakeTest(std::function<bool()> test)
{
    takeTest() = std::move(test);
}

bool TakeAwareAlert::takeRuns()
{
    // Calling an empty std::function throws, so a missing test is caught first and answers false.
    return takeTest() && takeTest()();
}

void TakeAwareAlert::show(QWidget *parent, QMessageBox::Icon icon, const QString &title, const QString &message,
                          const QString &button)
{
    show(parent, icon, title, message, button, takeRuns());
}

void TakeAwareAlert::show(QWidget *parent, QMessageBox::Icon icon, const QString &title, const QString &message,
                          const QString &button, bool takeRuns)
{
    const QString label = button.isEmpty() ? QApplication::tr("OK") : button;
    if (takeRuns) {
        // On the heap because this function returns while the box is still open; WA_DeleteOnClose
        // frees it.
        auto *box = new QMessageBox(icon, title, message, QMessageBox::NoButton, parent);
        box->setTextFormat(Qt::PlainText);
        box->setWindowModality(Qt::NonModal);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setAttribute(Qt::WA_ShowWithoutActivating);
        box->addButton(label, QMessageBox::AcceptRole);
        box->show();
        return;
    }
    QMessageBox box(icon, title, message, QMessageBox::NoButton, parent);
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::ApplicationModal);
    box.addButton(label, QMessageBox::AcceptRole);
    box.exec();
}
