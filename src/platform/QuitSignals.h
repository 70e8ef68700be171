#pragma once
#include <functional>

class QObject;

// Runs onQuit on the interface thread when the system asks the program to
// end (SIGTERM at logout or from a service manager, SIGINT, SIGHUP), so the
// windows close and save as if the user had closed them. Lives as long as
// context.
void OnQuitRequest(QObject *context, std::function<void()> onQuit);
