#pragma once

struct Mesh;

/// Takes in one triangle: x1 y1 z1 x2 y2 z2 x3 y3 z3 red green blue. A degenerate triangle is
/// dropped silently; any other gets its vertex and color indices and is appended to the mesh's
/// triangles.
void add_triangle(Mesh& mesh, const float values[12]);

/// `add_triangle` for a triangle already known not to be degenerate (the reader tests that while
/// parsing, on its worker threads).
void add_proper_triangle(Mesh& mesh, const float values[12]);

/// Fetches ahead what taking in the triangle `values` will look up first (its corners' slots in
/// the vertex index), so that a reader can ask for it a few triangles early. Changes nothing.
void prefetch_triangle(const Mesh& mesh, const float values[12]);
