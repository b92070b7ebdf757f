/*
 * Defines the logging category that note code names in its messages.
 */
#include "NoteLog.h"

Q_LOGGING_CATEGORY(lcNote, "tonequill.note")
