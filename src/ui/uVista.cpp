/*
 * Answers true on every call, whatever the running desktop.
 */
#include "ui/uVista.h"

bool IsVistaOrLater() { return true; }
