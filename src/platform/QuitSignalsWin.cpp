#include "QuitSignals.h"

// Windows ends a windowed program at logout through its windows (the session
// end messages), which close them and save as a user's close would; there is
// no signal to catch.
void OnQuitRequest(QObject *, std::function<void()>) {}
