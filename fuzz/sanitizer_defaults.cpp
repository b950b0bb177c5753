// The sanitizer's defaults for every fuzz target (ASAN_OPTIONS still overrides each). A fuzz target frees
// and allocates the same few megabytes thousands of times a second: a quarantine of 16 MB still keeps
// memory freed during one input from being handed out again within it, and each allocation keeps ten
// frames of its stack. With the default 256 MB quarantine every allocation lands on memory the system
// has to map afresh, which made the file-reading targets several times slower.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=16:malloc_context_size=10"; }
