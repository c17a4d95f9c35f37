#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "formats/reader_choice.h"

/// The longest line that the text of a mesh input which is not a regular file may hold: reading
/// stops at a longer one, as the list reader stops at a line that its block cannot hold.
constexpr size_t kLongestStreamLine = 128 << 10;

/// Reads all of `fd`, a mesh input that is not a regular file (a pipe, a device), for `format` (a
/// format with a reader of glamber's own). It is read in blocks and checked as they come, so that
/// an input that cannot be such a file fails at once instead of being held whole: a PLY must
/// start with its "ply" line, an OFF with its keyword (after comments), an OBJ with a statement
/// or a comment, an STL with "solid" unless it is binary, and a binary STL must end where its
/// count says; no line of text (an STL that may be binary, the body of a binary PLY aside) may
/// run past kLongestStreamLine. Throws MeshFileError with the reason; std::bad_alloc when memory
/// runs out.
std::string read_stream(int fd, InputFormat format);

/// What read_stream checks of the start of an input: whether the first bytes `head` can start
/// a file of `format`. `at_end`: nothing follows them. Returns 1 (it can), 0 (it cannot: the
/// reason is in `why`) or -1 (more bytes are needed to tell).
int stream_start_fits(std::string_view head, bool at_end, InputFormat format, std::string& why);
