#pragma once

class QPaintDevice;

// Bits per pixel of what the device paints into (a widget, an image, a
// pixmap); planes are always one here.
int GetDCColorDepth(const QPaintDevice& device);

// Bits per pixel of the primary screen; 0 when there is no screen (no
// graphical application, or none attached).
int GetScreenColorDepth();
