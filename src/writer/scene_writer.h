#pragma once

#include <string>

struct Converter;
class Executor;

/// Writes the whole scene file `name` (header, textures, the hierarchy as nested composites),
/// runs the preview around it when one is asked for, and prints "Writing file", the progress
/// dots and the summary. Ends the run through `fail_run` when the file cannot be written.
/// With `executor`, each window of objects is formatted in two halves at once (without a preview
/// window only); the same file either way.
void write_scene_file(const Converter& conv, const std::string& name, Executor* executor = nullptr);
