#pragma once

#include <string>

struct SceneSource;
class Executor;

/// Writes the whole scene file `name` (header, textures, the hierarchy as nested composites),
/// runs the preview around it when one is asked for, and prints "Writing file", the progress
/// dots and the summary. With a picture asked for, draws it as the preview's window would show it
/// and, once the scene file is in place, writes it beside it (picture_file_name). Ends the run
/// through `fail_run` when the scene file or the picture cannot be written.
/// When nothing is drawn, the windows of objects are formatted in parts at once on the threads
/// of `executor`; with one thread (or with a drawing, which follows the file), one window after
/// the other on this thread. The same file either way.
void write_scene_file(const SceneSource& conv, const std::string& name, Executor& executor);
