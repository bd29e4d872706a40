#pragma once
// Start-up of the program and the application's default error handler.
//
// Start-up order: the units' own start-up (the engine's settings, error state
// and hook tables, the symbol kinds), the application object titled
// "Orvane", then the forms, in this order: the main window and the Project
// Editor. The message loop runs until the main window closes; nothing is
// saved at exit.
//
// Errors: every command handler runs through Guarded, and the application
// object catches what any other event handler lets through (notify). Either
// way an error reaches the user as one message box with its message and
// never ends the program; the silent abort (EAbort) shows nothing. The table
// engine runs in raise mode, so its failures arrive here as EQuarzelError
// instead of halting the program.
#include <QApplication>

#include <exception>
#include <functional>
#include <string>

// The application's title, the caption of its message boxes.
const std::string& ApplicationTitle();

// Names the application object after ApplicationTitle, leaving the windows'
// titles as their captions give them.
void NameApplication();

// The application object's default handler: shows the message of the error
// in flight (call it inside a catch block) in a message box.
void HandleApplicationException();

// Runs a handler; an error it raises goes to the default handler. True when
// it ended normally.
bool Guarded(const std::function<void()>& handler);

// The application object: its notify passes every event on and sends what a
// handler raises to the default handler.
class TOrvaneApplication : public QApplication {
 public:
  TOrvaneApplication(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;
};

// The units' own start-up, once per process: the engine (settings, error
// state in raise mode, hook tables) and the symbol kinds.
void StartUnits();

// Runs the program; returns the exit status of the message loop.
int OrvaneMain(int argc, char** argv);
