#pragma once

#include <string>

/// The one failure that ends a run. Any stage throws it; the driver alone catches it, prints
/// `text` on the console exactly as it stands and ends the run with `status`. Everything that
/// the run owns is released by unwinding, which also removes an unfinished scene file.
struct RunFailure {
  std::string text;
  /// Every failure ends the run with status 1.
  int status = 1;
  /// When not empty, one line (without its line end) that the driver prints on standard error:
  /// the file concerned and the system's reason, which the console text does not give.
  std::string reason;
};

/// Ends the run with `text`, one of the messages below.
[[noreturn]] void fail_run(std::string text);

/// Every message that ends a run, as the console shows it, line ends included. Most stand on a
/// line of their own after the progress; a few carry a second line end of their own.
namespace message {

/// Memory ran out anywhere else (an allocation that no stage names).
inline constexpr char kNoMemory[] = "\nInsufficient memory.\n";
/// The reader's block of input.
inline constexpr char kNoMemoryForInputBuffer[] = "\nInsufficient memory for input buffer.\n";
/// The palette's first table, and its growth.
inline constexpr char kNoMemoryForPalette[] = "\nInsufficient memory for palette.\n";
inline constexpr char kNoMemoryToExpandPalette[] =
    "\nInsufficient memory to expand palette table.\n";
/// The vertex table's first allocation; its growth carries a line end of its own.
inline constexpr char kNoMemoryForVertices[] = "\nInsufficient memory for verticies.\n";
inline constexpr char kNoMemoryToGrowVertices[] = "\nInsufficient memory for verticies.\n\n";
/// The index from positions to vertices.
inline constexpr char kNoMemoryForHashTable[] = "\nInsufficient memory for hash table.\n";
/// A triangle taken in; the hierarchy's lists of all triangles.
inline constexpr char kNoMemoryForNewTriangles[] = "\nInsufficient memory for new triangles.\n";
inline constexpr char kNoMemoryForTriangles[] = "\nInsufficient memory for triangles.\n";
/// A group of the hierarchy; the ordering's and the optimizer's room.
inline constexpr char kNoMemoryForGroupList[] = "\nInsufficient memory for group list.\n";
inline constexpr char kNoMemoryForTree[] = "\nInsufficient memory for tree.\n";
/// The table of vertex lists; everything of the smoothing tables after it carries a line end of
/// its own.
inline constexpr char kNoMemoryForSmoothing[] = "\nInsufficient memory for smooth triangles.\n";
inline constexpr char kNoMemoryForSmoothingTables[] =
    "\nInsufficient memory for smooth triangles.\n\n";
/// The limits of the 32-bit tables.
inline constexpr char kTooManyVertices[] = "\nToo many vertices (at most 4294967295).\n";
inline constexpr char kTooManyColors[] = "\nToo many colors (at most 4294967295).\n";
inline constexpr char kTooManyTriangles[] = "\nToo many triangles (at most 4294967295).\n";
/// The smoothing tables number a corner 3 × triangle + corner in 32 bits.
inline constexpr char kTooManyTrianglesToSmooth[] =
    "\nToo many triangles to smooth (at most 1431655765).\n";
/// The scene file cannot be opened, or written and put in place.
inline constexpr char kOutputOpenFailed[] = "\nError opening output file.\n";
inline constexpr char kOutputWriteFailed[] = "\nError writing output file.\n";
/// The picture file beside it cannot be made.
inline constexpr char kPictureWriteFailed[] = "\nError writing picture file.\n";
/// A third name on the command line.
inline constexpr char kTooManyFileNames[] = "Too many file names.\n";

/// "Error opening input file <name>\n".
std::string input_open_failed(const std::string& name);
/// "Error reading input file <name>\n".
std::string input_read_failed(const std::string& name);
/// "Error in input file <name>: <what>\n", for a mesh file that cannot be read.
std::string mesh_file_malformed(const std::string& name, const std::string& what);
/// "Error in input file, line #<line>\n".
std::string input_line_malformed(unsigned long long line);
/// "\nInvalid option -<prefix><c>\n"; a lone "-" (c is the terminating NUL) shows no character.
std::string invalid_option(const char* prefix, char c);
/// "\nInvalid option -<option>\n", the whole option after its '-' or '/' (a thread count or a color
/// budget that is not one).
std::string invalid_count_option(const char* option);

}  // namespace message
