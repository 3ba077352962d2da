#pragma once
// The main program's start: single instance, database, splash, login, main window.

// Runs the program; returns its exit code.
int RunMainProgram(int argc, char **argv);

// How long the splash stays before the login window (ms); the environment
// variable PV_SPLASH_MS shortens it for tests.
int SplashMilliseconds();
