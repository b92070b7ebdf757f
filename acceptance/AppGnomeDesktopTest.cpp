// The application as a client of the GNOME desktop's own compositor (nested in a private X server,
// with the desktop portal and PipeWire), driven by the seat's real pointer and keyboard: the X
// server's devices, which the compositor takes for its own and routes to the surface under the
// pointer as it does a user's hand.
#include "AppDriver.h"
#include "AppTestSupport.h"
#include "NotePanes.h"

#include "AVRecorderDocumentView.h"
#include "AudioBarsController.h"
#include "AudioControls.h"
#include "GnomeScreenCastDesktop.h"
#include "KVQNoteWindow.h"
#include "NoteAudio.h"
#include "NotePage.h"
#include "NoteTransport.h"
#include "PulseButton.h"
#include "RecordingControls.h"
#include "SimpleVideoView.h"
#include "SpellCheckedTextView.h"
#include "UserDefaults.h"
#include "XDisplayHand.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEnterEvent>
#include <QGuiApplication>
#include <QHash>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPointer>
#include <QProcess>
#include <QTest>
#include <QToolTip>
#include <QWindow>

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>

using namespace AppTest;
using namespace acceptance;

namespace {

constexpr const char *kDesktopXVariable = "TQ_DESKTOP_X";

SimpleVideoView *videoPane(KVQNote *note)
{
    return note ? dynamic_cast<SimpleVideoView *>(note->panes().svv) : nullptr;
}

QString nameOf(QObject *object)
{
    if (!object)
        return QStringLiteral("(none)");
    QString name = QString::fromLatin1(object->metaObject()->className());
    if (!object->objectName().isEmpty())
        name += QLatin1Char('/') + object->objectName();
    if (auto *window = qobject_cast<QWindow *>(object); window && !window->title().isEmpty())
        name += QStringLiteral(" \"") + window->title() + QLatin1Char('"');
    return name;
}

// Every pointer and focus event that reaches the application's windows, in order, as the
// compositor delivered it; and the presses and releases on one widget.
class InputLog : public QObject
{
public:
    InputLog() { qApp->installEventFilter(this); }
    ~InputLog() override { qApp->removeEventFilter(this); }

    QStringList lines;
    QPointer<QWindow> hovered; // the window the pointer was last seen in, at hoveredAt
    QPoint hoveredAt;
    int moves = 0;
    QPointer<QWidget> watched;
    int watchedPresses = 0;
    int watchedReleases = 0;

