#pragma once
#include <QObject>

#include "UndoItem.h"

// The document of every note kind (KVQNote derives from it): its working folder, stamps, undo
// lists, save and load. Owned by the document controller; main thread.
//
// Two areas of work meet in this class; each keeps to its own marked sections here and to its own
// source file (MyDocument.cpp for lifecycle and storage, MyDocumentEditing.cpp for the stamping of
// edits, undo, click-to-seek and lists).
class MyDocument : public QObject
{
    Q_OBJECT
public:
    // --- lifecycle, working folder, save and load ---

    // --- text stamping, undo, click-to-seek and lists ---

protected:
    // --- lifecycle, working folder, save and load ---

    // --- text stamping, undo, click-to-seek and lists ---
};
