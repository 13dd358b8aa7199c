// Pieces the modal dialogs of the shell and the windows use: the names of the files of one
// kind in a data folder, and the data root made current again after a file
// dialog.  The OK, Cancel and Help row is qtplatform/dialogbuttons.h.
#pragma once

#include <QStringList>

// The names of the files in a data folder (kv_folder) that match pattern
// ("*.txt"), extension cut off, sorted without regard to case.
QStringList kv_folder_file_titles(int folder, const char* pattern);

// After every file dialog, whatever its result: the data root is the
// current folder again (relative paths of the data code start there).
void kv_data_root_current();
