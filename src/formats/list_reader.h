#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

#include "formats/input_file.h"
#include "formats/list_blocks.h"

struct Mesh;
class Executor;

/// Reads the open input file `input` line by line and hands every triangle to the intake: a line of
/// 12 numbers is a colored triangle, 9 numbers a white one; anything else ends the run with
/// "Error in input file, line #N". Prints "Reading input file", a dot per 100 accepted lines, and
/// the closing line end on `console`. Closes its descriptor. A read error ends the run with "Error
/// reading input file". Fills only the mesh. In several slices, each block of whole lines is cut at
/// line ends into slices parsed at once on the executor's threads while the block before it is
/// taken in; from the thread plan's threshold on, the slices also look their corners and colors
/// up and take their lines in themselves, each value numbered at its first occurrence in file
/// order (list_shared_intake.h). The tables, the triangles, the console and the failure are those
/// of one thread. An executor of one thread reads every block on the calling thread.
void read_triangles(const InputFile& input, Executor& executor, Mesh& mesh, std::FILE* console,
                    const ListSlicing& slicing = {});
