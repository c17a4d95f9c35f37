/*
 * Builds the console texts that carry a file name, line number or option, and throws a finished
 * text as the failure that ends the run.
 */
#include "base/failure.h"

#include <cstdio>

void fail_run(std::string text) { throw RunFailure{std::move(text), 1, {}}; }

namespace message {

std::string input_open_failed(const std::string& name) {
  return "Error opening input file " + name + "\n";
}

std::string input_read_failed(const std::string& name) {
  return "Error reading input file " + name + "\n";
}

std::string mesh_file_malformed(const std::string& name, const std::string& what) {
  return "Error in input file " + name + ": " + what + "\n";
}

std::string input_line_malformed(unsigned long long line) {
  // 27 fixed characters, up to 20 digits for a 64-bit number, the line end and the NUL take 49
  // bytes.
  char text[64];
  std::snprintf(text, sizeof text, "Error in input file, line #%llu\n", line);
  return text;
}

std::string invalid_option(const char* prefix, char c) {
  std::string text = "\nInvalid option -";
  text += prefix;
  // A std::string would keep the NUL as a character of the text, ahead of the line end.
  if (c != '\0') text.push_back(c);
  text += "\n";
  return text;
}

std::string invalid_count_option(const char* option) {
  return std::string("\nInvalid option -") + option + "\n";
}

}  // namespace message
