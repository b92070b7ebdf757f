#include <gtest/gtest.h>

#include "NoteFind.h"
