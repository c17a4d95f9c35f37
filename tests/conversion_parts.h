#pragma once

// The state of one conversion for the tests of the stages below the driver: each test hands a
// stage the parts it reads and writes, as the driver's pipeline does. Tests build it as the driver
// does: `Conversion conv; begin_conversion(conv, make_settings({.box_bounds = true}));`.

#include "driver/conversion.h"
#include "mesh/settings.h"

/// The old spelling of `Conversion`, kept until every test uses the new one.
using TestConversion = Conversion;

/// The old spelling of `begin_conversion(conv, make_settings({...}))`, kept until every test
/// uses the new one.
inline void begin_test_conversion(Conversion& conv, PreviewMode preview, bool box_bounds,
                                  float smooth_angle, PreviewMode picture = PreviewMode::kNone) {
  begin_conversion(conv, make_settings({.preview = preview,
                                        .picture = picture,
                                        .box_bounds = box_bounds,
                                        .smooth_angle = smooth_angle}));
}
