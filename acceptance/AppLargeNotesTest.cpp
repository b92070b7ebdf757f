// Notes from elsewhere at any size, opened in the running application: thousands of photos show
// with views only for those on screen; a list of many missing recordings opens and the bar says how
// many cannot be played, the one the sister folder holds put back; a note file without its property
// list is refused with the reason.
#include "AppDriver.h"
#include "AppTestSupport.h"

#include "AudioBarsController.h"
#include "AudioControls.h"
#include "NoteAudio.h"
#include "NotePage.h"
#include "NoteTransport.h"
#include "PhotoBackground.h"
#include "PhotoManager.h"
#include "PropertyList.h"
#include "TarLibrary.h"
#include "UserFolders.h"

#include <QImage>
#include <QLabel>
#include <QTemporaryDir>

using namespace AppTest;
using namespace acceptance;

namespace {

using AppLargeNotesTest = AppFixture;

// A note file made by our own writer from `list` and the files of `extra` (name, bytes).
bool writeNote(const QString &note, const QVariantMap &list,
               const QList<std::pair<QString, QByteArray>> &extra = {})
{
    // The list and the extra files are gathered in a temporary folder of their own, so the archive
    // holds nothing else; the folder goes away on return, when the note is already written.
    QTemporaryDir work;
    if (!work.isValid() ||
        !PropertyList::writeFile(work.filePath(QStringLiteral("5B2E0C7A-1D4F-4E8B-9A3C-6F7D2E1B0A94.xml")),
                                 list))
        return false;
    for (const auto &[name, bytes] : extra)
        if (!writeBytes(work.filePath(name), bytes))
            return false;
    return TarLibrary::tarFolderTo(work.path(), note);
}

// The smallest property list these tests need for a note holding `text`, with one time for each
// UTF-16 unit: "Photos" gets six stamps of 1.0. The tests add their photos or recordings to the
// map it returns.
QVariantMap textList(const QString &text)
{
    QVariantList stamps;
    for (qsizetype i = 0; i < text.size(); ++i)
        stamps << 1.0;
    return {{"fulltext", text}, {"charTimecodes", stamps}, {"platform", "Mac"}};
}

} // namespace

TEST_F(AppLargeNotesTest, ThousandsOfPhotosOpenWithViewsOnlyForThoseOnScreen)
{
    // Keep this well above the limit of 200 views checked below, which would otherwise hold even
    // if every photo had a view.
    constexpr int photos = 4000;
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(Qt::darkBlue);
    QTemporaryDir files;
    ASSERT_TRUE(image.save(files.filePath("photo.png")));
    QVariantList records;
    // Every record names the same picture, so the archive needs just one image file. The photos
    // stand in four columns 130 apart and rows 120 apart: number 5 is at 190,180 and the last,
    // 3999, at 450,119940, far below any window.
    for (int i = 0; i < photos; ++i)
        records << QVariantMap{
            {"filename", "photo.png"},
            {"rect", QStringLiteral("%1,%2,100,100").arg(60 + (i % 4) * 130).arg(60 + (i / 4) * 120)},
            {"timecode", double(i)}};
    QVariantMap list = textList(QStringLiteral("Photos"));
    list["images"] = records;
    const QString note = documentsFolder() + QStringLiteral("/Photos.tonequill");
    ASSERT_TRUE(writeNote(note, list, {{"photo.png", readBytes(files.filePath("photo.png"))}}));

    ASSERT_TRUE(delegate()->applicationOpenFile(note));
    KVQNoteWindow *window = waitForNoteWindowOf(note);
    ASSERT_TRUE(window);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    PhotoBackground *layer = window->page()->photoBackground();
    ASSERT_TRUE(layer);
    EXPECT_EQ(layer->manager()->photos().size(), photos);
    // Waiting for the first photo's view keeps the upper limit below from passing merely because
    // no view has been made yet.
    ASSERT_TRUE(waitFor([&] { return layer->viewFor(layer->manager()->photos().first()) != nullptr; }));
    EXPECT_LT(layer->viewCount(), 200) << "views for photos far off screen";
    EXPECT_EQ(layer->viewFor(layer->manager()->photos().last()), nullptr);

    // The page takes the keys at once.
    typeIntoNote(window, QStringLiteral(" and words"));
    EXPECT_TRUE(window->note()->plainText().contains(QStringLiteral("and words")));
}

