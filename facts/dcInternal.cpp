#include "facts/dcInternal.h"

// TumdcComponent is whole in its header; this unit keeps the module's place in
// the library.
