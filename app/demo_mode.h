// The window's demo (--demo): the demo market runs for a home made for the demo, and the window
// is set up so that a new user only has to press two buttons: the shop mode is chosen with the
// demo shop's address in the box, and the start page says what the demo is and what to press.
#pragma once

#include <QString>

namespace kestrune {

class MainWindow;

// The note at the top of the start page in the demo.
QString demoNote(const QString& shopAddress);

// Chooses the shop mode with `shopAddress` in the address box, puts the demo note on the start
// page and names the demo in the caption; the start page stays in front.
void showDemo(MainWindow& window, const QString& shopAddress);

}  // namespace kestrune
