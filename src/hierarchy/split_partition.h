#pragma once

#include <cstddef>
#include <cstdint>

/// Words of scratch that a partition with `back` back-side entries needs: room for each of them
/// and for the writes of a step past the last one, for the entries and for either extent.
size_t partition_scratch_size(uint32_t back);

/// Moves the `back_count` back-side entries of list[0 .. n) (those whose triangle t has
/// sides[t] == 1; every side is 0 or 1) behind the front-side ones, with their entries of `los`
/// and `his`, keeping the order within each side. `scratch` holds
/// partition_scratch_size(back_count) words; nothing outside the n entries of the three arrays is
/// written.
///
/// Every variant below gives the same arrays; they differ only in how many entries a step moves.
void partition_run(uint32_t* list, float* los, float* his, uint32_t n, const uint8_t* sides,
                   uint32_t back_count, uint32_t* scratch);

/// One entry a step.
void partition_run_by_one(uint32_t* list, float* los, float* his, uint32_t n, const uint8_t* sides,
                          uint32_t back_count, uint32_t* scratch);

/// Eight entries a step in 256-bit vectors; only on a processor with AVX2 (partition_run checks
/// that once and falls back to one a step).
void partition_run_by_eight(uint32_t* list, float* los, float* his, uint32_t n,
                            const uint8_t* sides, uint32_t back_count, uint32_t* scratch);

/// True when the processor runs partition_run_by_eight.
bool partition_by_eight_available();