    void note(const QString &line)
    {
        const QString stamped = QDateTime::currentDateTime().toString(QStringLiteral("hh:mm:ss.zzz ")) + line;
        lines << stamped;
        std::fprintf(stderr, "%s\n", qPrintable(stamped));
    }

protected:
    bool eventFilter(QObject *object, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        if (object->isWindowType()) {
            auto *window = static_cast<QWindow *>(object);
            switch (type) {
            case QEvent::Enter:
                hovered = window;
                hoveredAt = static_cast<QEnterEvent *>(event)->position().toPoint();
                ++moves;
                note(QStringLiteral("enter %1 at %2,%3")
                         .arg(nameOf(window))
                         .arg(hoveredAt.x())
                         .arg(hoveredAt.y()));
                break;
            case QEvent::Leave:
                if (hovered == window)
                    hovered = nullptr;
                note(QStringLiteral("leave %1").arg(nameOf(window)));
                break;
            case QEvent::MouseMove:
                hovered = window;
                hoveredAt = static_cast<QMouseEvent *>(event)->position().toPoint();
                ++moves;
                break;
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonRelease:
            case QEvent::MouseButtonDblClick: {
                const QPoint at = static_cast<QMouseEvent *>(event)->position().toPoint();
                note(QStringLiteral("%1 %2 at %3,%4")
                         .arg(type == QEvent::MouseButtonPress     ? QStringLiteral("press")
                              : type == QEvent::MouseButtonRelease ? QStringLiteral("release")
                                                                   : QStringLiteral("double click"))
                         .arg(nameOf(window))
                         .arg(at.x())
                         .arg(at.y()));
                break;
            }
            case QEvent::FocusIn:
            case QEvent::FocusOut:
                note(QStringLiteral("%1 %2").arg(type == QEvent::FocusIn ? "focus in" : "focus out",
                                                 nameOf(window)));
                break;
            case QEvent::Expose:
                if (window->isExposed())
                    note(QStringLiteral("exposed %1").arg(nameOf(window)));
                break;
            case QEvent::Show:
                note(QStringLiteral("shown %1").arg(nameOf(window)));
                break;
            case QEvent::Hide:
                note(QStringLiteral("hidden %1").arg(nameOf(window)));
                break;
            default:
                break;
            }
        } else if (object == watched) {
            if (type == QEvent::MouseButtonPress) {
                ++watchedPresses;
                note(QStringLiteral("the watched widget takes a press"));
            } else if (type == QEvent::MouseButtonRelease) {
                ++watchedReleases;
                note(QStringLiteral("the watched widget takes a release"));
            }
        }
        return QObject::eventFilter(object, event);
    }
};

// The place on the output of `widget`'s top-level window's contents, found by looking for what
// the window draws in the compositor's picture of the output; nullopt when it is not there.
std::optional<QPoint> contentsOnOutput(QWidget *widget, XDisplayHand &hand)
{
    QWidget *window = widget->window();
    const QImage drawn = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QImage screen = hand.grab();
    if (drawn.isNull() || screen.isNull())
        return std::nullopt;
    // Points on a grid over the window; a place matches where nearly all of them are the same
    // colour (a caret, a level meter and the like may differ).
    QList<QPoint> samples;
    for (int y = 2; y < drawn.height() - 2; y += std::max(1, drawn.height() / 24))
        for (int x = 2; x < drawn.width() - 2; x += std::max(1, drawn.width() / 24))
            samples << QPoint(x, y);
    const auto same = [](QRgb a, QRgb b) {
        return std::abs(qRed(a) - qRed(b)) <= 8 && std::abs(qGreen(a) - qGreen(b)) <= 8 &&
               std::abs(qBlue(a) - qBlue(b)) <= 8;
    };
    // The place where the fewest differ, if that is nearly all of them.
    qsizetype fewest = samples.size() / 20 + 1;
    std::optional<QPoint> best;
    for (int oy = 0; oy + drawn.height() <= screen.height(); ++oy) {
        for (int ox = 0; ox + drawn.width() <= screen.width(); ++ox) {
            qsizetype misses = 0;
            for (const QPoint &p : std::as_const(samples)) {
                if (!same(drawn.pixel(p), screen.pixel(ox + p.x(), oy + p.y())) && ++misses >= fewest)
                    break;
            }
            if (misses < fewest) {
                fewest = misses;
                best = QPoint(ox, oy);
            }
        }
    }
    return best;
}

// A user at the desktop: the seat's pointer and keyboard.
class Desktop
{
public:
    Desktop() : hand(qEnvironmentVariable(kDesktopXVariable)) {}

    XDisplayHand hand;
    InputLog log;
    QPoint pointer;                   // where the pointer was last moved to on the output
    QHash<QWindow *, QPoint> origins; // windows' places on the output, as the pointer found them

    bool moveTo(QPoint at)
    {
        pointer = at;
        return hand.moveTo(at);
    }

    // Where `widget`'s middle is on the output, once its window is drawn there.
    std::optional<QPoint> middleOf(QWidget *widget)
    {
        const QPoint inWindow = widget->mapTo(widget->window(), widget->rect().center());
        if (const auto known = origins.constFind(widget->window()->windowHandle());
            known != origins.constEnd())
            return *known + inWindow;
        std::optional<QPoint> origin;
        if (!waitFor([&] { return (origin = contentsOnOutput(widget, hand)).has_value(); }, 60000))
            return std::nullopt;
        return *origin + inWindow;
    }

