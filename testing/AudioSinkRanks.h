#pragma once
#include <QByteArray>
#include <QtGlobal>

// Test programs, and the programs they launch, never play through a JACK client: the JACK
// library (directly, or under OpenAL) keeps its lock in a database under /dev/shm that every
// process of the user shares, and a test that kills a child while it is inside that library
// leaves the lock held for good, so every later player of every later test waits forever for
// it. Without those two the media framework falls through to a sink that plays nowhere when no
// sound server answers. Call before the first player is made.
inline void skipSharedAudioServerSinks()
{
    QByteArray ranks = qgetenv("GST_PLUGIN_FEATURE_RANK");
    if (!ranks.isEmpty())
        ranks += ',';
    ranks += "jackaudiosink:NONE,openalsink:NONE";
    qputenv("GST_PLUGIN_FEATURE_RANK", ranks);
}
