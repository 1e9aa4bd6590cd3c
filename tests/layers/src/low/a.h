// Fixture: an include pointing up.
#pragma once
#include "high/b.h"