    // Moves the pointer onto `widget`'s middle and waits until its window has seen it arrive
    // there. Where the window lies is first found in the output's picture, then told exactly by
    // where the window sees the pointer.
    bool pointTo(QWidget *widget, QString *why)
    {
        std::optional<QPoint> target = middleOf(widget);
        if (!target) {
            *why = QStringLiteral("the window of %1 is not on the output").arg(nameOf(widget));
            return false;
        }
        QWindow *window = widget->window()->windowHandle();
        const QPoint inWindow = widget->mapTo(widget->window(), widget->rect().center());
        // The desktop may still move a window it has just shown after its picture was taken, and
        // a window another one closed over may tell of the pointer late, from where it was: the
        // pointer then comes into another window or none, and the window is looked for again.
        for (int step = 0, misses = 0; step < 4; ++step) {
            log.note(QStringLiteral("pointer to %1 at %2,%3 on the output")
                         .arg(nameOf(widget))
                         .arg(target->x())
                         .arg(target->y()));
            const int before = log.moves;
            if (*target == pointer)
                moveTo(*target + QPoint(1, 1));
            if (!moveTo(*target)) {
                *why = QStringLiteral("the pointer cannot be moved");
                return false;
            }
            const bool arrived = waitFor([&] { return log.moves > before && log.hovered == window; }, 5000);
            if (!arrived && log.hovered != window && ++misses < 10) {
                origins.remove(window);
                target = middleOf(widget);
                if (!target) {
                    *why = QStringLiteral("the window of %1 is not on the output").arg(nameOf(widget));
                    return false;
                }
                --step;
                continue;
            }
            if (!arrived && !waitFor([&] { return log.moves > before && log.hovered == window; }, 60000)) {
                *why = QStringLiteral("the pointer did not arrive in the window of %1 (last seen in %2; "
                                      "aimed at %3,%4 on the output for %5,%6 in a window of %7x%8)")
                           .arg(nameOf(widget), nameOf(log.hovered))
                           .arg(target->x())
                           .arg(target->y())
                           .arg(inWindow.x())
                           .arg(inWindow.y())
                           .arg(widget->window()->width())
                           .arg(widget->window()->height());
                return false;
            }
            origins.insert(window, *target - log.hoveredAt);
            if (log.hoveredAt == inWindow)
                return true;
            target = *target - log.hoveredAt + inWindow;
        }
        *why = QStringLiteral("the pointer did not arrive at %1 (last seen at %2,%3)")
                   .arg(nameOf(widget))
                   .arg(log.hoveredAt.x())
                   .arg(log.hoveredAt.y());
        return false;
    }

    bool clickHere()
    {
        log.note(QStringLiteral("click"));
        return hand.press() && hand.release();
    }
};

// A new note of the kind the picker's button with that title makes: Ctrl+N, then a click on it.
KVQNote *newNoteByPointer(Desktop &desktop, const QString &title, QString *why)
{
    const int before = int(openNotes().size());
    QWidget *list = subjectListWindow();
    if (!list) {
        *why = QStringLiteral("no subject list");
        return nullptr;
    }
    if (!waitFor([&] { return QGuiApplication::focusWindow() == list->windowHandle(); }, 60000)) {
        *why = QStringLiteral("the subject list has not the keyboard");
        return nullptr;
    }
    desktop.log.note(QStringLiteral("ctrl+n"));
    desktop.hand.typeKeys({QStringLiteral("ctrl+n")});
    QWidget *picker = controller()->documentSelector()->window();
    if (!waitFor([&] { return picker->isVisible() && picker->windowHandle()->isExposed(); }, 60000)) {
        *why = QStringLiteral("Ctrl+N showed no note picker");
        return nullptr;
    }
    QWidget *button = nullptr;
    for (DocumentButton *b : controller()->documentSelector()->buttons())
        if (b->title() == title)
            button = b;
    if (!button) {
        *why = QStringLiteral("the picker has no ") + title;
        return nullptr;
    }
    if (!desktop.pointTo(button, why) || !desktop.clickHere())
        return nullptr;
    if (!waitFor([before] { return openNotes().size() > before; }, 60000)) {
        *why = QStringLiteral("the picker's click made no note");
        return nullptr;
    }
    return openNotes().constLast();
}

// The X key names that type `text` (lower-case letters, digits and spaces).
QStringList keysFor(const QString &text)
{
    QStringList keys;
    for (const QChar c : text)
        keys << (c == QLatin1Char(' ') ? QStringLiteral("space") : QString(c));
    return keys;
}

QMessageBox *qualityNotice()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *box = qobject_cast<QMessageBox *>(w);
            box && box->isVisible() && box->objectName() == QLatin1String("firstHQRecording"))
            return box;
    return nullptr;
}

