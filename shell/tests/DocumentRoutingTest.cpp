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
        QStringList types;
    };
    const Case cases[] = {
        {"HTTPS://EXAMPLE.ORG/talk", DocumentRoute::WebAddress, {R}},
        {"http://example.org/", DocumentRoute::WebAddress, {R}},
        {"/home/u/lecture.MOV", DocumentRoute::Note, {R}},
        {"/home/u/clip.m4v", DocumentRoute::Note, {R}},
        {"/home/u/book.PDF", DocumentRoute::Note, {F, T}},
        {"/home/u/novel.epub", DocumentRoute::Note, {F, T}},
        {"/home/u/reading.folianne", DocumentRoute::Note, {F, T}},
        {"/home/u/take.reelquist", DocumentRoute::Note, {R}},
        {"/home/u/notes.wharlow", DocumentRoute::Note, {L}},
        {"/home/u/research.linkery", DocumentRoute::Note, {L}},
        {"/home/u/mixed.omfld", DocumentRoute::Note, {T}},
        {"/home/u/talk.mp3", DocumentRoute::Note, {T}},
        {"/home/u/class.tonequill", DocumentRoute::Note, {T}},
        {"/home/u/Biology.syllabind", DocumentRoute::SubjectArchive, {}},
        {"/home/u/Old.classarchive", DocumentRoute::SubjectArchive, {}},
        // Only the extension counts: a folder named like a movie does not make a video note.
        {"/home/u/film.mov/readme", DocumentRoute::Note, {T}},
        {"ftp://example.org/a.mp3", DocumentRoute::Note, {T}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const DocumentRoute route = DocumentRouting::routeForName(QString::fromUtf8(c.name));
        EXPECT_EQ(route.kind, c.kind);
        EXPECT_EQ(route.types, c.types);
    }
}
