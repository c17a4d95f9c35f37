#pragma once

#include <cstdint>
#include <exception>
#include <functional>

struct Converter;

/// Mean of a triangle's three corner coordinates along `axis`: the first two added, then the
/// third, divided by 3 in extended precision and rounded to float.
float centroid_key(const Converter& conv, uint32_t triangle, int axis);

/// Orders group `g`'s runs of the x, y and z lists by their centroid keys (see `sort_axis_range`
/// for the arrangement of equal keys).
void sort_axis_lists(Converter& conv, uint32_t g);

/// Fills `conv.extents` from the ordered lists: each entry's least and greatest coordinate along
/// its list's axis.
void compute_axis_extents(Converter& conv);

/// `sort_axis_lists` for the root, then `compute_axis_extents`, shared out over two threads when
/// the converter has them: the same lists and extents either way.
void order_axis_lists(Converter& conv);
/// `order_axis_lists` on at most `threads` threads (the converter's own setting is not read).
void order_axis_lists(Converter& conv, unsigned threads);
/// `order_axis_lists` on this thread and a second one that first runs `first`, work that reads
/// nothing the ordering changes (the smoothing tables), and then takes its share of the ordering.
/// This thread runs `first` too once its share is done, so that it takes whatever of that work is
/// left: `first` must allow two runs at once. A failure of `first` is kept in `first_failure`, not
/// raised; one of the ordering is raised once both are done. The same lists and extents as
/// `order_axis_lists`.
void order_axis_lists_beside(Converter& conv, const std::function<void()>& first,
                             std::exception_ptr& first_failure);
