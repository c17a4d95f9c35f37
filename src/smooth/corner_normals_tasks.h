#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

struct Mesh;
struct Settings;
struct Adjacency;
class Executor;

/// The smoothing tables of `build_adjacency` built in steps that the threads of one executor
/// share: `prepare_inputs` builds the vertex lists, forms every triangle's normal (in ranges on
/// the executor's threads) and cuts the vertices into pieces of about equal corner counts;
/// `prepare_corners` makes the table of every corner's sum; `form_piece(i)` forms the corner
/// normals of piece i, and any number of pieces may be formed at once (a vertex of many triangles
/// shares its search among the executor's threads); `join` then joins the pieces' sums (on the
/// executor's threads) and releases the vertex lists. The same tables as `build_adjacency`, bit
/// for bit, for any number of pieces and threads. Every step ends the run through `fail_run` when
/// memory runs out.
class CornerNormalWork {
 public:
  CornerNormalWork(const Mesh& mesh, const Settings& settings, Adjacency& adjacency,
                   Executor& executor);
  ~CornerNormalWork();
  CornerNormalWork(const CornerNormalWork&) = delete;
  CornerNormalWork& operator=(const CornerNormalWork&) = delete;

  /// `prepare_inputs` then `prepare_corners`.
  void prepare(uint32_t pieces);
  /// Everything before the pieces but the table of every corner's sum, which only they fill.
  void prepare_inputs(uint32_t pieces);
  void prepare_corners();
  /// The number of pieces (0 without vertices).
  size_t piece_count() const;
  void form_piece(size_t i);
  void join();

 private:
  struct Pieces;
  void cut_pieces(uint32_t pieces);

  const Mesh& mesh_;
  const Settings& settings_;
  Adjacency& adjacency_;
  Executor& executor_;
  std::unique_ptr<Pieces> pieces_;
};
