#include "WebLog.h"

Q_LOGGING_CATEGORY(lcWeb, "tonequill.web")
