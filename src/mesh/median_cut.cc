#include "mesh/median_cut.h"

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

#include "mesh/vector.h"

namespace {

/// A point as median cut moves it about: its components and its weight, in 16 bytes.
struct CutPoint {
  float lab[3];
  uint32_t weight;
};

/// The smallest and largest components and the weight of some points.
struct CutExtent {
  float low[3] = {kEmptyMin, kEmptyMin, kEmptyMin};
  float high[3] = {kEmptyMax, kEmptyMax, kEmptyMax};
  uint64_t weight = 0;

  void add(const CutPoint& p) {
    for (int axis = 0; axis < 3; ++axis) {
      low[axis] = std::min(low[axis], p.lab[axis]);
      high[axis] = std::max(high[axis], p.lab[axis]);
    }
    weight += p.weight;
  }
  void add(const CutExtent& e) {
    for (int axis = 0; axis < 3; ++axis) {
      low[axis] = std::min(low[axis], e.low[axis]);
      high[axis] = std::max(high[axis], e.high[axis]);
    }
    weight += e.weight;
  }
};

/// The points [first, last) of one box of median cut, held in buffer `buffer`, with their
/// weight, the box's longest side (the first of equal ones), its length and its lowest value.
struct CutBox {
  uint32_t first;
  uint32_t last;
  int buffer;
  uint64_t weight;
  int axis;
  float side;
  float low;
};

CutBox make_box(uint32_t first, uint32_t last, int buffer, const CutExtent& extent) {
  CutBox box{first, last, buffer, extent.weight, 0, extent.high[0] - extent.low[0], extent.low[0]};
  for (int axis = 1; axis < 3; ++axis) {
    if (extent.high[axis] - extent.low[axis] > box.side) {
      box.axis = axis;
      box.side = extent.high[axis] - extent.low[axis];
      box.low = extent.low[axis];
    }
  }
  return box;
}

/// Bins along a box's longest side in which median cut finds its cut.
constexpr uint32_t kCutBins = 1024;

/// The bin of `value` along a side from `low` with `scale` bins per unit: never decreasing with
/// the value, so the bins keep the values' order.
uint32_t cut_bin(float value, float low, float scale) {
  const float position = (value - low) * scale;
  // Written so that a value that is not a number goes to the last bin.
  return position < static_cast<float>(kCutBins - 1) ? static_cast<uint32_t>(position)
                                                     : kCutBins - 1;
}

/// The two buffers that the points move between, the bin of each point of the box at hand, and
/// the weights and counts of the bins of each piece of it.
/// The arrays are left uninitialised when made: their pages are first written by the pieces of
/// the walks, on as many threads as those run on, rather than all zeroed on one beforehand.
struct CutBuffers {
  std::unique_ptr<CutPoint[]> points[2];
  std::unique_ptr<uint16_t[]> bins;
  struct Tally {
    uint64_t weights[kCutBins];
    uint32_t counts[kCutBins];
  };
  std::vector<Tally> tallies;
  Tally total;
};

/// The pieces of kCutPiecePoints points (the last may be shorter) of [first, last).
size_t cut_pieces(uint32_t first, uint32_t last) {
  return (size_t{last - first} + kCutPiecePoints - 1) / kCutPiecePoints;
}

/// Counts the points of `box` into the bins along its longest side, piece by piece (each with a
/// tally of its own), keeping each point's bin; then adds the tallies up into the total.
void count_bins(CutBuffers& buffers, const CutBox& box, const CutTasks& run) {
  const CutPoint* from = buffers.points[box.buffer].get();
  const float scale = static_cast<float>(kCutBins) / box.side;
  const size_t pieces = cut_pieces(box.first, box.last);
  buffers.tallies.assign(pieces, CutBuffers::Tally{});
  run(pieces, [&](size_t piece) {
    CutBuffers::Tally& tally = buffers.tallies[piece];
    const uint32_t first = box.first + static_cast<uint32_t>(piece) * kCutPiecePoints;
    const uint32_t last = std::min(box.last, first + kCutPiecePoints);
    for (uint32_t i = first; i < last; ++i) {
      const uint32_t bin = cut_bin(from[i].lab[box.axis], box.low, scale);
      buffers.bins[i] = static_cast<uint16_t>(bin);
      tally.weights[bin] += from[i].weight;
      ++tally.counts[bin];
    }
  });
  buffers.total = CutBuffers::Tally{};
  for (const CutBuffers::Tally& tally : buffers.tallies) {
    for (uint32_t bin = 0; bin < kCutBins; ++bin) {
      buffers.total.weights[bin] += tally.weights[bin];
      buffers.total.counts[bin] += tally.counts[bin];
    }
  }
}

/// Moves the points of `box`, in their order, to the other buffer: those of the bins before
/// `middle` to the front, those of `middle` after them, then the rest. Each piece's points go
/// where the pieces before it leave off (`group_starts`), so the order is that of one walk. Gives
/// the extents of the first and the last group.
std::array<CutExtent, 2> move_by_bins(CutBuffers& buffers, const CutBox& box, uint32_t middle,
                                      const std::vector<std::array<uint32_t, 3>>& starts,
                                      const CutTasks& run) {
  const CutPoint* from = buffers.points[box.buffer].get();
  CutPoint* to = buffers.points[1 - box.buffer].get();
  std::vector<std::array<CutExtent, 2>> extents(starts.size());
  run(starts.size(), [&](size_t piece) {
    std::array<uint32_t, 3> next = starts[piece];
    const uint32_t first = box.first + static_cast<uint32_t>(piece) * kCutPiecePoints;
    const uint32_t last = std::min(box.last, first + kCutPiecePoints);
    // The piece's extents are kept here, where the points' stores cannot reach them.
    std::array<CutExtent, 2> own;
    for (uint32_t i = first; i < last; ++i) {
      const uint32_t bin = buffers.bins[i];
      const int group = (bin >= middle) + (bin > middle);
      to[next[group]++] = from[i];
      if (group != 1) own[group / 2].add(from[i]);
    }
    extents[piece] = own;
  });
  std::array<CutExtent, 2> sides;
  for (const std::array<CutExtent, 2>& piece : extents) {
    sides[0].add(piece[0]);
    sides[1].add(piece[1]);
  }
  return sides;
}

/// Where each piece's points of each group (before, in and after the bin `middle`) start: after
/// those of the same group in the pieces before it.
std::vector<std::array<uint32_t, 3>> group_starts(const CutBuffers& buffers, const CutBox& box,
                                                  uint32_t middle, uint32_t before) {
  std::vector<std::array<uint32_t, 3>> starts(buffers.tallies.size());
  std::array<uint32_t, 3> next = {box.first, box.first + before,
                                  box.first + before + buffers.total.counts[middle]};
  for (size_t piece = 0; piece < buffers.tallies.size(); ++piece) {
    starts[piece] = next;
    for (uint32_t bin = 0; bin < kCutBins; ++bin) {
      next[(bin >= middle) + (bin > middle)] += buffers.tallies[piece].counts[bin];
    }
  }
  return starts;
}

/// Cuts `box` along its longest side where the weight of the smaller-valued part first reaches
/// `need`, the cut kept inside the box: the points are counted into bins along the side, moved
/// (in their order) to the other buffer with those of the bins before the one where `need` is
/// reached at the front and those after it at the back, and that bin's own points sorted. Gives
/// the two parts as boxes, the smaller-valued first.
std::array<CutBox, 2> cut_box(CutBuffers& buffers, const CutBox& box, uint64_t need,
                              const CutTasks& run) {
  count_bins(buffers, box, run);
  const CutBuffers::Tally& sums = buffers.total;
  uint32_t middle = 0;
  uint32_t before = 0;
  for (; middle < kCutBins - 1 && sums.weights[middle] < need; ++middle) {
    need -= sums.weights[middle];
    before += sums.counts[middle];
  }
  std::array<CutExtent, 2> sides =
      move_by_bins(buffers, box, middle, group_starts(buffers, box, middle, before), run);
  CutPoint* to = buffers.points[1 - box.buffer].get();
  CutPoint* begin = to + box.first + before;
  CutPoint* end = begin + sums.counts[middle];
  const int axis = box.axis;
  // Points with equal values are in order already: colors on a grid often fill a bin with one
  // value, which the sort would walk many times over.
  const auto [lowest, highest] = std::minmax_element(
      begin, end,
      [axis](const CutPoint& p, const CutPoint& q) { return p.lab[axis] < q.lab[axis]; });
  if (begin != end && lowest->lab[axis] < highest->lab[axis]) {
    std::sort(begin, end,
              [axis](const CutPoint& p, const CutPoint& q) { return p.lab[axis] < q.lab[axis]; });
  }
  uint32_t cut = box.first + before;
  while (need > 0) need -= std::min<uint64_t>(need, to[cut++].weight);
  cut = std::clamp(cut, box.first + 1, box.last - 1);
  // The middle bin's points go to the part that they fall in.
  for (const CutPoint* p = begin; p != end; ++p) {
    sides[static_cast<uint32_t>(p - to) < cut ? 0 : 1].add(*p);
  }
  return {make_box(box.first, cut, 1 - box.buffer, sides[0]),
          make_box(cut, box.last, 1 - box.buffer, sides[1])};
}

LabColor weighted_mean(const CutBuffers& buffers, const CutBox& box) {
  const CutPoint* points = buffers.points[box.buffer].get();
  double sum[3] = {0.0, 0.0, 0.0};
  for (uint32_t i = box.first; i < box.last; ++i) {
    for (int axis = 0; axis < 3; ++axis) {
      sum[axis] += static_cast<double>(points[i].weight) * points[i].lab[axis];
    }
  }
  const double weight = static_cast<double>(box.weight);
  return LabColor{static_cast<float>(sum[0] / weight), static_cast<float>(sum[1] / weight),
                  static_cast<float>(sum[2] / weight)};
}

}  // namespace

