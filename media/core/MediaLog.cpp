/*
 * Defines the logging category that the media code writes to.
 */
#include "MediaLog.h"

Q_LOGGING_CATEGORY(lcMedia, "tonequill.media")
