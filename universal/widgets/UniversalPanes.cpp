#include "UniversalPanes.h"

#include "PaneFactory.h"

void registerUniversalPanes(PaneFactory &) {}
