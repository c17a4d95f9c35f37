#pragma once

#include <cstdio>
#include <string>

#include "hierarchy/hierarchy.h"
#include "mesh/mesh.h"
#include "mesh/settings.h"
#include "smooth/adjacency.h"
#include "writer/scene_source.h"

class Executor;

/// The state of one conversion, in parts with one owner each: the settings, the mesh, the
/// hierarchy, the corner normals and the figures of the summary. The pipeline below hands each
/// stage what it reads as const and what it writes by reference (see docs/DESIGN.md). Created
/// empty; `begin_conversion` stores the settings and makes the empty tables. The tests of the
/// stages build it the same way.
struct Conversion {
  Settings settings;
  Mesh mesh;
  Hierarchy hierarchy;
  /// The smoothing tables (with -s only).
  Adjacency adjacency;

  /// The hierarchy's estimated cost before and after the optimizer, for the bounding index.
  float cost_before = 0.0f;
  float cost_after = 0.0f;

  /// Where progress, messages and the summary go.
  std::FILE* console = stdout;

  /// What the writer reads of this conversion.
  operator SceneSource() const {  // NOLINT(google-explicit-constructor): handed to the writer
    return SceneSource{settings, mesh, hierarchy, adjacency, cost_before, cost_after, console};
  }
};

/// Stores `settings` and creates the empty palette, vertex table and hash.
void begin_conversion(Conversion& conv, const Settings& settings);

/// What the writer reads of `conv`.
SceneSource scene_source(const Conversion& conv);

/// The stages after reading, in order: the smoothing tables (with -s) and the ordered axis lists,
/// the root's bounds, the optimizer, the scene file and the summary; then everything is
/// released. The executor's threads share the work where the thread plan says so
/// (parallel/thread_plan.h); the console and the file are the same on any number of threads.
/// Ends the run through `fail_run` on failure.
void finish_conversion(Conversion& conv, const std::string& output_name, Executor& executor);
