#include "NotePage.h"

#include "KVQNote.h"

NotePage::NotePage(KVQNote *note, QObject *parent) : QObject(parent), m_note(note) {}

NotePage::~NotePage() = default;

void NotePage::applyMode(int) {}
