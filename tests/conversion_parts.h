#pragma once

// The state of one conversion for the tests of the stages below the driver: each test hands a
// stage the parts it reads and writes, as the driver's pipeline does. Tests build it as the driver
// does: `Conversion conv; begin_conversion(conv, make_settings({.box_bounds = true}));`.

#include "driver/conversion.h"
#include "mesh/settings.h"
