/*
 * Defines the logging category that the ePub code's messages go through.
 */
#include "EpubLog.h"

Q_LOGGING_CATEGORY(lcEpub, "tonequill.epub")