// The take a click on Record began: the quality notice or the desktop's dialog is up.
bool takeBegun(SimpleVideoView *pane)
{
    return qualityNotice() != nullptr || pane->isRecording();
}

// The desktop's own dialog (the portal's) has the keyboard: none of the application's windows has.
bool desktopDialogUp(SimpleVideoView *pane)
{
    return pane->isRecording() && QGuiApplication::focusWindow() == nullptr;
}

class Scenario
{
public:
    Desktop desktop;
    KVQNote *note = nullptr;
    SimpleVideoView *pane = nullptr;

    bool setUp(QString *why)
    {
        if (!desktop.hand.isOpen()) {
            *why = QStringLiteral("no X server in ") + QString::fromLatin1(kDesktopXVariable);
            return false;
        }
        if (!waitFor([] { return subjectListWindow() != nullptr; })) {
            *why = QStringLiteral("no subject list");
            return false;
        }
        note = newNoteByPointer(desktop, QStringLiteral("Screen Recording"), why);
        if (!note)
            return false;
        pane = videoPane(note);
        if (!pane || !pane->recordButton()) {
            *why = QStringLiteral("no record button");
            return false;
        }
        desktop.log.watched = pane->recordButton();
        if (!QTest::qWaitForWindowExposed(windowOf(note))) {
            *why = QStringLiteral("the note's window was not shown");
            return false;
        }
        return true;
    }

    QString report() const
    {
        return QStringLiteral("presses on Record %1, releases %2\n%3")
            .arg(desktop.log.watchedPresses)
            .arg(desktop.log.watchedReleases)
            .arg(desktop.log.lines.join(QLatin1Char('\n')));
    }

    // One click on Record; true once the take has begun.
    bool clickRecordOnce(QString *why, bool pointFirst = true)
    {
        if (pointFirst && !desktop.pointTo(pane->recordButton(), why))
            return false;
        desktop.clickHere();
        if (!waitFor([&] { return takeBegun(pane); }, 60000)) {
            *why = QStringLiteral("one click on Record began no take");
            return false;
        }
        desktop.log.note(QStringLiteral("take begun: notice %1").arg(qualityNotice() != nullptr));
        return true;
    }

    // Once the desktop's dialog has the keyboard, Escape there: the take ends without a file and
    // the pane is ready to record again.
    bool backOutOfTheDesktopsDialog(QString *why)
    {
        const auto ended = [&] { return !pane->isRecording() && pane->recordButton()->isEnabled(); };
        QElapsedTimer spent;
        spent.start();
        for (;;) {
            if (!waitFor([&] { return desktopDialogUp(pane); },
                         int(std::max<qint64>(0, 60000 - spent.elapsed())))) {
                *why = QStringLiteral("the desktop's dialog did not take the keyboard");
                return false;
            }
            // The dialog takes keys once it is drawn, a moment after it has the keyboard (nothing
            // more happens meanwhile that the application could see). On a busy machine the
            // keyboard may still go back to the note before the dialog is up: a user whose Escape
            // was lost so presses it again, with the dialog in front.
            QTest::qWait(500);
            if (!desktopDialogUp(pane) && spent.elapsed() < 60000)
                continue;
            desktop.log.note(QStringLiteral("escape"));
            desktop.hand.typeKeys({QStringLiteral("Escape")});
            if (waitFor(ended, 5000))
                break;
            if (spent.elapsed() > 60000) {
                *why = QStringLiteral("Escape in the desktop's dialog did not end the take");
                return false;
            }
        }
        if (!pane->playList().isEmpty()) {
            *why = QStringLiteral("backing out of the desktop's dialog left a take");
            return false;
        }
        return true;
    }
};

} // namespace

