// The compiled form of the tests' shared precompiled header; no code of its own.
