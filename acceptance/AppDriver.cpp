/*
 * Drives the running application from the test process by finding live widgets through
 * QApplication and sending them Qt mouse and key events. Lookups such as a menu path, a button's
 * text or a note's window yield a pointer or null, and the action helpers build on them: choosing
 * a command first resolves its menu item, and clicking a timeline button ends in the plain widget
 * click. Waiting turns the event loop, so widgets can change or vanish meanwhile. Two further
 * helpers start this same executable as a child process and judge it by its exit code.
 */
#include "AppDriver.h"

#include "AppTestSupport.h"
#include "ClassListWindow.h"
#include "DocumentButton.h"
#include "KVQNote.h"
#include "KVQNoteWindow.h"
#include "NoteButton.h"
#include "NotePage.h"
#include "SpellCheckedTextView.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPointer>
#include <QProcess>
#include <QScrollArea>
#include <QTest>
#include <QTextCursor>

namespace acceptance {

namespace {

// Removes every ampersand, not just the mnemonic one, and outer spaces, so "&Save" compares as
// "Save". Callers pass only the shown text through here; the text they look for must already be
// free of both.
QString plain(QString text)
{
    return text.remove(QLatin1Char('&')).trimmed();
}

// Asks a main window for menuWidget() because menuBar() would create an empty bar where none
// exists. Other windows must hold the bar as a direct child; a null window gives null.
QMenuBar *menuBarOf(QWidget *window)
{
    if (auto *main = qobject_cast<QMainWindow *>(window))
        if (main->menuWidget())
            return qobject_cast<QMenuBar *>(main->menuWidget());
    return window ? window->findChild<QMenuBar *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

} // namespace

// Blocks without turning this process's event loop, so the child must not depend on being served
// by it. A child that fails to start leaves `output` untouched; one that outlasts the four minutes
// counts as failed, with what it printed so far in `output`.
bool relaunch(const QString &filter, QString *output, const QStringList &arguments)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(AppTest::RootVariable), AppTest::privateRoot());
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // Tests disabled by name are let in, so a test meant only for a second launch can stay out of
    // the ordinary run.
    child.start(QCoreApplication::applicationFilePath(),
                QStringList{QStringLiteral("--gtest_filter=") + filter,
                            QStringLiteral("--gtest_also_run_disabled_tests")} +
                    arguments);
    if (!child.waitForStarted(10000))
        return false;
    const bool finished = child.waitForFinished(240000);
    if (output)
        *output = QString::fromLocal8Bit(child.readAll());
    return finished && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
}

bool launchOnX(const QString &filter, const QString &root, const QString &display, bool leakChecks,
               QString *output)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(AppTest::RootVariable), root);
    env.insert(QStringLiteral("DISPLAY"), display);
    // The platform is forced to X11 and the Wayland display removed, so the child's windows come
    // up on `display` whatever session the parent runs in.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    // Later entries override earlier ones, so the additions go at the end: "a=1" without leak
    // checks becomes "a=1:strict_string_checks=0:detect_leaks=0". Without the variable nothing is
    // added.
    if (env.contains(QStringLiteral("ASAN_OPTIONS")))
        env.insert(QStringLiteral("ASAN_OPTIONS"),
                   env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":strict_string_checks=0") +
                       (leakChecks ? QString() : QStringLiteral(":detect_leaks=0")));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + filter,
                                                          QStringLiteral("--gtest_also_run_disabled_tests")});
    if (!child.waitForStarted(10000))
        return false;
    // The event loop turns meanwhile: the parent may serve the launch (a web server of its own).
    const bool finished = QTest::qWaitFor([&] { return child.state() == QProcess::NotRunning; }, 180000);
    if (!finished)
        child.kill();
    // Collects a killed child before its output is read; `finished` stays false, so the launch
    // still counts as failed.
    child.waitForFinished(5000);
    if (output)
        *output = QString::fromLocal8Bit(child.readAll());
    return finished && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
}

// `done` is called repeatedly between rounds of events, so it must bear being run many times.
bool waitFor(const std::function<bool()> &done, int ms)
{
    return QTest::qWaitFor(done, ms);
}

QList<QWidget *> visibleWindows()
{
    QList<QWidget *> windows;
    for (QWidget *window : QApplication::topLevelWidgets())
        if (window->isVisible())
            windows << window;
    return windows;
}

QWidget *subjectListWindow()
{
    QWidget *window = ClassListWindow::theClassListWindow().window();
    return window && window->isVisible() ? window : nullptr;
}

