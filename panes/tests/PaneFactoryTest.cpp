/*
 * Checks that a note asks the registered factory for the pane of its kind, and does without one
 * when the factory yields none.
 */
#include "PaneFactory.h"

#include "KVQNote.h"
#include "NotePanes.h"

#include <gtest/gtest.h>

namespace {

// The time is a plain variable, so a test can set what the note reads back.
struct Pane : NotePane
{
    double time = 0;
    double currentTime() const override { return time; }
    void setCurrentTime(double t) override { time = t; }
};

KVQNoteRequest webRequest()
{
    KVQNoteRequest request;
    request.web = true;
    return request;
}

// Registers a factory with the note for one test.
struct Registered
{
    explicit Registered(PaneFactory *factory) { NotePanes::setFactory(factory); }
    // The factory is a local of the test, so the pointer to it is cleared before it goes.
    ~Registered() { NotePanes::setFactory(nullptr); }
};

} // namespace

TEST(PaneFactoryTest, ANoteGetsThePaneOfItsKindOrNone)
{
    PaneFactory factory;
    const Registered registered(&factory);
    // Declared before webNote, so the pane outlives the note that points to it.
    Pane web;
    std::vector<KVQNote *> asked;
    factory.setMaker(NotePaneKind::Web, [&](KVQNote &note) -> NotePane * {
        asked.push_back(&note);
        return &web;
    });

    KVQNote webNote(webRequest());
    EXPECT_EQ(webNote.panes().swv, &web);
    EXPECT_EQ(asked, std::vector<KVQNote *>{&webNote});
    web.time = 2.5;
    EXPECT_EQ(webNote.timecode(), 2.5) << "the pane gives the web note its time";

    // No maker for the kind, or a maker that fails: the note shows its page alone.
    KVQNoteRequest universalRequest;
    universalRequest.universal = true;
    KVQNote universal(universalRequest);
    EXPECT_EQ(universal.panes().suv, nullptr);
    factory.setMaker(NotePaneKind::Web, [](KVQNote &) { return nullptr; });
    KVQNote failed(webRequest());
    EXPECT_EQ(failed.panes().swv, nullptr);
    // An empty maker takes the kind out of the factory again.
    factory.setMaker(NotePaneKind::Web, {});
    EXPECT_FALSE(factory.canMake(NotePaneKind::Web));
}
