/*
 * Runs the actions of the new-note picker against a fake factory and a fake window, and checks
 * what each one asks for. The link between selector and factory is the shared NewNoteRequest: an
 * action sets its flags there, calls the factory, and must have cleared the flags by the time it
 * returns. The fakes therefore copy the request during the call, and the tests look at it again
 * afterwards.
 */
#include "DocumentSelector.h"

#include "ClassList.h"
#include "DocumentSelectorDelegate.h"
#include "NewNoteRequest.h"
#include "NoteDocumentFactory.h"
#include "OrganizerTestSupport.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

// The request as the note sees it while it is made: subject, then one letter per set flag.
QString snapshot(const NewNoteRequest &r)
{
    // The order of letters is fixed here, whatever order the flags were set in: a screen
    // recording, with both video and screen set, reads "/S.syllabind|VS". With no flags, the
    // subject and the bar remain.
    QString flags;
    flags += r.textOnly ? "T" : "";
    flags += r.offlineBook ? "O" : "";
    flags += r.videoRecording ? "V" : "";
    flags += r.screenRecording ? "S" : "";
    flags += r.web ? "W" : "";
    flags += r.universal ? "U" : "";
    flags += r.importing ? "I" : "";
    return r.subject + "|" + flags;
}

class FakeFactory : public NoteDocumentFactory
{
public:
    bool newDocument() override
    {
        // Recorded during the call, because the flags are gone once the action returns.
        calls << "new " + snapshot(NewNoteRequest::shared());
        return answer;
    }
    bool openFile(const QString &path) override
    {
        calls << "open " + path + " " + snapshot(NewNoteRequest::shared());
        return answer;
    }
    QStringList calls;
    // False plays a factory that refuses to make or open the note.
    bool answer = true;
};

// Stands in for the picker's window: it answers each file panel with `chosen`, where an empty
// string means Cancel, and counts the other requests.
class FakeWindow : public DocumentSelectorDelegate
{
public:
    QString loadFileWithInstructionsExtensions(const QString &title, const QStringList &extensions) override
    {
        panels << title + " " + extensions.join(",");
        return chosen;
    }
    void orderOut() override { ++orderedOut; }
    void showVideoURLWindow() override { ++videoWindows; }
    QString chosen;
    QStringList panels;
    int orderedOut = 0, videoWindows = 0;
};

struct Case
{
    const char *button;
    void (DocumentSelector::*action)();
    const char *chosen; // file picked in the open panel, "" for Cancel
    const char *call;   // what the factory saw, "" for no call
    bool pickerOut;
    // False where the subject must survive the action, as after a cancelled panel, when the picker
    // is still up for another choice.
    bool subjectCleared;
};

TEST(DocumentSelectorTest, EachButtonSetsItsFlagsOnlyWhileTheNoteIsMade)
{
    // A cancelled import reaches no factory and leaves the picker and subject alone. The video URL
    // row puts the picker away without a factory call, and closing the window clears the subject
    // without ordering the picker out again.
    const Case cases[] = {
        {"Record Audio", &DocumentSelector::tonequill, "", "new /S.syllabind|", true, true},
        {"Import Audio", &DocumentSelector::importAudioForNote, "/a.m4a", "open /a.m4a /S.syllabind|", true,
         true},
        {"Import Audio cancelled", &DocumentSelector::importAudioForNote, "", "", false, false},
        {"Basic Note", &DocumentSelector::scrivlet, "", "new /S.syllabind|T", true, true},
        {"Screen Recording", &DocumentSelector::startScreenRecording, "", "new /S.syllabind|VS", true, true},
        {"Record Video", &DocumentSelector::reelquistRecording, "", "new /S.syllabind|V", true, true},
        {"Import Video File", &DocumentSelector::reelquist, "/v.mov", "open /v.mov /S.syllabind|I", true,
         true},
        {"Import Video File cancelled", &DocumentSelector::reelquist, "", "", false, false},
        {"Import Video URL", &DocumentSelector::videoURL, "", "", true, true},
        {"Note for Web Research", &DocumentSelector::linkery, "", "new /S.syllabind|W", true, true},
        {"Import PDF or eBook", &DocumentSelector::folianne, "/r.pdf", "open /r.pdf /S.syllabind|I", true,
         true},
        {"Import PDF or eBook cancelled", &DocumentSelector::folianne, "", "", false, false},
        {"Note for Offline Reading", &DocumentSelector::offlineFolianne, "", "new /S.syllabind|O", true,
         true},
        {"Universal Note", &DocumentSelector::omnifold, "", "new /S.syllabind|U", true, true},
        {"Cancel", &DocumentSelector::windowWillClose, "", "", false, true},
    };
    // The same expectations hold when the factory refuses: the picker still goes away, and flags
    // and subject are still cleared.
    for (const bool refused : {false, true}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.button) + (refused ? " (refused)" : ""));
            FakeFactory factory;
            factory.answer = !refused;
            FakeWindow window;
            window.chosen = c.chosen;
            DocumentSelector selector(&factory);
            selector.setDelegate(&window);
            // The request is shared by the whole process, so the subject is set anew for each row
            // and cleared at the end, as the cancelled rows leave it behind.
            NewNoteRequest::shared().subject = "/S.syllabind";

            (selector.*c.action)();

            // An empty `call` has to become an empty list; a list holding one empty string would
            // not compare equal to no calls.
            EXPECT_EQ(factory.calls, QString(c.call).isEmpty() ? QStringList() : QStringList{c.call});
            EXPECT_EQ(window.orderedOut, c.pickerOut ? 1 : 0);
            // Whatever happened, no flag outlives the call.
            EXPECT_EQ(snapshot(NewNoteRequest::shared()),
                      QString(c.subjectCleared ? "" : "/S.syllabind") + "|");
            NewNoteRequest::shared().subject.clear();
        }
    }
}

TEST(DocumentSelectorTest, PanelsAndImportsReloadTheOpenSubject)
{
    OrganizerHome home;
    QDir(home.docs).mkpath("S.syllabind");
    ClassList list(home.docs, home.defaults.get());
    list.setProjPath(home.docs + "/S.syllabind");
    // Attached after the subject is set, so only requests made by the actions below are counted.
    QSignalSpy reloads(&list, &ClassList::projReloadRequested);
    FakeFactory factory;
    FakeWindow window;
    DocumentSelector selector(&factory);
    selector.setDelegate(&window);
    selector.setClassList(&list);

    selector.reelquist(); // cancelled: still reloads
    // Stays set for the audio import as well; the fake window does not compare the file with the
    // extensions asked for.
    window.chosen = "/r.epub";
    selector.folianne();
    selector.importAudioForNote();
    // Three actions make exactly two reload requests between them, so not every one adds its own.
    EXPECT_EQ(reloads.count(), 2);
    // Compares titles, extensions and order; the cancelled video import is listed too, since its
    // panel was shown.
    EXPECT_EQ(window.panels,
              (QStringList{"Select a video file to import mpg,mov,m4v,flv,mpeg,mp4",
                           "Select a PDF or ePub book to import pdf,epub,ibooks",
                           "Select an audio file to import mp3,mp4,m4a,m4b,wav,aac,m4p,3gp,caf"}));
    selector.videoURL();
    EXPECT_EQ(window.videoWindows, 1);
}

} // namespace
