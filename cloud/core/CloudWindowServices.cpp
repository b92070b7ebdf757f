/*
 * Keeps the registered windows object in one unowned pointer, null until setCurrent runs.
 */
#include "CloudWindowServices.h"

namespace {
CloudWindowServices *g_services = nullptr;
}

CloudWindowServices *CloudWindowServices::current()
{
    return g_services;
}

void CloudWindowServices::setCurrent(CloudWindowServices *services)
{
    g_services = services;
}
