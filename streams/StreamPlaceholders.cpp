/*
 * Supplies the dialog resource id that the stream viewer reports.
 */
#include "streams/StreamPlaceholders.h"

#include "resources/resource.h"

int NuiStreamViewer::DialogId() { return IDD_STREAM_VIEW; }
