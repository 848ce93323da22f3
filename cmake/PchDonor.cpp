// The unit that builds a precompiled header of cmake/Pch.cmake; it defines nothing.
