#pragma once
// Shapes for windows that cannot be transparent: without a compositor the
// desktop cannot show through, so the window is cut to what it draws.

#include "host/types.h"

#include <gtk/gtk.h>

namespace host::gtk {

// The rounded rectangle `shape` inside a window of width × height pixels, row
// by row (X shapes have no partial pixels). Free with cairo_region_destroy().
cairo_region_t* rounded_region(int width, int height, const RoundedInset& shape);

// Cuts `window` (drawing and input) to `shape` now and whenever it is resized.
void cut_to_shape(GtkWidget* window, const RoundedInset& shape);

}
