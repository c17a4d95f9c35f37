#pragma once

#include <string>

/// An input file open for reading: its descriptor and its name as the messages give it.
struct InputFile {
  int fd;
  const std::string& name;
};
