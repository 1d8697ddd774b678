#pragma once
// The app tests' helpers live in the test support library; this name stays
// for the tests that include it.

#include "tests/support/AppRig.h"
