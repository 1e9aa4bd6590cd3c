// Fixture: an include pointing down.
#pragma once
#include "low/a.h"
