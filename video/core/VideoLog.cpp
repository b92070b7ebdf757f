#include "VideoLog.h"

Q_LOGGING_CATEGORY(lcVideo, "tonequill.video")