QList<KVQNoteWindow *> noteWindows()
{
    QList<KVQNoteWindow *> windows;
    for (QWidget *window : QApplication::topLevelWidgets())
        if (auto *note = qobject_cast<KVQNoteWindow *>(window); note && note->isVisible())
            windows << note;
    return windows;
}

// When another kind of window is active, such as a dialog, this falls back to the last visible
// note window in Qt's list.
KVQNoteWindow *frontNoteWindow()
{
    if (auto *active = qobject_cast<KVQNoteWindow *>(QApplication::activeWindow()))
        return active;
    const QList<KVQNoteWindow *> windows = noteWindows();
    return windows.isEmpty() ? nullptr : windows.last();
}

// `count` is the total of visible note windows, not of new ones: with one already open, pass 2 to
// wait for another.
KVQNoteWindow *waitForNoteWindow(int count, int ms)
{
    if (!waitFor([count] { return noteWindows().size() >= count; }, ms))
        return nullptr;
    return noteWindows().last();
}

// Real buttons win over other widgets with the same text; the second pass takes labels and widgets
// that expose a "title" property.
QWidget *findButton(QWidget *root, const QString &text)
{
    if (!root)
        return nullptr;
    for (QAbstractButton *button : root->findChildren<QAbstractButton *>())
        if (button->isVisible() && plain(button->text()) == text)
            return button;
    for (QWidget *widget : root->findChildren<QWidget *>()) {
        if (!widget->isVisible())
            continue;
        const QVariant title = widget->property("title");
        if (title.isValid() && plain(title.toString()) == text)
            return widget;
        if (auto *label = qobject_cast<QLabel *>(widget); label && plain(label->text()) == text)
            return label;
    }
    return nullptr;
}

QAction *menuItem(QWidget *window, const QStringList &path, QString *why)
{
    // The user reaches for the window's menu bar: the window comes to the front.
    if (window && QApplication::activeWindow() != window) {
        window->activateWindow();
        (void)QTest::qWaitForWindowActive(window, 2000); // the menu is used whether it came up or not
    }
    QMenuBar *bar = menuBarOf(window);
    if (!bar) {
        if (why)
            *why = QStringLiteral("the window has no menu bar");
        return nullptr;
    }
    QList<QAction *> actions = bar->actions();
    QAction *found = nullptr;
    for (qsizetype level = 0; level < path.size(); ++level) {
        found = nullptr;
        for (QAction *action : std::as_const(actions))
            if (action->isVisible() && plain(action->text()) == path.at(level)) {
                found = action;
                break;
            }
        if (!found) {
            // Names the path up to the level that failed: for File, Export, PDF with Export
            // missing, it reads "File > Export".
            if (why)
                *why = QStringLiteral("no menu item \"%1\"")
                           .arg(path.mid(0, level + 1).join(QLatin1String(" > ")));
            return nullptr;
        }
        if (level + 1 < path.size()) {
            QMenu *menu = found->menu();
            if (!menu) {
                if (why)
                    *why = QStringLiteral("\"%1\" is not a menu").arg(path.at(level));
                return nullptr;
            }
            // Opening the menu validates its items.
            emit menu->aboutToShow();
            // Read only after aboutToShow, since its handlers may add, hide or rename items. The
            // last item's own submenu is not opened.
            actions = menu->actions();
        }
    }
    return found;
}

// Triggering a disabled action does nothing, so that case is reported instead. The command's
// directly connected handlers run before this returns; one that opens a modal dialog holds the
// call until the dialog closes.
bool chooseMenu(QWidget *window, const QStringList &path, QString *why)
{
    QAction *action = menuItem(window, path, why);
    if (!action)
        return false;
    if (!action->isEnabled()) {
        if (why)
            *why = QStringLiteral("\"%1\" is disabled").arg(path.join(QLatin1String(" > ")));
        return false;
    }
    action->trigger();
    return true;
}

void click(QWidget *widget, QPoint at)
{
    if (!widget)
        return;
    // (-1, -1) stands for the middle: a widget of 100 by 30 is clicked at (49, 14).
    if (at == QPoint(-1, -1))
        at = widget->rect().center();
    QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, at);
}

void typeIntoNote(KVQNoteWindow *window, const QString &text)
{
    SpellCheckedTextView *view = window->page()->text();
    view->setFocus();
    typeText(view, text);
}

