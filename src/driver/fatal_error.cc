/*
 * Both functions end a run by throwing RunFailure, which run_converter catches and prints.
 */
#include "driver/fatal_error.h"

void fatal_error(const char* message, int status) {
  throw RunFailure{std::string("\n") + message + "\n", status, {}};
}

void fail_run(std::string text) { throw RunFailure{std::move(text), 1, {}}; }