ColorCentres median_cut_seeds(const ColorPoints& points, uint32_t most, const CutTasks& run) {
  CutBuffers buffers;
  buffers.points[0].reset(new CutPoint[points.count]);
  buffers.points[1].reset(new CutPoint[points.count]);
  buffers.bins.reset(new uint16_t[points.count]);
  std::vector<CutExtent> extents(cut_pieces(0, points.count));
  run(extents.size(), [&](size_t piece) {
    const uint32_t first = static_cast<uint32_t>(piece) * kCutPiecePoints;
    const uint32_t last = std::min(points.count, first + kCutPiecePoints);
    for (uint32_t i = first; i < last; ++i) {
      buffers.points[0][i] = CutPoint{{points.l[i], points.a[i], points.b[i]}, points.weight[i]};
      extents[piece].add(buffers.points[0][i]);
    }
  });
  CutExtent all;
  for (const CutExtent& extent : extents) all.add(extent);
  std::vector<CutBox> boxes{make_box(0, points.count, 0, all)};
  while (boxes.size() < most) {
    size_t widest = 0;
    for (size_t i = 1; i < boxes.size(); ++i) {
      if (boxes[i].side > boxes[widest].side) widest = i;
    }
    // A box without a side holds one color (or colors equal in OKLab): nothing is left to cut.
    if (!(boxes[widest].side > 0.0f)) break;
    // The fewest whose weight is at least half the box's.
    const std::array<CutBox, 2> parts =
        cut_box(buffers, boxes[widest], (boxes[widest].weight + 1) / 2, run);
    boxes[widest] = parts[0];
    boxes.push_back(parts[1]);
  }
  std::vector<LabColor> means(boxes.size());
  run(boxes.size(), [&](size_t i) { means[i] = weighted_mean(buffers, boxes[i]); });
  ColorCentres seeds;
  for (const LabColor& mean : means) seeds.add(mean);
  return seeds;
}

ColorCentres median_cut_seeds(const ColorPoints& points, uint32_t most) {
  return median_cut_seeds(points, most, [](size_t count, const std::function<void(size_t)>& task) {
    for (size_t i = 0; i < count; ++i) task(i);
  });
}
