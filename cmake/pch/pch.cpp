// Compiled with a precompiled header of the suite (cmake/Library.cmake) to make it.
