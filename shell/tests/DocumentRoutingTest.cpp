/*
 * Checks, from a table of names, which kind of route, which document types and which import mark
 * routeForName() gives; it passes names only and creates none of the files.
 */
#include "DocumentRouting.h"

#include "ShellTestSupport.h"

TEST(DocumentRoutingTest, NamesGoToTheirNoteKinds)
{
    const QString T = DocumentRouting::TonequillType;
    const QString R = DocumentRouting::ReelquistType;
    const QString F = DocumentRouting::FolianneType;
    const QString L = DocumentRouting::LinkeryType;
    struct Case
    {
        const char *name;
        DocumentRoute::Kind kind;
        // The order counts: for a book, F comes first and T is the type to fall back on. An
        // archive has no type, as it does not become a document.
        QStringList types;
        bool import; // a book, movie or web page for a new note, not a note or audio file
    };
    // Only http and https make a web address, so the ftp name is treated like a file name and goes
    // to T by its ending. T is also the answer for a name without a known ending.
    const Case cases[] = {
        {"HTTPS://EXAMPLE.ORG/talk", DocumentRoute::WebAddress, {R}, true},
        {"http://example.org/", DocumentRoute::WebAddress, {R}, true},
        {"/home/u/lecture.MOV", DocumentRoute::Note, {R}, true},
        {"/home/u/clip.m4v", DocumentRoute::Note, {R}, true},
        {"/home/u/book.PDF", DocumentRoute::Note, {F, T}, true},
        {"/home/u/novel.epub", DocumentRoute::Note, {F, T}, true},
        {"/home/u/reading.folianne", DocumentRoute::Note, {F, T}, false},
        {"/home/u/take.reelquist", DocumentRoute::Note, {R}, false},
        {"/home/u/notes.wharlow", DocumentRoute::Note, {L}, false},
        {"/home/u/research.linkery", DocumentRoute::Note, {L}, false},
        {"/home/u/mixed.omfld", DocumentRoute::Note, {T}, false},
        {"/home/u/talk.mp3", DocumentRoute::Note, {T}, false},
        {"/home/u/class.tonequill", DocumentRoute::Note, {T}, false},
        {"/home/u/Biology.syllabind", DocumentRoute::SubjectArchive, {}, false},
        {"/home/u/Old.classarchive", DocumentRoute::SubjectArchive, {}, false},
        // Only the extension counts: a folder named like a movie does not make a video note.
        {"/home/u/film.mov/readme", DocumentRoute::Note, {T}, false},
        {"ftp://example.org/a.mp3", DocumentRoute::Note, {T}, false},
    };
    for (const Case &c : cases) {
        // Shows the name of the row that failed.
        SCOPED_TRACE(c.name);
        const DocumentRoute route = DocumentRouting::routeForName(QString::fromUtf8(c.name));
        EXPECT_EQ(route.kind, c.kind);
        EXPECT_EQ(route.types, c.types);
        EXPECT_EQ(route.import, c.import);
    }
}
