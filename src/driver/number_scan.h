#pragma once
// Placeholder; the exact fast scanner replaces this file.
enum class ScanStatus { kNone, kOk, kOverflow };
struct ScanResult { ScanStatus status; float value; const char* next; };
ScanResult scan_float(const char* p, const char* end);
