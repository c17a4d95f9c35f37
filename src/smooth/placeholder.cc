// Placeholder definitions; the smooth-normals work replaces this file.
#include "mesh/converter.h"
#include "smooth/adjacency.h"
#include "smooth/corner_normals.h"
void build_adjacency(Converter&) {}
void free_adjacency(Converter&) {}
void corner_normals(const Converter&, uint32_t, Vector normals[3]) { normals[0] = normals[1] = normals[2] = Vector{}; }
