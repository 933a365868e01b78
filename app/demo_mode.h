// The window's demo (--demo): the demo market runs for a home made for the demo, and the window
// is set up so that a new user only has to press two buttons: the shop mode is chosen with the
// demo shop's address in the box, and the start page says what the demo is and what to press.
#pragma once

#include <QString>

#include "app/main_window.h"

namespace kestrune {

// The note at the top of the start page in the demo.
QString demoNote(const QString& shopAddress);

// Chooses the shop mode with the demo shop's address in the address box, puts the demo note on
// the start page, makes the demo market's addresses the help page's examples and the sample
// button's shop, and names the demo in the caption; the start page stays in front.
void showDemo(MainWindow& window, const ExampleAddresses& demoAddresses);

}  // namespace kestrune