// The cursor rectangle sits at the character's left edge, in viewport coordinates; three pixels to
// the right falls inside the character. Nothing is scrolled, so the character must already be in
// view.
void clickCharacter(KVQNoteWindow *window, int index)
{
    SpellCheckedTextView *shown = window->page()->text();
    QTextCursor at(shown->document());
    at.setPosition(index);
    clickInWindow(window, shown->viewport()->mapToGlobal(shown->cursorRect(at).center() + QPoint(3, 0)));
}

// Returns the widget that got the click, so a caller can tell whether something covered the
// intended one. Where no child lies, the window itself is clicked.
QWidget *clickInWindow(QWidget *window, QPoint global)
{
    QWidget *target = window->childAt(window->mapFromGlobal(global));
    if (!target)
        target = window;
    QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, target->mapFromGlobal(global));
    return target;
}

void drag(QWidget *widget, QPoint from, QPoint to)
{
    // The pressed widget keeps the mouse: every move reaches it at the pointer's place relative to
    // where the widget is now (it may move under the pointer).
    const QPoint globalFrom = widget->mapToGlobal(from);
    const QPoint globalTo = widget->mapToGlobal(to);
    QTest::mousePress(widget, Qt::LeftButton, Qt::NoModifier, from);
    const int steps = 12;
    for (int i = 1; i <= steps; ++i) {
        // Multiplying before dividing makes the last step land exactly on the target: over 100
        // pixels, step 1 is at 8 and step 12 at 100.
        const QPoint global = globalFrom + (globalTo - globalFrom) * i / steps;
        const QPoint at = widget->mapFromGlobal(global);
        // No button changes during a move, but the left one is reported as held, which is how a
        // widget tells dragging from hovering.
        QMouseEvent move(QEvent::MouseMove, at, global, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(widget, &move);
        QTest::qWait(10); // the hand's pace: what follows the pointer on a timer runs between moves
    }
    QTest::mouseRelease(widget, Qt::LeftButton, Qt::NoModifier, widget->mapFromGlobal(globalTo));
}

void typeText(QWidget *widget, const QString &text)
{
    QTest::keyClicks(widget, text);
}

// The path is compared as plain text, so it must be spelled as the note's file URL gives it.
KVQNoteWindow *waitForNoteWindowOf(const QString &path, int ms)
{
    KVQNoteWindow *window = nullptr;
    waitFor(
        [&] {
            for (KVQNoteWindow *w : noteWindows())
                if (w->note() && w->note()->fileURL().toLocalFile() == path)
                    window = w;
            return window != nullptr;
        },
        ms);
    return window;
}

DocumentButton *pickerButton(const QString &title)
{
    for (QWidget *window : visibleWindows())
        for (DocumentButton *button : window->findChildren<DocumentButton *>())
            if (button->isVisible() && button->title() == title)
                return button;
    return nullptr;
}

// Visibility is not required, as clicking the button scrolls it into sight.
NoteButton *noteButtonNamed(QWidget *root, const QString &name)
{
    if (!root)
        return nullptr;
    // A button without a target was taken off its timeline and waits to be deleted.
    for (NoteButton *button : root->findChildren<NoteButton *>())
        if (button->target() && button->displayName() == name)
            return button;
    return nullptr;
}

void click(NoteButton *button)
{
    QWidget *view = button ? button->view() : nullptr;
    if (!view)
        return;
    // A button is where its view drew it.
    QPointer<NoteButton> guard(button);
    // The wait turns the event loop, which may delete the button, so the guard is checked both
    // during and after it.
    if (!QTest::qWaitFor([&] { return !guard || !guard->placedFrame().isEmpty(); }, 60000) || !guard)
        return;
    // As a user does: scrolled into sight first, then clicked where it is drawn.
    for (QWidget *up = view->parentWidget(); up; up = up->parentWidget()) {
        auto *area = qobject_cast<QScrollArea *>(up);
        QWidget *content = area ? area->widget() : nullptr;
        // Only the nearest area whose scrolled content holds the view counts. ensureVisible
        // expects content coordinates, hence the mapping from the view.
        if (content && (content == view || content->isAncestorOf(view))) {
            const QPoint centre = view->mapTo(content, button->geometry().center());
            area->ensureVisible(centre.x(), centre.y());
            break;
        }
    }
    // The geometry is in the view's own coordinates, so scrolling the view does not shift this
    // point.
    click(view, button->geometry().center());
}

std::string str(const QString &text)
{
    return text.toStdString();
}

} // namespace acceptance
