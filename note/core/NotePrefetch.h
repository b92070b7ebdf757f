#pragma once
#include <QString>

#include <optional>

#include "PropertyList.h"

// A note named on the command line has its property list read while the application is still
// being made: start() reads the list straight from the note file's member on a worker, and the
// note's load takes that reading (take) instead of reading the copy it unpacked, when the file is
// still the one read. Anything else (another file, a file changed or replaced since, an archive
// with more than one property list, a list that does not read) gives nothing, and the load reads
// its copy as always, with the same errors. One reading at a time, taken or let go once.
namespace NotePrefetch {

// Starts reading the property list of the note file at `archive` (an absolute path) on a worker.
// Does nothing while another reading waits to be taken, or when the path is not a regular file
// with the extension of a kind of note.
void start(const QString &archive);

// The reading of `archive`'s property list, waiting for the worker if it is still reading, when
// that reading is of the member `memberName` of the same file as it is now; nullopt otherwise. The
// reading is let go either way.
std::optional<PropertyListDictionary> take(const QString &archive, const QString &memberName);

// Lets the reading go (when it ends, if still running); take() then gives nothing.
void discard();

} // namespace NotePrefetch
