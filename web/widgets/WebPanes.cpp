#include "WebPanes.h"

#include "PaneFactory.h"

void registerWebPanes(PaneFactory &) {}
