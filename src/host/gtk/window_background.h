#pragma once
// The colour a window shows before its page paints: the window's own
// background and its web view's, for the appearance the page will see.

#include "host/types.h"

#include <gtk/gtk.h>

namespace host::gtk {

// True when the desktop asks for dark: GTK's dark preference or a dark theme
// variant, which is also what the web view's pages see as "prefers-color-scheme".
bool prefers_dark(GtkWidget* widget);

// Paints `window` and `web_view` with the ground of `colours` that fits the
// desktop's appearance, from their first frame, and after each new size of the
// view until its page has painted it at that size.
void paint_ground(GtkWidget* window, GtkWidget* web_view, const GroundColours& colours);

}