// The user opens a screen-recording note, goes to Record and clicks it once: the take begins with
// the one-time quality notice, closed by one click on its OK as soon as it shows; the desktop's own
// dialog comes up, and the user backs out of it. One more click on Record brings the dialog back at once.
TEST(AppGnomeDesktopTest, DISABLED_RecordClickedOnceAfterTheWindowAppears)
{
    UserDefaults::standard().removeObjectForKey(QStringLiteral("firstHQRecording"));
    Scenario s;
    QString why;
    ASSERT_TRUE(s.setUp(&why)) << str(why);
    ASSERT_TRUE(s.clickRecordOnce(&why)) << str(why) << "\n" << str(s.report());
    QMessageBox *notice = qualityNotice();
    ASSERT_TRUE(notice) << "the take began without the quality notice";
    EXPECT_FALSE(s.pane->recordButton()->isEnabled()) << "Stop is offered while nothing is recorded";
    // The user clicks its OK as soon as it is drawn, once: the notice must already be where it
    // stays.
    QAbstractButton *ok = notice->button(QMessageBox::Ok);
    ASSERT_TRUE(ok);
    ASSERT_TRUE(waitFor([&] { return notice->windowHandle() && notice->windowHandle()->isExposed(); }, 60000))
        << "the notice was not shown";
    ASSERT_TRUE(s.desktop.pointTo(ok, &why)) << str(why) << "\n" << str(s.report());
    s.desktop.clickHere();
    ASSERT_TRUE(waitFor([] { return qualityNotice() == nullptr; }, 60000))
        << "one click on OK did not close the notice\n"
        << str(s.report());
    ASSERT_TRUE(s.backOutOfTheDesktopsDialog(&why)) << str(why) << "\n" << str(s.report());

    ASSERT_TRUE(s.clickRecordOnce(&why)) << str(why) << "\n" << str(s.report());
    EXPECT_EQ(qualityNotice(), nullptr) << "the one-time notice came again";
    ASSERT_TRUE(s.backOutOfTheDesktopsDialog(&why)) << str(why) << "\n" << str(s.report());
    EXPECT_EQ(s.desktop.log.watchedPresses, 2) << str(s.report());
}

// The user picks another quality from its pop-up, rests on Record until its tool tip shows, and
// clicks once.
TEST(AppGnomeDesktopTest, DISABLED_RecordClickedOnceAfterAPopUpUnderItsToolTip)
{
    UserDefaults::standard().setDoubleForKey(0, QStringLiteral("firstHQRecording"));
    Scenario s;
    QString why;
    ASSERT_TRUE(s.setUp(&why)) << str(why);
    QComboBox *quality = s.pane->previewView() ? s.pane->previewView()->videoQualityPopup() : nullptr;
    ASSERT_TRUE(quality && quality->isVisible() && quality->count() >= 2);
    ASSERT_TRUE(s.desktop.pointTo(quality, &why)) << str(why);
    s.desktop.clickHere();
    ASSERT_TRUE(waitFor(
        [&] {
            return quality->view()->isVisible() && quality->view()->window()->windowHandle()->isExposed();
        },
        60000))
        << "the pop-up did not open\n"
        << str(s.report());
    const int other = quality->currentIndex() == 0 ? 1 : 0;
    // A stand-in widget over the other item, to point at its middle.
    QWidget item(quality->view()->viewport());
    item.setGeometry(quality->view()->visualRect(quality->model()->index(other, 0)));
    item.setAttribute(Qt::WA_TransparentForMouseEvents);
    item.show();
    ASSERT_TRUE(s.desktop.pointTo(&item, &why)) << str(why);
    s.desktop.clickHere();
    ASSERT_TRUE(waitFor([&] { return !quality->view()->isVisible(); }, 60000)) << "the pop-up stayed";
    EXPECT_EQ(quality->currentIndex(), other);

    ASSERT_TRUE(s.desktop.pointTo(s.pane->recordButton(), &why)) << str(why);
    // The hand comes to rest on the button: one more small move, which starts the tool tip's time.
    s.desktop.moveTo(s.desktop.pointer + QPoint(1, 0));
    ASSERT_TRUE(waitFor([] { return QToolTip::isVisible(); }, 60000)) << "Record shows no tool tip";
    ASSERT_TRUE(s.clickRecordOnce(&why, false)) << str(why) << "\n" << str(s.report());
    ASSERT_TRUE(s.backOutOfTheDesktopsDialog(&why)) << str(why) << "\n" << str(s.report());
}

