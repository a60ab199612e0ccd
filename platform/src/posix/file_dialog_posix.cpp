// No system file dialog below the toolkits on POSIX.

#include "platform/file_dialog.h"

namespace platform {

bool show_file_dialog(const FileDialogOptions&, std::vector<std::filesystem::path>& chosen, const FileDialogAnswer&) {
    chosen.clear();
    return false;
}

} // namespace platform
