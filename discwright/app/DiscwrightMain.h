#pragma once
// The program's start: the arguments, resources and the maker's libraries,
// then the application object's life.

// Runs the application object the program has made; the exit code.
int DiscwrightMain(int argc, char** argv);
