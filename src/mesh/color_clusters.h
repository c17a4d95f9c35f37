#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "mesh/oklab.h"

/// The palette's colors that triangles use, in OKLab, as arrays of their components, each with
/// its weight (its number of triangles) and its palette index; point i is entry i of each. The
/// components are made uninitialised, to be first written by the conversion's pieces (on as many
/// threads as those run on, rather than zeroed on one beforehand).
struct ColorPoints {
  uint32_t count = 0;
  std::unique_ptr<float[]> l, a, b;
  std::vector<uint32_t> weight;
  std::vector<uint32_t> color;
};

/// The centres of the clusters, as arrays of their components; centre i is cluster i. `shift`
/// holds how far each centre went in its last move (0 for the seeds), rounded up, with the two
/// largest shifts and the centre of the largest.
struct ColorCentres {
  std::vector<float> l, a, b;
  std::vector<float> shift;
  float largest_shift = 0.0f;
  float second_shift = 0.0f;
  uint32_t largest_shift_centre = 0;

  uint32_t count() const { return static_cast<uint32_t>(l.size()); }
  void add(const LabColor& c) {
    l.push_back(c.l);
    a.push_back(c.a);
    b.push_back(c.b);
    shift.push_back(0.0f);
  }
};

/// The centre of each point, with what the assignment keeps to skip the points that cannot have
/// changed in the next one: a bound above the distance to its centre and a bound below the
/// distance to every other centre.
struct CentreAssignment {
  std::vector<uint32_t> centre;
  std::vector<float> upper;
  std::vector<float> lower;
};

/// An assignment of `count` points to centre 0, with bounds that let no point be skipped.
CentreAssignment start_assignment(uint32_t count);
