#pragma once
// Start-up of the program: the application object, its title and the main window.
#include <memory>

class QMainWindow;

// The main window as it stands today: an empty frame titled "Orvane".
std::unique_ptr<QMainWindow> CreateMainWindow();

// Runs the program; returns the exit status of the message loop.
int OrvaneMain(int argc, char** argv);
