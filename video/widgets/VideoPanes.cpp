#include "VideoPanes.h"

#include "PaneFactory.h"

void registerVideoPanes(PaneFactory &) {}