TEST_F(AppLargeNotesTest, ManyMissingRecordingsOpenAndTheBarSaysHowManyCannotBePlayed)
{
    constexpr int listed = 100000;
    QVariantList names;
    for (int i = 0; i < listed; ++i)
        names << QStringLiteral("Take %1.wav").arg(i);
    QVariantMap list = textList(QStringLiteral("Takes"));
    list["recordFileNames"] = names;
    const QString note = documentsFolder() + QStringLiteral("/Takes.tonequill");
    QTemporaryDir files;
    ASSERT_TRUE(writeTone(files.filePath("tone.wav")));
    const QByteArray tone = readBytes(files.filePath("tone.wav"));
    // Only Take 0 travels inside the note; the other 99,999 names have no file there.
    ASSERT_TRUE(writeNote(note, list, {{"Take 0.wav", tone}}));
    // The sister application's folder holds one of the missing ones.
    const QString sister = QFileInfo(UserFolders::supportFolder()).absolutePath() +
                           QStringLiteral("/com.Quorvane.Kestrelfin/Old takes/Take 7.wav");
    // The recording lies one folder down, in "Old takes", so looking only at the top of the sister
    // folder would not find it. It has to be there before the note is opened.
    ASSERT_TRUE(writeBytes(sister, tone));

    ASSERT_TRUE(delegate()->applicationOpenFile(note));
    KVQNoteWindow *window = waitForNoteWindowOf(note);
    ASSERT_TRUE(window);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    KVQNote *opened = window->note();
    // The window can show while recordings are still being loaded, so the counts below are read
    // only after that has ended.
    ASSERT_TRUE(waitFor([&] { return !opened->transport()->playbackState().recordingsLoading; }));
    EXPECT_TRUE(QFileInfo::exists(opened->autoSavePath() + QStringLiteral("/Take 7.wav")));
    // A missing recording keeps its place in the list, so the number of paths is that of the
    // names, not of the files found.
    EXPECT_EQ(opened->audio().audioFullPaths().size(), listed);
    // Two can be played, Take 0 from the note and Take 7 from the sister folder, which leaves
    // 99,998.
    EXPECT_EQ(opened->transport()->playbackState().unplayableCount, listed - 2);

    AudioControls *audio = window->bars()->audio();
    ASSERT_TRUE(waitFor([&] { return audio->playbackNotice() != nullptr; }));
    const QLabel *message = audio->playbackNotice()->findChild<QLabel *>();
    ASSERT_TRUE(message);
    // The text looked for stops at "recording", so it matches the plural as well.
    EXPECT_TRUE(message->text().contains(QStringLiteral("%1 recording").arg(listed - 2)))
        << str(message->text());
    // Take 1 is the first name in the list without a file, as Take 0 came with the note.
    EXPECT_TRUE(message->text().contains(QStringLiteral("Take 1.wav"))) << str(message->text());
    // Naming all the missing recordings would take around a million characters, so the message may
    // quote only a few.
    EXPECT_LT(message->text().size(), 1000);
    typeIntoNote(window, QStringLiteral(" typed"));
    EXPECT_TRUE(opened->plainText().contains(QStringLiteral("typed")));
}

TEST_F(AppLargeNotesTest, NoteFilesWithoutTheirPropertyListAreRefusedWithTheReason)
{
    // Each case pairs an archive with words its refusal must contain. In the second, type '2' is
    // tar's symbolic link: an entry has a list's name but is no regular file, and the reason given
    // must say so.
    struct Case
    {
        const char *name;
        QByteArray archive;
        const char *said;
    } cases[] = {
        {"No list.tonequill", tarMember("Take 1.caf", QByteArray(600, 'r')) + tarEnd(),
         "holds no property list"},
        {"Linked list.tonequill",
         tarMember("n.xml", QByteArray(), -1, '2') + tarMember("Take 1.caf", QByteArray(600, 'r')) + tarEnd(),
         "is a link"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = documentsFolder() + QLatin1Char('/') + QLatin1String(c.name);
        ASSERT_TRUE(writeBytes(path, c.archive));
        // Made anew for each case and before the opening, so the single message expected below
        // belongs to this file alone.
        Alerts alerts;
        EXPECT_FALSE(delegate()->applicationOpenFile(path));
        ASSERT_EQ(alerts.messages.size(), 1);
        // Chopping 10 characters takes off ".tonequill", so the alert need only give the name
        // without its extension, such as "No list".
        EXPECT_TRUE(alerts.messages.first().contains(QLatin1String(c.name).chopped(10)))
            << str(alerts.messages.first());
        EXPECT_TRUE(alerts.messages.first().contains(QLatin1String(c.said))) << str(alerts.messages.first());
        // A refused file must leave no note open behind it, which would also carry over into the
        // next case.
        EXPECT_TRUE(openNotes().isEmpty());
    }
}
