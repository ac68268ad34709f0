// Compiles nothing: its target only builds the precompiled headers that others reuse.