// The user opens the welcome tour from the Help menu with the pointer and clicks its Next as soon
// as the tour is drawn, once: the tour is already where it stays, and the click goes to page two.
// Then Done, clicked once, ends it.
TEST(AppGnomeDesktopTest, DISABLED_TheWelcomeTourTakesAClickAsItAppears)
{
    Desktop desktop;
    ASSERT_TRUE(desktop.hand.isOpen()) << "no X server in " << kDesktopXVariable;
    ASSERT_TRUE(waitFor([] { return subjectListWindow() != nullptr; }));
    QWidget *list = subjectListWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(list));
    QMenu *help = nullptr;
    QAction *tourItem = menuBarItem(menuBarOf(list), QStringLiteral("welcomeToWharlowModal:"), &help);
    ASSERT_TRUE(tourItem && help);
    QMenuBar *bar = menuBarOf(list);

    // The tour runs its own event loop; the walk goes on inside it.
    QString why;
    bool walked = false;
    whenModal(
        [&](QWidget *tour) {
            const auto buttonSaying = [tour](const QString &text) -> QAbstractButton * {
                for (auto *button : tour->findChildren<QAbstractButton *>())
                    if (button->isVisible() && button->text() == text)
                        return button;
                return nullptr;
            };
            if (!waitFor([&] { return tour->windowHandle() && tour->windowHandle()->isExposed(); }, 60000)) {
                why = QStringLiteral("the tour was not shown");
            } else if (QAbstractButton *next = buttonSaying(QStringLiteral("Next")); !next) {
                why = QStringLiteral("the tour has no Next");
            } else if (desktop.pointTo(next, &why)) {
                desktop.clickHere();
                if (!waitFor([&] { return buttonSaying(QStringLiteral("Done")) != nullptr; }, 60000)) {
                    why = QStringLiteral("one click on Next did not turn the page");
                } else if (desktop.pointTo(buttonSaying(QStringLiteral("Done")), &why)) {
                    desktop.clickHere();
                    if (!waitFor([&] { return !tour->isVisible(); }, 60000))
                        why = QStringLiteral("one click on Done did not end the tour");
                    else
                        walked = true;
                }
            }
            if (tour->isVisible())
                tour->close();
        },
        "WelcomeTour", 120000);

    // Help in the menu bar, then its Welcome Tour item, each clicked once by the pointer (stand-in
    // widgets mark the items to point at).
    QWidget helpTitle(bar);
    helpTitle.setGeometry(bar->actionGeometry(help->menuAction()));
    helpTitle.setAttribute(Qt::WA_TransparentForMouseEvents);
    helpTitle.show();
    ASSERT_TRUE(desktop.pointTo(&helpTitle, &why)) << str(why);
    desktop.clickHere();
    ASSERT_TRUE(waitFor([&] { return help->isVisible() && help->windowHandle()->isExposed(); }, 60000))
        << "the Help menu did not open\n"
        << str(desktop.log.lines.join(QLatin1Char('\n')));
    QWidget tourLine(help);
    tourLine.setGeometry(help->actionGeometry(tourItem));
    tourLine.setAttribute(Qt::WA_TransparentForMouseEvents);
    tourLine.show();
    ASSERT_TRUE(desktop.pointTo(&tourLine, &why)) << str(why);
    desktop.clickHere();
    ASSERT_TRUE(waitFor([&] { return walked || !why.isEmpty(); }, 180000)) << "the tour did not come";
    EXPECT_TRUE(walked) << str(why) << "\n" << str(desktop.log.lines.join(QLatin1Char('\n')));
}

