// Shared helpers of the unit tests live in test_support.h.
#include "test_support.h"
