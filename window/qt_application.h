// The toolkit's application object, for the two programs' windows and boxes. Only the
// Qt half of window/ includes this.
#pragma once

#include <QApplication>
#include <memory>

// Makes the application object. Qt ends the program with abort() when it cannot open
// a display (none is named, or the one named does not answer); while the object is
// made, that fatal message instead ends the program with exit code 1, after
// "<program>: <failure>" on standard error. The toolkit's other messages (its own
// reason among them) pass on as before. argc must outlive the object, as Qt keeps it.
std::unique_ptr<QApplication> MakeApplication(int& argc, char** argv, const char* failure);
