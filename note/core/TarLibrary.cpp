#include "TarLibrary.h"