// The user of an audio note clicks the page and types, and clicks Record and Stop with the
// pointer between the words, the take on the desktop's own sound server: every word lands in the
// note, and the page keeps the keyboard. The second take's Stop is clicked with the silence notice
// up beside the bar.
TEST(AppGnomeDesktopTest, DISABLED_TypingBetweenClicksOnRecordAndStopIsAllKept)
{
    UserDefaults::standard().removeObjectForKey(QStringLiteral("SelectionDialog")); // the first take ever
    Desktop desktop;
    ASSERT_TRUE(desktop.hand.isOpen()) << "no X server in " << kDesktopXVariable;
    ASSERT_TRUE(waitFor([] { return subjectListWindow() != nullptr; }));
    QString why;
    KVQNote *note = newNoteByPointer(desktop, QStringLiteral("Record Audio"), &why);
    ASSERT_TRUE(note) << str(why);
    KVQNoteWindow *window = windowOf(note);
    ASSERT_TRUE(window && QTest::qWaitForWindowExposed(window));
    AudioBarsController *bars = window->bars();
    SpellCheckedTextView *text = window->page()->text();
    QWidget *record = bars->audio()->findChild<QWidget *>(QStringLiteral("recordSimple"));
    ASSERT_TRUE(record);
    const auto report = [&] { return str(desktop.log.lines.join(QLatin1Char('\n'))); };

    // A mark in the middle of the page's part that the window shows, below the few words: a click
    // there puts the caret after them.
    QWidget pageMark(text->viewport());
    pageMark.setAttribute(Qt::WA_TransparentForMouseEvents);
    const auto clickThePage = [&] {
        const QRect shown = text->viewport()->visibleRegion().boundingRect();
        pageMark.setGeometry(QRect(shown.center() - QPoint(2, 2), QSize(4, 4)));
        pageMark.show();
        const bool pointed = desktop.pointTo(&pageMark, &why);
        pageMark.hide();
        return pointed && desktop.clickHere();
    };
    const auto type = [&](const QString &word) {
        desktop.log.note(QStringLiteral("typing \"%1\"").arg(word));
        desktop.hand.typeKeys(keysFor(word));
        return waitFor([&] { return note->plainText().contains(word.trimmed()); }, 60000);
    };
    // A take; with `untilNotice`, it runs until the silence notice is up beside the bar (nothing
    // plays into the desktop's microphone) before Stop is clicked.
    const auto take = [&](const QString &during, bool untilNotice) {
        if (!desktop.pointTo(record, &why) || !desktop.clickHere())
            return false;
        if (!waitFor([&] { return bars->isRecording(); }, 60000)) {
            why = QStringLiteral("one click on Record began no take");
            return false;
        }
        if (!type(during)) {
            why = QStringLiteral("\"%1\" typed during the take was lost").arg(during);
            return false;
        }
        if (!waitFor([&] { return bars->recordTime() > 0.3f; }, 60000)) {
            why = QStringLiteral("the take recorded nothing");
            return false;
        }
        if (untilNotice && !waitFor([&] { return bars->recorder()->silenceNotice() != nullptr; }, 60000)) {
            const NoteTransport::RecordingState state = note->transport()->recordingState();
            why =
                QStringLiteral("a silent take showed no notice (level %1, %2 silent buffers, %3 with sound)")
                    .arg(state.level)
                    .arg(state.zeroBuffers)
                    .arg(state.soundBuffers);
            return false;
        }
        QWidget *stop = bars->recorder()->stopButton();
        if (!desktop.pointTo(stop, &why) || !desktop.clickHere())
            return false;
        if (!waitFor([&] { return !bars->isRecording(); }, 60000)) {
            why = QStringLiteral("one click on Stop did not stop");
            return false;
        }
        return true;
    };

    ASSERT_TRUE(clickThePage()) << str(why) << "\n" << report();
    ASSERT_TRUE(type(QStringLiteral("a1 "))) << "\"a1\" typed at the page was lost\n" << report();
    ASSERT_TRUE(take(QStringLiteral("b2 "), false)) << str(why) << "\n" << report();
    ASSERT_TRUE(type(QStringLiteral("c3 "))) << "\"c3\" typed after Stop was lost\n" << report();
    ASSERT_TRUE(take(QStringLiteral("d4 "), true)) << str(why) << "\n" << report();
    ASSERT_TRUE(clickThePage()) << str(why) << "\n" << report();
    ASSERT_TRUE(type(QStringLiteral("e5"))) << "\"e5\" typed at the page was lost\n" << report();

    EXPECT_EQ(note->plainText().simplified(), QStringLiteral("a1 b2 c3 d4 e5"));
    EXPECT_EQ(note->audio().audioFullPaths().size(), 2);
    EXPECT_EQ(QApplication::focusWidget(), text) << "the page lost the keyboard";
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "an alert came up";
}

