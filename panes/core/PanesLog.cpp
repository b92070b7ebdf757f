/*
 * Defines the logging category that the panes' warnings go to.
 */
#include "PanesLog.h"

Q_LOGGING_CATEGORY(lcPanes, "tonequill.panes")
