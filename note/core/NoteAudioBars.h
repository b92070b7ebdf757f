#pragma once
#include <QString>

#include "NoteMode.h"

// What the note asks of its two audio bars and its window: what only the views know or do (the
// recording bar's volume, the tool segments, alerts, notices, relayout). The playback itself (the
// recordings, the position, the transport commands) is the note's own NoteTransport, and the takes
// and the record and play modes are the note's (NoteAudio): the bars send the record commands and
// mirror what NoteAudio and the transport report. The audio bars implement this; the note's wiring
// hands it to the note, which holds it non-owning and clears it when it closes. Main thread.
class NoteAudioBars
{
public:
    virtual ~NoteAudioBars() = default;

    virtual void hideVolume() = 0;
    // Both bars' tool segments show the note's tool mode (the recording bar, which has no
    // selection segment, shows text for it; Initial shows nothing). Nothing is sent back to the
    // note.
    virtual void showMode(NoteMode mode) = 0;

    // The note window: lay out again after a bar swap; a modal alert.
    virtual void relayout() = 0;
    virtual void showAlert(const QString &message) = 0;
    // What a take's start, end or failure has to tell, shown beside the bars without taking the
    // keyboard (the user is typing). failed: no take runs though the user asked for one, which
    // the bar shows until a take starts or the user puts the message away.
    virtual void showTakeNotice(const QString &message, bool failed) = 0;
};
