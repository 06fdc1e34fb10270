#pragma once
// The program's start: the arguments, its resources and the maker's
// libraries it loads by name, then the application object's life.

// Runs the application object the program has made; the exit code.
int CardtakeMain(int argc, char** argv);
