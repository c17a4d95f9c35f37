#pragma once

#include <string>

struct Converter;
class Executor;

/// The stages after reading, in order: the smoothing tables (with -s) and the ordered axis lists,
/// the root's bounds, the optimizer, the scene file and the summary; then everything is
/// released. The executor's threads share the work where the thread plan says so
/// (parallel/thread_plan.h); the console and the file are the same on any number of threads.
/// Ends the run through `fail_run` on failure.
void finish_conversion(Converter& conv, const std::string& output_name, Executor& executor);
