#pragma once

struct SceneSource;
struct SceneTables;
class Executor;

/// `build_scene_tables` on the threads of `executor`: runs of whole blocks formatted at once,
/// each into a chunk of its own, so that no text is copied afterwards. The same texts as from
/// one thread; with an executor of one thread, `build_scene_tables` itself.
void build_scene_tables(const SceneSource& conv, SceneTables& out, Executor& executor);
