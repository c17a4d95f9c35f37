#pragma once

#include <string>

/// The one failure that ends a run. Any stage throws it; the driver alone catches it, prints
/// `text` on the console exactly as it stands and ends the run with `status`. Everything that
/// the run owns is released by unwinding, which also removes an unfinished scene file.
struct RunFailure {
  std::string text;
  /// Every failure ends the run with status 1.
  int status = 1;
};

/// Ends the run with `text`, one of the messages below.
[[noreturn]] void fail_run(std::string text);

/// Every message that ends a run, as the console shows it, line ends included. Most stand on a
/// line of their own after the progress; a few carry a second line end of their own.
namespace message {

inline constexpr char kNoMemory[] = "\nInsufficient memory.\n";
inline constexpr char kNoMemoryForInputBuffer[] = "\nInsufficient memory for input buffer.\n";
inline constexpr char kNoMemoryForPalette[] = "\nInsufficient memory for palette.\n";
inline constexpr char kNoMemoryToExpandPalette[] =
    "\nInsufficient memory to expand palette table.\n";
inline constexpr char kNoMemoryForVertices[] = "\nInsufficient memory for verticies.\n";
/// When the vertex table cannot grow (the first allocation has the message above).
inline constexpr char kNoMemoryToGrowVertices[] = "\nInsufficient memory for verticies.\n\n";
inline constexpr char kNoMemoryForHashTable[] = "\nInsufficient memory for hash table.\n";
inline constexpr char kNoMemoryForNewTriangles[] = "\nInsufficient memory for new triangles.\n";
inline constexpr char kNoMemoryForTriangles[] = "\nInsufficient memory for triangles.\n";
inline constexpr char kNoMemoryForGroupList[] = "\nInsufficient memory for group list.\n";
inline constexpr char kNoMemoryForTree[] = "\nInsufficient memory for tree.\n";
/// When the table of vertex lists cannot be made.
inline constexpr char kNoMemoryForSmoothing[] = "\nInsufficient memory for smooth triangles.\n";
/// For everything of the smoothing tables after the table of vertex lists.
inline constexpr char kNoMemoryForSmoothingTables[] =
    "\nInsufficient memory for smooth triangles.\n\n";
inline constexpr char kTooManyVertices[] = "\nToo many vertices (at most 4294967295).\n";
inline constexpr char kTooManyColors[] = "\nToo many colors (at most 4294967295).\n";
inline constexpr char kTooManyTriangles[] = "\nToo many triangles (at most 4294967295).\n";
inline constexpr char kOutputOpenFailed[] = "\nError opening output file.\n";
inline constexpr char kOutputWriteFailed[] = "\nError writing output file.\n";
inline constexpr char kPictureWriteFailed[] = "\nError writing picture file.\n";
inline constexpr char kTooManyFileNames[] = "Too many file names.\n";

/// "Error opening input file <name>\n".
std::string input_open_failed(const std::string& name);
/// "Error reading input file <name>\n".
std::string input_read_failed(const std::string& name);
/// "Error in input file, line #<line>\n".
std::string input_line_malformed(unsigned long long line);
/// "\nInvalid option -<prefix><c>\n", the character as printf's "%c" prints it (a NUL too).
std::string invalid_option(const char* prefix, char c);
/// "\nInvalid option -<option>\n", the whole option after its '-' or '/' (a thread count that is
/// not one).
std::string invalid_thread_count(const char* option);

}  // namespace message
