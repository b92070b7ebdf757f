/*
 * Sends find commands to a search field and checks which of them its owner receives, including
 * with no owner set and after the owner is destroyed.
 */
#include "MSearchField.h"

#include <gtest/gtest.h>

namespace {

class Pane : public QObject, public MSearchFieldOwner
{
public:
    QStringList calls;
    void findNext(QObject *) override { calls << "next"; }
    void findPrev(QObject *) override { calls << "prev"; }
};

TEST(MSearchFieldTest, FindPanelCommandsReachTheOwner)
{
    MSearchField field;
    field.performFindPanelAction(MSearchField::FindPreviousAction); // no owner: nothing happens
    auto pane = std::make_unique<Pane>();
    field.setOwner(pane.get());

    // Together the six tags add only next, next, prev; the last two entries come from the direct
    // calls below.
    for (int tag : {1, 2, 3, 0, 4, 7})
        field.performFindPanelAction(tag);
    field.findPrev();
    field.findNext();
    EXPECT_EQ(pane->calls, (QStringList{"next", "next", "prev", "prev", "next"}));

    pane.reset();
    EXPECT_EQ(field.owner(), nullptr);
    field.findPrev(); // the pane is gone: ignored
}

} // namespace
