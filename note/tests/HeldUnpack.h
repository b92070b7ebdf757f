#pragma once
// Holds every unpack of a note's recordings at its start until released (or 20 s), so that a test
// acts while the recordings are still coming out of the note file. One at a time, main thread.
#include "NoteTransport.h"

#include <QSemaphore>
#include <memory>

class HeldUnpack
{
public:
    HeldUnpack()
    {
        NoteTransport::setUnpackGate([gate = m_gate] { gate->tryAcquire(1, 20000); });
    }
    ~HeldUnpack()
    {
        release();
        NoteTransport::setUnpackGate({});
    }
    HeldUnpack(const HeldUnpack &) = delete;
    HeldUnpack &operator=(const HeldUnpack &) = delete;
    void release() { m_gate->release(1000); }

private:
    std::shared_ptr<QSemaphore> m_gate = std::make_shared<QSemaphore>();
};
