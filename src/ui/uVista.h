// Whether the desktop offers the newer system fonts and visual style (Windows 6 or later on the
// program's first platform). Every desktop this program runs on counts as such.
#pragma once

bool IsVistaOrLater();
