#pragma once
// Placeholder; the exact fast formatter replaces this file.
char* format_fixed(char* out, float v, int decimals);
char* format_plane_distance(char* out, float d);