// The application on the GNOME desktop's own compositor, clicked by the desktop's pointer: one click
// on a screen-recording note's Record begins the take, right after the window appears, after a
// pop-up was used and under the button's tool tip; one click on a notice's OK or on the welcome
// tour's buttons lands as soon as the window shows; words typed between clicks on an audio note's
// Record and Stop all reach the page.
TEST(AppGnomeDesktopTest, OneClickLandsOnRecordAndOnEachWindowAsItAppears)
{
    GnomeScreenCastDesktop desktop(QSize(1600, 1000), 48000);
    QString why;
    if (!desktop.start(&why))
        GTEST_SKIP() << "no private GNOME desktop for the application: " << str(why);
    QProcessEnvironment environment = desktop.clientEnvironment();
    environment.remove(QString::fromLatin1(RootVariable));
    environment.insert(QStringLiteral("TQ_ACCEPTANCE_CHILD"), QStringLiteral("1"));
    environment.insert(QString::fromLatin1(SoundServerVariable), QStringLiteral("1"));
    environment.insert(QString::fromLatin1(kDesktopXVariable), desktop.xDisplay());
    // The child makes its private folders under this one; its sockets' paths must stay short.
    environment.insert(QStringLiteral("TMPDIR"), QStringLiteral("/tmp"));
    for (const char *walk :
         {"RecordClickedOnceAfterTheWindowAppears", "RecordClickedOnceAfterAPopUpUnderItsToolTip",
          "TheWelcomeTourTakesAClickAsItAppears", "TypingBetweenClicksOnRecordAndStopIsAllKept"}) {
        SCOPED_TRACE(walk);
        QProcess child;
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(
            QCoreApplication::applicationFilePath(),
            {QStringLiteral("--gtest_filter=AppGnomeDesktopTest.DISABLED_") + QString::fromLatin1(walk),
             QStringLiteral("--gtest_also_run_disabled_tests")});
        ASSERT_TRUE(child.waitForStarted(20000));
        const bool ended = QTest::qWaitFor([&] { return child.state() == QProcess::NotRunning; }, 400000);
        if (!ended) {
            child.kill();
            child.waitForFinished(5000);
        }
        const QString output = QString::fromLocal8Bit(child.readAll());
        EXPECT_TRUE(ended) << "the walk did not end";
        EXPECT_EQ(child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1, 0)
            << str(output.right(8000));
        EXPECT_TRUE(output.contains(QLatin1String("[  PASSED  ] 1 test"))) << str(output.right(8000));
    }
}
