/*
 * Supplies the dialog resource number for the placeholder recording panel.
 */
#include "recording/RecordingPlaceholders.h"

#include "resources/resource.h"

int SaverViewer::DialogId() { return IDD_RECORDING_PANEL; }
