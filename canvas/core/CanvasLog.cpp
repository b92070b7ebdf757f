/*
 * Defines the logging category that canvas code writes its messages to.
 */
#include "CanvasLog.h"

Q_LOGGING_CATEGORY(lcCanvas, "tonequill.canvas")
