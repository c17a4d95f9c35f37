#pragma once

#include <string>

// The usage texts the driver tests expect, written out once: the short usage (after a wrong
// command line) and the help text share the command form, the preview options and an example;
// only the help has the lines on the input formats.

/// The command form and the options the short usage lists.
inline const std::string kExpectedUsageHead =
    "Usage: glamber inputfile[.txt] outputfile[.dat] [[-/]options]\n\n"
    "Options: -snnn      - Smooth triangles with angles < nnn\n"
    "         -b         - Use box as bounding shape instead of ellipsoid.\n"
    "         -d1 or -d  - Preview object on screen.\n"
    "         -d2        - Preview object with bounding shapes.\n"
    "         -d3        - Preview bounding shapes only.\n";

/// The options that only the help lists, after those of the short usage.
inline const std::string kExpectedHelpOptions =
    "         -i1 or -i  - Write the preview's picture beside the output file (.png).\n"
    "         -i2        - Picture of the object with bounding shapes.\n"
    "         -i3        - Picture of the bounding shapes only.\n"
    "         -i4        - Picture of the object filled and shaded in its colors.\n"
    "         -cN        - Use at most N colors (-c119 keeps every texture declared).\n"
    "         -tN        - Use at most N threads (default: every processor).\n"
    "         --help     - Show this text (also -?).\n"
    "         --version  - Show the version.\n";

/// The example that ends both texts.
inline const std::string kExpectedUsageExample = "\nex. glamber sphere.txt sphere.dat -s60.0\n\n";

/// The lines on the input formats and the example that end the help text.
inline const std::string kExpectedUsageTail =
    "\nInput: a triangle list (.txt or no extension), .ply, .obj, .stl, .off, or any other\n"
    "       format the import library reads (.gltf, .glb, .3ds, .dae, ...).\n"
    "       Colors: the face's, else the mean of the corners', else the material's, else white.\n" +
    kExpectedUsageExample;

/// The short usage, whole: the command form, the options it lists and the example.
inline const std::string kExpectedUsage = kExpectedUsageHead + kExpectedUsageExample;
